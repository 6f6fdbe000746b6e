// This system's crash handler (foundation/NCrashReporter.h).
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "foundation/NCrashReporter.h"

namespace {

constexpr int kNCrashReporterSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kNCrashReporterTextBytes = 2048;
constexpr size_t kNCrashReporterFrames = 64;

struct NCrashReporterState {
    int fd = -1;
    char path[4096] = {};
    char header[kNCrashReporterTextBytes] = {};
    // The auxiliary strings are set on any thread while the handler may run: each setting fills the
    // buffer not published and then publishes it.
    char strings[2][kNCrashReporterTextBytes] = {};
    std::atomic<const char*> publishedStrings{""};
    std::atomic<unsigned> nextStrings{0};
    char lines[NCrashReporter::kLogLines][NCrashReporter::kLogLineBytes] = {};
    std::atomic<uint64_t> nextLine{0};
    std::atomic<bool> crashing{false};
    struct sigaction previous[sizeof(kNCrashReporterSignals) / sizeof(int)] = {};
    void* alternateStack = nullptr;
};

NCrashReporterState gNCrashReporter;

void crashReporterWrite(const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(gNCrashReporter.fd, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

void crashReporterWriteText(const char* text) {
    crashReporterWrite(text, std::strlen(text));
}

// Decimal and hexadecimal numbers without the formatter (which is not safe in a signal handler).
void crashReporterWriteNumber(unsigned long long value, unsigned base) {
    char digits[32];
    size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && count < sizeof(digits));
    char text[32];
    for (size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    crashReporterWrite(text, count);
}

const char* crashReporterSignalName(int number) {
    switch (number) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void crashReporterCopy(char* target, size_t size, const std::string& text) {
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

void crashReporterHandler(int number, siginfo_t* info, void*) {
    // A second fatal signal while writing (or in another thread) only lets the process die.
    if (!gNCrashReporter.crashing.exchange(true) && gNCrashReporter.fd >= 0) {
        crashReporterWriteText("Crash report\n");
        crashReporterWriteText(gNCrashReporter.header);
        crashReporterWriteText("Signal: ");
        crashReporterWriteNumber(unsigned(number), 10);
        crashReporterWriteText(" (");
        crashReporterWriteText(crashReporterSignalName(number));
        crashReporterWriteText(")\nAddress: 0x");
        crashReporterWriteNumber(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
        crashReporterWriteText("\n");
        crashReporterWriteText(gNCrashReporter.publishedStrings.load(std::memory_order_acquire));
        crashReporterWriteText("Stack:\n");
        void* frames[kNCrashReporterFrames];
        int count = backtrace(frames, int(kNCrashReporterFrames));
        backtrace_symbols_fd(frames, count, gNCrashReporter.fd);
        crashReporterWriteText("\nLog:\n");
        uint64_t next = gNCrashReporter.nextLine.load();
        uint64_t first = next > NCrashReporter::kLogLines ? next - NCrashReporter::kLogLines : 0;
        for (uint64_t index = first; index < next; ++index) {
            const char* line = gNCrashReporter.lines[index % NCrashReporter::kLogLines];
            crashReporterWrite(line, strnlen(line, NCrashReporter::kLogLineBytes));
            crashReporterWriteText("\n");
        }
        fsync(gNCrashReporter.fd);
    }
    // The handler was installed for one delivery: the same signal again ends the process as it would
    // have ended without us (a fault re-occurs when the handler returns; a sent signal is raised).
    if (!info || info->si_code <= 0) raise(number);
}

}  // namespace

bool NCrashReporter::arm(const std::string& reportPath) {
    disarm();
    int fd = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    gNCrashReporter.fd = fd;
    crashReporterCopy(gNCrashReporter.path, sizeof(gNCrashReporter.path), reportPath);
    // The stack walker loads its unwinder on first use: never first in the handler.
    void* frames[4];
    (void)backtrace(frames, 4);
    if (!gNCrashReporter.alternateStack) {
        size_t size = size_t(SIGSTKSZ) * 4 + 65536;
        gNCrashReporter.alternateStack = std::malloc(size);
        stack_t stack{};
        stack.ss_sp = gNCrashReporter.alternateStack;
        stack.ss_size = size;
        if (gNCrashReporter.alternateStack) (void)sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = &crashReporterHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof(kNCrashReporterSignals) / sizeof(int); ++i)
        sigaction(kNCrashReporterSignals[i], &action, &gNCrashReporter.previous[i]);
    return true;
}

void NCrashReporter::disarm() {
    if (gNCrashReporter.fd < 0) return;
    for (size_t i = 0; i < sizeof(kNCrashReporterSignals) / sizeof(int); ++i)
        sigaction(kNCrashReporterSignals[i], &gNCrashReporter.previous[i], nullptr);
    close(gNCrashReporter.fd);
    gNCrashReporter.fd = -1;
    unlink(gNCrashReporter.path);
    gNCrashReporter.path[0] = '\0';
}

bool NCrashReporter::isArmed() {
    return gNCrashReporter.fd >= 0;
}

void NCrashReporter::setVersionInfo(const std::string& identifier, const std::string& build,
                                    const std::string& version) {
    crashReporterCopy(gNCrashReporter.header, sizeof(gNCrashReporter.header),
                      "Identifier: " + identifier + "\nVersion: " + version + "\nBuild: " + build + "\n");
}

void NCrashReporter::setAuxiliaryStrings(const std::string& device, const std::string& system) {
    static_assert(std::atomic<const char*>::is_always_lock_free, "the handler reads the pointer");
    char* buffer = gNCrashReporter.strings[gNCrashReporter.nextStrings.fetch_add(1) % 2];
    crashReporterCopy(buffer, kNCrashReporterTextBytes, "Device: " + device + "\nSystem: " + system + "\n");
    gNCrashReporter.publishedStrings.store(buffer, std::memory_order_release);
}

void NCrashReporter::noteLogLine(const char* line, size_t length) {
    uint64_t index = gNCrashReporter.nextLine.fetch_add(1) % kLogLines;
    char* slot = gNCrashReporter.lines[index];
    size_t kept = length < kLogLineBytes - 1 ? length : kLogLineBytes - 1;
    std::memcpy(slot, line, kept);
    slot[kept] = '\0';
}
