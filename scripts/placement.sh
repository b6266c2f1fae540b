# Sourced by the scripts that start the model: HC_PLACEMENT, the mpirun options
# that place its 24 processes on this machine's cores.
# With at most three processes a core (8 cores or more that this process may
# use; nproc without the OpenMP variables, which it would obey) each process is bound
# to one core, the ranks dealt to the cores in turn. With more a core, bound
# processes that wait for one another keep their cores busy and the process
# that is awaited gets its core's time only in scheduler slices: on 4 cores
# (six processes a core) a step took 10 s bound against 0.41 s unbound
# (66209a5, 2026-12-13), so there the system places them.
if [ "$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)" -ge 8 ]; then
    HC_PLACEMENT="--map-by core --bind-to core:overload-allowed"
else
    HC_PLACEMENT="--bind-to none"
fi
