#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "foundation/core/NDebug.h"
#include "foundation/core/NRandom.h"
#include "foundation/core/NResult.h"

namespace {

std::atomic<NRandomSource> gSource{nullptr};
std::atomic<bool> gSeeded{false};

ssize_t systemSource(void* buffer, size_t length, unsigned int flags) {
    return getrandom(buffer, length, flags);
}

[[noreturn]] void generatorFailed(const char* what, int error) {
    ndebugPrintf("random generator failed: %s [%d].", what, error);
    std::abort();
}

// The kernel's pool through its device, for systems that refuse the system call.
void fillFromDevice(uint8_t* bytes, uint64_t length) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) generatorFailed("/dev/urandom", errno);
    uint64_t done = 0;
    while (done < length) {
        ssize_t got = ::read(fd, bytes + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            int error = got < 0 ? errno : EIO;
            ::close(fd);
            generatorFailed("/dev/urandom", error);
        }
        done += static_cast<uint64_t>(got);
    }
    ::close(fd);
}

}  // namespace

NRandomSource nrandomSetSourceForTesting(NRandomSource source) {
    return gSource.exchange(source);
}

namespace {

// Fills the bytes from the source: 0, or the errno of a failure (the device fallback ends the
// process when it fails, as it always did).
int fillBytes(uint8_t* bytes, uint64_t length) {
    NRandomSource source = gSource.load();
    if (!source) source = systemSource;
    uint64_t done = 0;
    while (done < length) {
        // Large requests may come back in parts (a signal can cut them short).
        ssize_t got = source(bytes + done, static_cast<size_t>(length - done), 0);
        if (got > 0) {
            done += static_cast<uint64_t>(got);
            continue;
        }
        int error = got < 0 ? errno : EIO;
        if (error == EINTR) continue;
        if (error == ENOSYS || error == EPERM) {
            fillFromDevice(bytes + done, length - done);
            return 0;
        }
        return error;
    }
    return 0;
}

}  // namespace

NResult nrandomBytes(void* buffer, uint64_t length) {
    if (length == 0) return NResultOK;
    if (!buffer) return NResultInvalidArguments;
    int error = fillBytes(static_cast<uint8_t*>(buffer), length);
    if (error != 0) generatorFailed("getrandom", error);
    return NResultOK;
}

NResult nrandomBytesOrFail(void* buffer, uint64_t length) {
    if (length == 0) return NResultOK;
    if (!buffer) return NResultInvalidArguments;
    int error = fillBytes(static_cast<uint8_t*>(buffer), length);
    if (error == 0) return NResultOK;
    ndebugPrintf("random generator failed: getrandom [%d].", error);
    return NResultFail;
}

uint32_t nrandomUInt32() {
    // Seeds the C library's generator once for code that draws from rand() for things that need no
    // secrecy; no value of this function ever comes from it.
    if (!gSeeded.exchange(true)) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t fileTime = (static_cast<uint64_t>(now.tv_sec) + 11644473600ull) * 10000000ull +
                            static_cast<uint64_t>(now.tv_nsec) / 100;
        std::srand(
            static_cast<unsigned>(static_cast<uint32_t>(fileTime) ^ static_cast<uint32_t>(fileTime >> 32)));
    }
    uint32_t value;
    (void)nrandomBytes(&value, sizeof value);  // cannot fail: the buffer is given
    return value;
}
