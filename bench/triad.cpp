// The machine's memory bandwidth as the step sees it: a[i] = b[i] + s * c[i]
// on THREADS threads at once, each over its own part of three arrays.
//
//   halocline-triad [THREADS [MIB]]     (default 8 threads, 256 MiB an array)
//
// Each of PASSES passes starts and ends at a barrier of all threads; a pass
// moves 3 * 8 bytes an element (two loads, one store; the cache's read of the
// line it stores into is not counted). Prints the best and the median rate
// over the passes in GB/s (1e9 bytes). The arrays must be well above the
// caches (here 32 MiB of L3 and 8 x 1 MiB of L2), or the figure is the cache's.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kPasses = 20;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const long mib = argc > 2 ? std::atol(argv[2]) : 256;
    if (threads < 1 || mib < 1) {
        std::fprintf(stderr, "usage: halocline-triad [THREADS [MIB]]\n");
        return 2;
    }
    const size_t part = size_t(mib) * 1024 * 1024 / sizeof(double) / size_t(threads);
    const double s = 3.0;
    std::vector<double> seconds(kPasses);
    std::vector<double> check(threads);
    std::barrier sync(threads);
    auto work = [&](int t) {
        // Each thread allocates and first touches its own part.
        std::vector<double> a(part, 0.0), b(part, 1.0), c(part, 2.0);
        for (int p = 0; p < kPasses; ++p) {
            sync.arrive_and_wait();
            const double t0 = now();
            double* __restrict__ pa = a.data();
            const double* __restrict__ pb = b.data();
            const double* __restrict__ pc = c.data();
            for (size_t i = 0; i < part; ++i) pa[i] = pb[i] + s * pc[i];
            sync.arrive_and_wait();
            if (t == 0) seconds[p] = now() - t0;
        }
        check[t] = a[part / 2];
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto& th : pool) th.join();
    for (double v : check)
        if (v != 7.0) {
            std::fprintf(stderr, "halocline-triad: wrong result %g\n", v);
            return 1;
        }
    // The first pass warms the caches and the page tables; it is left out.
    std::vector<double> rate;
    const double bytes = 3.0 * sizeof(double) * double(part) * double(threads);
    for (int p = 1; p < kPasses; ++p) rate.push_back(bytes / seconds[p] * 1e-9);
    std::sort(rate.begin(), rate.end());
    std::printf("triad: %d threads, 3 arrays of %ld MiB, %d passes: best %.1f GB/s, median %.1f GB/s\n", threads, mib,
                kPasses - 1, rate.back(), rate[rate.size() / 2]);
    return 0;
}
