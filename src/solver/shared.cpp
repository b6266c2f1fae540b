// Memory the processes of a communicator share, for the solvers' meetings
// that go through memory rather than messages.
#include <cstring>

#include "solver/solver.hpp"

namespace hc {

void* open_shared_window(MPI_Comm comm, MPI_Aint bytes, MPI_Win& win) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    MPI_Comm node;
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node);
    int mine = 0;
    MPI_Comm_size(node, &mine);
    MPI_Comm_free(&node);
    // Either every process sees all the others or none takes the window.
    int least = 0;
    MPI_Allreduce(&mine, &least, 1, MPI_INT, MPI_MIN, comm);
    if (least != size) return nullptr;
    void* base = nullptr;
    MPI_Win_allocate_shared(rank == 0 ? bytes : 0, 1, MPI_INFO_NULL, comm, &base, &win);
    MPI_Aint got = 0;
    int unit = 0;
    MPI_Win_shared_query(win, 0, &got, &unit, &base);
    if (rank == 0) std::memset(base, 0, size_t(bytes));
    MPI_Barrier(comm);
    return base;
}

}  // namespace hc
