// The model: started without arguments as 24 MPI processes in a run directory.
#include "main/model.hpp"

int main() {
    hc::set_fp_mode();
    hc::Ctx* c = hc::make_ctx();
    hc::init(*c);
    hc::run(*c);
    // A normal end, after the last step's save or with no step at all: the
    // shared windows freed and MPI finalized on every process. A stop for an
    // error never comes back here (status 1, hc::stop_run).
    hc::finalize(*c);
    return 0;
}
