// For test programs that run the model in a run directory they prepare: the
// start-up of the main program after the process grid, and the removal of
// the directory once every test passed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "io/log.hpp"
#include "main/model.hpp"

namespace hc::test {

// A cold start (lrstrt taken as 0 whatever the configuration says) or the
// configuration's.
inline void start_up(Ctx& c, bool cold) {
    init_io(c);
    set_up(c, cold);
}

// Removes path (set on one process) at the end of the program if every test passed.
struct RemovesOnPass {
    std::string path;
    ~RemovesOnPass() {
        if (!path.empty() && ::testing::UnitTest::GetInstance()->Passed()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

}  // namespace hc::test
