/* A library of the benchmarks' own, loaded into a viewer with LD_PRELOAD: it holds the viewer's
 * pictures to at most $QUENDAL_BENCH_PRESENT_CAP a second. Every XShmPutImage and XPutImage waits
 * until 1/cap seconds after the previous one began, then goes on to Xlib unchanged. The viewer
 * benchmark starts xtigervncviewer with it as its negative control: a viewer known to show fewer
 * frames must read lower than the same viewer without it, or the benchmark's counting is wrong.
 * Without the variable (or with 0) nothing is held. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

static pthread_mutex_t presentCapLock = PTHREAD_MUTEX_INITIALIZER;
static struct timespec presentCapNext;

static void presentCapWait(void) {
    const char* text = getenv("QUENDAL_BENCH_PRESENT_CAP");
    const double cap = text ? atof(text) : 0.0;
    if (!(cap > 0)) return;
    const long long interval = (long long)(1e9 / cap);
    pthread_mutex_lock(&presentCapLock);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (presentCapNext.tv_sec != 0 &&
        (now.tv_sec < presentCapNext.tv_sec ||
         (now.tv_sec == presentCapNext.tv_sec && now.tv_nsec < presentCapNext.tv_nsec))) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &presentCapNext, NULL) != 0) {
        }
        now = presentCapNext;
    }
    long long next = (long long)now.tv_sec * 1000000000LL + now.tv_nsec + interval;
    presentCapNext.tv_sec = (time_t)(next / 1000000000LL);
    presentCapNext.tv_nsec = (long)(next % 1000000000LL);
    pthread_mutex_unlock(&presentCapLock);
}

Bool XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int srcX, int srcY, int dstX,
                  int dstY, unsigned int width, unsigned int height, Bool sendEvent) {
    typedef Bool (*Real)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int, Bool);
    static Real real;
    if (!real) real = (Real)dlsym(RTLD_NEXT, "XShmPutImage");
    presentCapWait();
    return real(display, drawable, gc, image, srcX, srcY, dstX, dstY, width, height, sendEvent);
}

int XPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int srcX, int srcY, int dstX, int dstY,
              unsigned int width, unsigned int height) {
    typedef int (*Real)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int);
    static Real real;
    if (!real) real = (Real)dlsym(RTLD_NEXT, "XPutImage");
    presentCapWait();
    return real(display, drawable, gc, image, srcX, srcY, dstX, dstY, width, height);
}
