// The step clock of scripts/bench-step.sh: the model's own start-up and time
// loop, unchanged, with a probe (driver/probe.hpp) that notes on process 0 the
// wall clock and timer slots 3 and 4 at every step's end, and on every process
// its own processor time in the level loop and the core it ran it on.
//
// Writes on process 0 after the run, once MPI is finalized, one line to
// "bench-step.txt" in the run's work directory (the model's own standard
// output stays as halocline writes it, so that the two runs compare):
//   bench-step: median M mean A startup S first5 F save V steps N comm C elliptic E ll_min L ll_med D
// M and A over steps 6..N (each step from the previous step's end to its own),
// S the start-up, F the first five steps, V the last step's history call, save
// and the end of MPI, C and E slots 3 and 4 over steps 6..N (s), and L and D
// the least and the median over steps 6..N of the level loop's processor time
// on the slowest core, its processes' times summed (ms).
#include <mpi.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "driver/probe.hpp"
#include "main/model.hpp"

namespace {

double clock_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median_of(std::vector<double> s) {
    std::sort(s.begin(), s.end());
    const size_t m = s.size();
    return m % 2 ? s[m / 2] : 0.5 * (s[m / 2 - 1] + s[m / 2]);
}

std::vector<double> g_end;  // process 0: wall clock at the end of steps 1, 2, ...
double g_slot[2][2] = {};   // process 0: slots 3 and 4 at the end of step 5 and of the last step
std::vector<double> g_ll;   // processor time in the level loop of steps 1, 2, ...
double g_ll_mark = 0.0;
int g_core = -1;  // the core the level loop last ran on

void probe(hc::Ctx& c, hc::StepPoint at) {
    switch (at) {
        case hc::StepPoint::kLevelLoopBegin:
            g_ll_mark = cpu_now();
            break;
        case hc::StepPoint::kLevelLoopEnd:
            g_ll.push_back(cpu_now() - g_ll_mark);
            g_core = sched_getcpu();
            break;
        case hc::StepPoint::kStepEnd:
            if (c.mpicomm.myid == 0) {
                g_end.push_back(clock_now());
                const int k = g_end.size() == 5 ? 0 : 1;
                g_slot[k][0] = c.timer.t(hc::Timer::kStepComm);
                g_slot[k][1] = c.timer.t(hc::Timer::kElliptic);
            }
            break;
    }
}

// Collective after the last step: the level loop's processor time summed per
// core; on process 0 the slowest core of each step 6.., its least and median.
void level_loop_figures(MPI_Comm comm, double& least, double& median) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    const int n = int(g_ll.size());
    std::vector<double> mine(g_ll);
    mine.push_back(double(g_core));
    std::vector<double> all(rank == 0 ? size_t(size) * size_t(n + 1) : 0);
    MPI_Gather(mine.data(), n + 1, MPI_DOUBLE, all.data(), n + 1, MPI_DOUBLE, 0, comm);
    if (rank != 0 || n < 6) return;
    std::vector<double> slowest;
    for (int s = 5; s < n; ++s) {
        std::map<int, double> per_core;
        for (int p = 0; p < size; ++p) {
            const double* row = all.data() + size_t(p) * size_t(n + 1);
            per_core[int(row[n])] += row[s];
        }
        double m = 0.0;
        for (const auto& [core, t] : per_core) m = std::max(m, t);
        slowest.push_back(m);
    }
    least = *std::min_element(slowest.begin(), slowest.end());
    median = median_of(slowest);
}

void report(double start, double run, double ll_min, double ll_med) {
    const double now = clock_now();
    const int n = int(g_end.size());
    std::FILE* out = std::fopen("bench-step.txt", "w");
    if (out == nullptr) {
        std::perror("bench-step.txt");
        return;
    }
    if (n < 7) {
        std::fprintf(out, "bench-step: only %d steps timed\n", n);
        std::fclose(out);
        return;
    }
    std::vector<double> d;
    for (int i = 5; i < n; ++i) d.push_back(g_end[i] - g_end[i - 1]);
    std::fprintf(out,
                 "bench-step: median %.4f mean %.4f startup %.3f first5 %.3f save %.3f steps %d comm %.4f elliptic %.4f"
                 " ll_min %.1f ll_med %.1f\n",
                 median_of(d), (g_end[n - 1] - g_end[4]) / double(d.size()), run - start, g_end[4] - run,
                 now - g_end[n - 1], n, g_slot[1][0] - g_slot[0][0], g_slot[1][1] - g_slot[0][1], 1e3 * ll_min,
                 1e3 * ll_med);
    std::fclose(out);
}

}  // namespace

int main() {
    const double start = clock_now();
    hc::set_fp_mode();
    hc::Ctx* c = hc::make_ctx();
    hc::init(*c);
    MPI_Barrier(MPI_COMM_WORLD);
    const double run = clock_now();
    // Room for every step, so that the probe allocates nothing inside one.
    const size_t steps = size_t(std::max(c->controglo.mxit, 0));
    g_end.reserve(steps);
    g_ll.reserve(steps);
    hc::step_probe = probe;
    hc::run(*c);
    double ll_min = 0.0, ll_med = 0.0;
    level_loop_figures(c->mpicomm.comm3d, ll_min, ll_med);
    const bool first = c->mpicomm.myid == 0;
    hc::finalize(*c);
    if (first) report(start, run, ll_min, ll_med);
    return 0;
}
