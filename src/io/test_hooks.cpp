// Test hooks of the model. They are live only in the test program
// halocline-hooks, which compiles this file with HALOCLINE_TEST_HOOKS; the
// model users run (halocline) has the empty variant, reads no environment
// variable for them, and cannot be halted by a stray export.
#include <cstdlib>

#include "io/output.hpp"

namespace hc {

int save_halt_point() {
#ifdef HALOCLINE_TEST_HOOKS
    static const int halt = [] {
        const char* v = std::getenv("HALOCLINE_SAVE_HALT");
        return v ? std::atoi(v) : 0;
    }();
    return halt;
#else
    return 0;
#endif
}

}  // namespace hc
