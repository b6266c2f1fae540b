// A probe of the time loop for programs that time the model (bench/step.cpp).
// The model users run never sets it: each point then costs one test of a null
// pointer, three a step. A probe reads clocks and the context and writes
// nothing the model computes with.
#pragma once

#include "var/state.hpp"

namespace hc {

enum class StepPoint {
    kLevelLoopBegin,  // stage 7 (step_level_loop) begins
    kLevelLoopEnd,    // stage 7 has ended
    kStepEnd,         // the step and its blow-up check done, before its history call
};

using StepProbe = void (*)(Ctx& c, StepPoint at);
inline StepProbe step_probe = nullptr;

inline void probe_step(Ctx& c, StepPoint at) {
    if (step_probe != nullptr) step_probe(c, at);
}

}  // namespace hc
