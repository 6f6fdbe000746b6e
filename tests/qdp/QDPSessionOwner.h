// What the QDP session tests share: the user interface's side of a session, which records what the
// session told it in order ("init 0", "validated", "error -2072", ...) and answers init-finished and
// validation with continueWithInit; and the end of a test's session with the release of its closed
// handshake clients.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NDelayedReleases.h"
#include "foundation/thread/NThread.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/QDRemoteDisplay.h"
#include "settings/RFBServerSettings.h"
#include "support/Waiting.h"

// A test file derives its own owner from this one and adds the callbacks only it records.
class QDPSessionOwner : public NObject {
    N_OBJECT(QDPSessionOwner)
public:
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    bool saw(const std::string& event) {
        for (const std::string& e : events())
            if (e == event) return true;
        return false;
    }
    int32_t count(const std::string& event) {
        int32_t n = 0;
        for (const std::string& e : events()) n += e == event;
        return n;
    }
    void add(std::string event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(std::move(event));
    }

    // Listens for errors, init-finished, validation and the reconnects' start and end.
    void listenTo(QDRemoteConnection::Callbacks& lists) {
        lists.error.addFunction(this, &QDPSessionOwner::onError);
        lists.initFinished.addFunction(this, &QDPSessionOwner::onInit);
        lists.validated.addFunction(this, &QDPSessionOwner::onValidated);
        lists.reconnectStarted.addFunction(this, &QDPSessionOwner::onReconnect);
        lists.reconnectFinished.addFunction(this, &QDPSessionOwner::onReconnected);
    }

    static void onError(QDPSessionOwner* self, QDRemoteConnection::Ref, int32_t code) {
        self->add("error " + std::to_string(code));
    }
    static void onInit(QDPSessionOwner* self, QDRemoteConnection::Ref session, int32_t code) {
        self->add("init " + std::to_string(code));
        if (code == 0 || self->continuesAfterFailedInit()) session->continueWithInit();
    }
    static void onValidated(QDPSessionOwner* self, QDRemoteConnection::Ref session) {
        self->add("validated");
        session->continueWithInit();
    }
    static void onReconnect(QDPSessionOwner* self, QDRemoteConnection::Ref, NRef<NString> message) {
        self->add(self->reconnectEvent(message.get()));
    }
    static void onReconnected(QDPSessionOwner* self, QDRemoteConnection::Ref) { self->add("reconnected"); }
    static void onFileReady(QDPSessionOwner* self, QDRemoteConnection::Ref) { self->add("file ready"); }

protected:
    // What a started reconnect is recorded as: with its message ("reconnect null" without one).
    virtual std::string reconnectEvent(NString* message) {
        return std::string("reconnect ") + (message ? message->UTF8String() : "null");
    }
    // Whether an init-finished with a failure is answered with continueWithInit too.
    virtual bool continuesAfterFailedInit() { return false; }

    // Records an event together with what the caller changes under the same lock.
    template <class Change>
    void addWith(std::string event, Change&& change) {
        std::lock_guard<std::mutex> guard(mutex_);
        change();
        events_.push_back(std::move(event));
    }

    std::mutex mutex_;  // guards the events and what a derived owner keeps beside them

private:
    std::vector<std::string> events_;
};

// An owner of recording and playback sessions: it also records the recording state ("recording 1 0")
// and the end of a played recording ("end"), and answers every init-finished with continueWithInit.
class QDPRecordingOwner : public QDPSessionOwner {
    N_OBJECT(QDPRecordingOwner)
public:
    static void onRecording(QDPRecordingOwner* self, bool recording, int32_t value) {
        self->add("recording " + std::to_string(recording ? 1 : 0) + " " + std::to_string(value));
    }
    static void onEnd(QDPRecordingOwner* self, NRef<MQDPlaybackControl>) { self->add("end"); }

protected:
    bool continuesAfterFailedInit() override { return true; }
};

// The main display's VIDEO client and frame buffer (null without them), read under the session's lock,
// under which its thread sets them.
inline NRef<QDPVideoClient> qdpMainVideoClient(QDRemoteConnectionQDP* session) {
    NLockGuard guard(session->sessionLock().recursiveLock());
    NRef<QDRemoteDisplay> display = session->mainDisplay();
    return display ? display->videoClient : nullptr;
}
inline NRef<RFBFramebuffer> qdpMainFrameBuffer(QDRemoteConnectionQDP* session) {
    NLockGuard guard(session->sessionLock().recursiveLock());
    NRef<QDRemoteDisplay> display = session->mainDisplay();
    return display ? display->frameBuffer : nullptr;
}

// Runs `use` on the session's settings under the session's lock, under which its thread changes
// them (the settings object takes no lock of its own); answers what `use` answers.
template <class Use>
auto qdpWithSettings(QDRemoteConnectionQDP* session, Use&& use) {
    NLockGuard guard(session->sessionLock().recursiveLock());
    NRef<RFBServerSettings> settings = session->settings();
    return use(settings.get());
}

// A closed handshake client lives on a few seconds through the class factory's delayed releases
// (with its streams and socket), which the main run loop would work off: done here at once.
inline void qdpReleaseClosedClients() {
    constexpr double kClientAfterlife = 60.0;
    NRef<NClassFactory> factory = NClassFactory::shared();
    NDelayedReleases::Clock later;
    later.now = [] { return double(NClock::monotonicMicroseconds()) / 1e6 + kClientAfterlife; };
    later.sleep = [](double) {};
    factory->setClock(later);
    factory->releaseDueDelayedReleases();
    NDelayedReleases::Clock system;
    system.now = [] { return double(NClock::monotonicMicroseconds()) / 1e6; };
    system.sleep = [](double seconds) { NThread::sleepForTimeInterval(seconds); };
    factory->setClock(system);
}

// After a test: cancels its session (when it made one), waits for the session's end and releases the
// closed handshake clients.
inline void qdpEndSession(QDRemoteConnectionQDP* session) {
    if (session) {
        session->cancel();
        EXPECT_TRUE(waitUntil([&] { return session->hasFinished(); }));
    }
    qdpReleaseClosedClients();
}
