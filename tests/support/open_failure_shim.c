/* A library put before the C library (LD_PRELOAD) in a program under test,
 * so that the program runs out of file descriptors at a chosen open: every
 * open of a file, a folder or a new temporary file from the Nth on fails
 * with EMFILE, as it does once the process holds as many files as
 * `ulimit -n` allows.
 *
 *   QV_FAIL_OPENS_FROM=N   the first open that fails (none when unset or 0)
 *   QV_FAIL_ONE_OPEN=1     only that open fails, the ones after it do not
 *                          (a descriptor was freed meanwhile)
 *   QV_OPENS_UNDER=FOLDER  only opens of paths that start with FOLDER are
 *                          counted (and may fail)
 *   QV_COUNT_OPENS_TO=FILE the count of opens is written to FILE at the
 *                          program's exit (a run without failures tells
 *                          how many opens a job makes)
 *
 * Opens the C library makes for itself (inside fopen, opendir) are not
 * seen, each call of the program or of another library is: one count. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long g_opens = 0;
static long g_failFrom = -1;

/* Counts an open of `path`; nonzero when it is to fail (errno then set). */
static int failsNow(const char* path) {
    const char* under = getenv("QV_OPENS_UNDER");
    if (under && *under && (!path || strncmp(path, under, strlen(under)) != 0)) return 0;
    long from = __atomic_load_n(&g_failFrom, __ATOMIC_RELAXED);
    if (from < 0) {
        const char* set = getenv("QV_FAIL_OPENS_FROM");
        from = set ? strtol(set, NULL, 10) : 0;
        __atomic_store_n(&g_failFrom, from, __ATOMIC_RELAXED);
    }
    const long n = __atomic_add_fetch(&g_opens, 1, __ATOMIC_RELAXED);
    const char* one = getenv("QV_FAIL_ONE_OPEN");
    if (from > 0 && (one && *one == '1' ? n == from : n >= from)) {
        errno = EMFILE;
        return 1;
    }
    return 0;
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

/* The mode argument is there only when the flags create a file. */
#define MODE_OF(flags, mode)                                                  \
    do {                                                                      \
        if ((flags) & O_CREAT || ((flags) & O_TMPFILE) == O_TMPFILE) {        \
            va_list args;                                                     \
            va_start(args, flags);                                            \
            mode = va_arg(args, int);                                         \
            va_end(args);                                                     \
        }                                                                     \
    } while (0)

int open(const char* path, int flags, ...) {
    int mode = 0;
    MODE_OF(flags, mode);
    if (failsNow(path)) return -1;
    return ((int (*)(const char*, int, ...))next("open"))(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    int mode = 0;
    MODE_OF(flags, mode);
    if (failsNow(path)) return -1;
    return ((int (*)(const char*, int, ...))next("open64"))(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    int mode = 0;
    MODE_OF(flags, mode);
    if (failsNow(path)) return -1;
    return ((int (*)(int, const char*, int, ...))next("openat"))(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    int mode = 0;
    MODE_OF(flags, mode);
    if (failsNow(path)) return -1;
    return ((int (*)(int, const char*, int, ...))next("openat64"))(dir, path, flags, mode);
}

/* The checked forms a program built with _FORTIFY_SOURCE calls. */
int __open_2(const char* path, int flags) {
    if (failsNow(path)) return -1;
    return ((int (*)(const char*, int))next("__open_2"))(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (failsNow(path)) return -1;
    return ((int (*)(const char*, int))next("__open64_2"))(path, flags);
}

int __openat_2(int dir, const char* path, int flags) {
    if (failsNow(path)) return -1;
    return ((int (*)(int, const char*, int))next("__openat_2"))(dir, path, flags);
}

FILE* fopen(const char* path, const char* mode) {
    if (failsNow(path)) return NULL;
    return ((FILE * (*)(const char*, const char*)) next("fopen"))(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    if (failsNow(path)) return NULL;
    return ((FILE * (*)(const char*, const char*)) next("fopen64"))(path, mode);
}

DIR* opendir(const char* path) {
    if (failsNow(path)) return NULL;
    return ((DIR * (*)(const char*)) next("opendir"))(path);
}

int mkstemp(char* pattern) {
    if (failsNow(pattern)) return -1;
    return ((int (*)(char*))next("mkstemp"))(pattern);
}

int mkostemp(char* pattern, int flags) {
    if (failsNow(pattern)) return -1;
    return ((int (*)(char*, int))next("mkostemp"))(pattern, flags);
}

/* The count, for a run that asks for it. */
__attribute__((destructor)) static void writeCount(void) {
    const char* to = getenv("QV_COUNT_OPENS_TO");
    if (!to || !*to) return;
    int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))next("open");
    const int fd = realOpen(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[32];
    const int length = snprintf(text, sizeof text, "%ld\n", __atomic_load_n(&g_opens, __ATOMIC_RELAXED));
    if (length > 0 && write(fd, text, (size_t)length) != length) {
        /* The test finds the count missing or short and says so. */
    }
    close(fd);
}
