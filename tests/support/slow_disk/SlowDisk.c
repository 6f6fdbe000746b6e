/* A library of the tests' own, loaded into the program with LD_PRELOAD: a slow disk. Every fsync,
 * fdatasync, syncfs and sync of the process first waits, then goes on to the C library unchanged:
 *
 *   $QUENDAL_SLOW_DISK_MS     that many milliseconds (a disk shared with other programs' writes);
 *   $QUENDAL_SLOW_DISK_HOLD   while the file of that path exists (a disk that answers only when the
 *                             test lets it: the test removes the file);
 *   $QUENDAL_SLOW_DISK_LOG    one line per call is written to that file as the wait begins:
 *                             "<call> main" from the process's main thread, "<call> other" from any
 *                             other thread.
 *
 * Plain C without the sanitizers: it sits below their interceptors of the same calls. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void slowDiskLog(const char* call) {
    const char* path = getenv("QUENDAL_SLOW_DISK_LOG");
    if (!path || !*path) return;
    char line[64];
    snprintf(line, sizeof line, "%s %s\n", call, gettid() == getpid() ? "main" : "other");
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    /* One write per line: lines of several threads do not mix. */
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

static void slowDiskSleep(long milliseconds) {
    struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

static void slowDiskWait(const char* call) {
    slowDiskLog(call);
    const char* ms = getenv("QUENDAL_SLOW_DISK_MS");
    if (ms && atol(ms) > 0) slowDiskSleep(atol(ms));
    const char* hold = getenv("QUENDAL_SLOW_DISK_HOLD");
    struct stat info;
    if (hold && *hold)
        while (stat(hold, &info) == 0) slowDiskSleep(2);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slowDiskWait("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    slowDiskWait("fdatasync");
    return real(fd);
}

int syncfs(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
    slowDiskWait("syncfs");
    return real(fd);
}

void sync(void) {
    static void (*real)(void);
    if (!real) real = (void (*)(void))dlsym(RTLD_NEXT, "sync");
    slowDiskWait("sync");
    real();
}
