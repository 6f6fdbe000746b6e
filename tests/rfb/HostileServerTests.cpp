// The VNC session against a hostile server (tests/peers/RFBHostileServer.h) over loopback: sizes
// beyond the frame-buffer limit in ServerInit and in every resize message, a server that trickles a
// valid handshake, rectangles outside the frame buffer, Tight and ZRLE zlib bombs, a 4 GiB desktop
// name and 2 GiB cut texts. Each case must end the session with its error, while the test process
// grows by less than 100 MB and an owner call made meanwhile never waits. The time limits are safety
// nets: a session that holds its lock over a large allocation, or that drains or inflates what it was
// told, takes minutes or waits for bytes that never come. The handshake's deadline leaves out the
// time the owner takes to answer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "peers/RFBHostileServer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBConnection.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBSettings.h"
#include "support/Waiting.h"

namespace {

// Safety nets, not limits: each case ends in well under a second.
constexpr double kHostileErrorWithin = 60.0;
constexpr double kHostileOwnerCallWithin = 5.0;
constexpr int64_t kHostileMaxGrowth = 100 * 1024 * 1024;

// The process's resident memory from /proc/self/status ("VmRSS" or "VmHWM"), in bytes; -1 without.
int64_t hostileStatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(line.find(':') + 1)) * 1024;
    }
    return -1;
}

// How much the process grew at its peak while the object lived. The kernel's peak is reset first
// (clear_refs 5), so an earlier test's peak does not count; where that is not possible, the peak of
// the whole process (getrusage) is taken, which can only make the growth look larger.
class HostilePeakGrowth {
public:
    HostilePeakGrowth() {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        resetWorked_ = bool(reset);
        start_ = hostileStatusBytes("VmRSS");
    }
    int64_t bytes() const {
        int64_t peak = resetWorked_ ? hostileStatusBytes("VmHWM") : -1;
        if (peak < 0) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            peak = int64_t(usage.ru_maxrss) * 1024;
        }
        return peak - start_;
    }

private:
    bool resetWorked_ = false;
    int64_t start_ = 0;
};

class HostileErrors : public NObject {
    N_OBJECT(HostileErrors)
public:
    void* cast(const char* token) override {
        N_CAST_AS(HostileErrors)
        return NObject::cast(token);
    }
    std::vector<int32_t> codes() {
        std::lock_guard<std::mutex> guard(mutex);
        return list;
    }
    std::mutex mutex;
    std::vector<int32_t> list;
};

void onHostileError(HostileErrors* errors, QDRemoteConnection::Ref, int32_t code) {
    std::lock_guard<std::mutex> guard(errors->mutex);
    errors->list.push_back(code);
}

void onHostileContinue(HostileErrors*, QDRemoteConnection::Ref connection, int32_t) {
    connection->continueWithInit();
}

// A session as the application makes it, to 127.0.0.1 with security type None.
struct HostileSession {
    NRef<HostileErrors> errors = nnew<HostileErrors>();
    NRef<RFBConnection> connection = nnew<RFBConnection>();

    // Without `typeChosen` the settings name no security type, so the owner is asked for one when
    // the server offers more than one.
    HostileSession(int port, double connectionTimeout, bool typeChosen = true) {
        NRef<RFBSettings> computer = nnew<RFBSettings>();
        computer->setAddress(NSTR("127.0.0.1"));
        computer->setPort(port);
        if (typeChosen) computer->setSecurityType(kRFBSecurityNone);
        computer->setPreferredBpp(NNumber::numberWithInt(32).get());
        if (connectionTimeout > 0) {
            (void)computer->setObjectForKey(NNumber::numberWithDouble(connectionTimeout).get(),
                                            kRFBKeyConnectionTimeout);  // always 0
        }
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = computer;
        args->options = kQDConnectionOptionNoConnectionReports;
        EXPECT_FALSE(connection->initWithArgs(args.get()).failed());
        connection->setRenderer(nnew<RFBFrameBufferHolder>().get());
        connection->callbacks().error.addFunction(errors.get(), &onHostileError);
        connection->callbacks().initFinished.addFunction(errors.get(), &onHostileContinue);
    }
    ~HostileSession() {
        connection->cancel();
        EXPECT_TRUE(waitUntil([&] { return connection->isThreadFinished(); }, kHostileErrorWithin));
    }
};

// Owner calls made over and over from a thread of their own while a case runs: the longest one.
class HostileOwnerCalls {
public:
    explicit HostileOwnerCalls(RFBConnection* connection)
        : thread_([this, connection] {
              while (!stop_) {
                  auto start = std::chrono::steady_clock::now();
                  (void)connection->connectionStatistics();
                  (void)connection->threadState();
                  (void)connection->isInputBlocked();
                  double took =
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                  {
                      std::lock_guard<std::mutex> guard(mutex_);
                      longest_ = std::max(longest_, took);
                      ++calls_;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));  // pacing, not waiting
              }
          }) {}
    ~HostileOwnerCalls() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double longest() {
        std::lock_guard<std::mutex> guard(mutex_);
        return longest_;
    }
    int calls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    double longest_ = 0;
    int calls_ = 0;
    std::thread thread_;
};

struct HostileCase {
    const char* label;
    peers::RFBHostileCase hostile;
    int32_t error;
    double connectionTimeout = 0;  // seconds; 0: the default
};

peers::RFBHostileCase hostileSized(const char* name, const char* kind, int64_t width, int64_t height) {
    peers::RFBHostileCase c;
    c.name = name;
    c.kind = kind;
    c.width = width;
    c.height = height;
    return c;
}

peers::RFBHostileCase hostileRectangle(int64_t x, int64_t y, int64_t width, int64_t height) {
    peers::RFBHostileCase c = hostileSized("rectangle", "", width, height);
    c.x = x;
    c.y = y;
    return c;
}

// A rectangle as large as the desktop, of `side` a side.
peers::RFBHostileCase hostileBomb(const char* name, int64_t side, uint64_t announce, uint64_t send) {
    peers::RFBHostileCase c = hostileSized(name, "", side, side);
    c.screenWidth = c.screenHeight = side;
    c.announce = announce;
    c.send = send;
    return c;
}

peers::RFBHostileCase hostileLength(const char* name, uint64_t length) {
    peers::RFBHostileCase c;
    c.name = name;
    c.length = length;
    return c;
}

peers::RFBHostileCase hostileSlow(double interval) {
    peers::RFBHostileCase c;
    c.name = "slow";
    c.interval = interval;
    return c;
}

TEST(VNCHostileServer, EachCaseEndsWithItsErrorInBoundedTimeAndMemory) {
    const int32_t badSize = NResultRFBBadServerInit.code();
    const int32_t malformed = NResultFBInvalidMessageFormat.code();
    const HostileCase cases[] = {
        {"ServerInit 23000 x 23000", hostileSized("serverinit", "", 23000, 23000), badSize},
        {"ServerInit 16384 x 16384 (too many pixels)", hostileSized("serverinit", "", 16384, 16384), badSize},
        {"DesktopSize", hostileSized("resize", "desktopsize", 23000, 23000), badSize},
        {"ExtendedDesktopSize", hostileSized("resize", "extended", 23000, 23000), badSize},
        {"UltraVNC resize", hostileSized("resize", "ultra", 23000, 23000), badSize},
        {"Apple DisplayInfo", hostileSized("resize", "displayinfo", 23000, 23000), badSize},
        {"Apple DisplayInfo2", hostileSized("resize", "displayinfo2", 23000, 23000), badSize},
        {"a server trickling a valid handshake", hostileSlow(0.05), NResultRFBConnectionTimeout.code(), 1.0},
        {"a rectangle wholly outside", hostileRectangle(60000, 60000, 1000, 1000), malformed},
        {"a 16 GiB rectangle over the frame buffer", hostileRectangle(0, 0, 65535, 65535), malformed},
        // Announced lengths beyond any encoding of the rectangle: refused before they are read.
        {"ZRLE bomb announced for a small rectangle", hostileBomb("zrle-bomb", 64, 4000000, 0), malformed},
        {"Tight bomb announced for a small rectangle", hostileBomb("tight-bomb", 64, 4000000, 0), malformed},
        // Lengths a rectangle of 512 x 512 can take, of which some 500 KB come, inflating to over
        // 100 MB: decoding stops at the first byte beyond the rectangle, long before the rest.
        {"ZRLE bomb", hostileBomb("zrle-bomb", 512, 1000000, 500000), malformed},
        {"Tight bomb", hostileBomb("tight-bomb", 512, 800000, 500000), malformed},
        {"a 4 GiB desktop name", hostileLength("name", 0xFFFFFFFFu), badSize},
        {"2 GiB of cut text", hostileLength("cut-text", 0x7FFFFFFFu), malformed},
        {"2 GiB of extended cut text", hostileLength("cut-text", 0x80000000u), malformed},
    };
    std::vector<peers::RFBHostileCase> plays;
    for (const HostileCase& c : cases) plays.push_back(c.hostile);
    peers::RFBHostileServer server;
    ASSERT_TRUE(server.start(plays)) << server.log();
    for (size_t i = 0; i < plays.size(); ++i) {
        const HostileCase& c = cases[i];
        SCOPED_TRACE(c.label);
        HostilePeakGrowth memory;
        HostileSession session(server.port(i), c.connectionTimeout);
        HostileOwnerCalls owner(session.connection.get());
        ASSERT_TRUE(waitUntil([&] { return owner.calls() > 0; }));
        ASSERT_FALSE(session.connection->start().failed());
        EXPECT_TRUE(waitUntil([&] { return session.connection->isThreadFinished(); }, kHostileErrorWithin))
            << server.log();
        owner.finish();
        EXPECT_EQ(session.errors->codes(), std::vector<int32_t>{c.error});
        EXPECT_LT(owner.longest(), kHostileOwnerCallWithin);
        EXPECT_LT(memory.bytes(), kHostileMaxGrowth);
    }
}

// The owner's time does not count against the handshake's deadline: an owner that takes longer
// than the whole connection time-out to choose the security type still gets a running session, while
// the server's own steps stay under the deadline.
class HostileAsked : public NObject {
    N_OBJECT(HostileAsked)
public:
    void* cast(const char* token) override {
        N_CAST_AS(HostileAsked)
        return NObject::cast(token);
    }
    bool wasAsked() {
        std::lock_guard<std::mutex> guard(mutex);
        return asked;
    }
    std::chrono::steady_clock::time_point askedAt() {
        std::lock_guard<std::mutex> guard(mutex);
        return when;
    }
    std::mutex mutex;
    bool asked = false;
    std::chrono::steady_clock::time_point when;
};

// On the session thread: the type is chosen at once, the answer given later by the test.
void onHostileTypeRequest(HostileAsked* asked, QDRemoteConnection::Ref connection, NRef<NArray>) {
    NRef<RFBSettings> settings(ncast<RFBSettings>(connection->settings().get()));
    if (settings) settings->setSecurityType(kRFBSecurityNone);
    std::lock_guard<std::mutex> guard(asked->mutex);
    asked->asked = true;
    asked->when = std::chrono::steady_clock::now();
}

TEST(VNCHostileServer, TheOwnersTimeDoesNotCountAgainstTheDeadline) {
    // Long enough for the server's own steps on a busy machine; the owner then takes longer than all
    // of it, so without the owner's time left out the deadline would have passed when it answers.
    constexpr double kTimeout = 5.0;
    peers::RFBHostileCase ask = hostileSized("serverinit", "ask", 64, 48);
    peers::RFBHostileServer server;
    ASSERT_TRUE(server.start({ask})) << server.log();
    HostileSession session(server.port(0), kTimeout, false);
    NRef<HostileAsked> asked = nnew<HostileAsked>();
    session.connection->rfbCallbacks().securityTypeRequest.addFunction(asked.get(), &onHostileTypeRequest);
    ASSERT_FALSE(session.connection->start().failed());
    ASSERT_TRUE(waitUntil([&] { return asked->wasAsked(); }, kHostileErrorWithin)) << server.log();
    // The owner answers a time-out and a half after it was asked (at least: a busy machine only
    // makes it later).
    const auto answerAt = asked->askedAt() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(1.5 * kTimeout));
    ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() >= answerAt; }, kHostileErrorWithin));
    session.connection->continueWithInit();
    EXPECT_TRUE(waitUntil(
        [&] {
            return session.connection->threadState() == kRFBThreadRunning ||
                   session.connection->isThreadFinished();
        },
        kHostileErrorWithin));
    EXPECT_EQ(session.connection->threadState(), kRFBThreadRunning) << server.log();
    EXPECT_TRUE(session.errors->codes().empty());
}

}  // namespace
