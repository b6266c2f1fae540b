// The floating-point mode of the whole run: denormal results flushed to zero
// and denormal operands read as zero, set once before start-up.
#pragma once

namespace hc {

// Sets the mode on processors that have the controls (x86 with SSE: the
// flush-to-zero and denormals-are-zero bits of MXCSR; 64-bit Arm: the FZ bit
// of FPCR, which flushes both). Returns false where the processor has no such
// control: the run then computes denormals in full, which changes results only
// where a value falls below 2.2e-308.
bool set_fp_mode();

}  // namespace hc
