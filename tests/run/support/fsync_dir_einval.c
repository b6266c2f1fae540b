/* Preloaded into a whole-program test (LD_PRELOAD): a flush of a directory
   fails with EINVAL, as on the network and FUSE file systems that cannot
   flush directories; every other flush is the system's own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

int fsync(int fd) {
    static int (*system_fsync)(int);
    struct stat sb;
    if (fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (!system_fsync) system_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return system_fsync(fd);
}
