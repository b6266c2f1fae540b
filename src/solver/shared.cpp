// Memory the processes of a communicator share, for the solvers' meetings
// that go through memory rather than messages.
#include <cstdint>
#include <cstring>
#include <string>

#include "comm/comm.hpp"
#include "solver/solver.hpp"
#include "util/format.hpp"

namespace hc {

namespace {

// The alignment every word of a window needs: its counters are atomic, its
// other words doubles, and every offset into it is a multiple of eight bytes.
constexpr std::uintptr_t kShareAlign =
    ShareCounter::required_alignment > alignof(double) ? ShareCounter::required_alignment : alignof(double);

// Whether every process of comm sees all the others' memory.
bool all_share_memory(MPI_Comm comm) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    MPI_Comm node;
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node);
    int mine = 0;
    MPI_Comm_size(node, &mine);
    MPI_Comm_free(&node);
    int least = 0;
    MPI_Allreduce(&mine, &least, 1, MPI_INT, MPI_MIN, comm);
    return least == size;
}

}  // namespace

void* open_shared_window(Ctx& c, MPI_Comm comm, MPI_Aint bytes, MPI_Win& win) {
    void* base = nullptr;
    // Either every process sees all the others or none takes the window.
    if (!kSolverMessagesOnly && all_share_memory(comm)) {
        int rank = 0;
        MPI_Comm_rank(comm, &rank);
        MPI_Win_allocate_shared(rank == 0 ? bytes : 0, 1, MPI_INFO_NULL, comm, &base, &win);
        MPI_Aint got = 0;
        int unit = 0;
        MPI_Win_shared_query(win, 0, &got, &unit, &base);
    }
    // MPI promises no alignment of the base, and each process maps the
    // window at an address of its own: all of them check before any counter
    // is touched, and if one finds its base misaligned the run stops.
    const int misaligned = reinterpret_cast<std::uintptr_t>(base) % kShareAlign != 0;
    int anywhere = 0;
    MPI_Allreduce(&misaligned, &anywhere, 1, MPI_INT, MPI_SUM, c.mpicomm.comm3d);
    if (anywhere != 0) {
        if (c.mpicomm.myid == 0)
            fmt::out(" solvers' shared memory: window not aligned to " + std::to_string(kShareAlign) +
                     " bytes on " + std::to_string(anywhere) + " processes; run stopped");
        stop_run(c);
    }
    if (base == nullptr) return nullptr;
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    if (rank == 0) std::memset(base, 0, size_t(bytes));
    MPI_Barrier(comm);
    return base;
}

}  // namespace hc
