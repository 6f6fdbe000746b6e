// Separate gateway sessions besides the shared one.
//
// `QDGSConnectionManager` keeps one session per account token and counts its users: the first
// request of a token makes the session and counts 1, each further request adds one, each release
// takes one away. Every 60 seconds a sweep drops the sessions that nobody uses any more and that
// were made more than 300 seconds ago (counted from creation); a dropped session is closed (its
// requests and timers stop) and the messages sent on it are cancelled. The manager's operations take
// its lock, so callers may use it from any thread; the sessions themselves run on their own run loop
// (QDGSConnection.h). The clock (monotonic microseconds) can be replaced for tests.
//
// `QDGSConnectivityCheck` tries a gateway address the user typed: `start` configures a fresh
// session, `retry` starts it, and the listeners hear the first connection state other than
// `Connecting` (2 connected, 4 server error, 5 TLS failure, 0 no connection, ...), after which the
// session is reset, so a failed check never reconnects by itself. It runs on the session's run loop.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "foundation/thread/NTimer.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSMessage.h"

// The sweep's period, and the age (microseconds) an unused session must exceed to be dropped.
constexpr double kQDGSConnectionManagerSweepInterval = 60.0;
constexpr int64_t kQDGSConnectionManagerUnusedAge = 300000000;

class QDGSConnManagerEntry : public NObject {
    N_OBJECT(QDGSConnManagerEntry)
public:
    QDGSConnManagerEntry(QDGSConnection* session, int64_t created) : session_(session), created_(created) {}
    void* cast(const char* token) override;

    NRef<QDGSConnection> session() { return session_; }
    int64_t users() const { return users_; }
    int64_t created() const { return created_; }
    void addUser() { ++users_; }
    void removeUser() { --users_; }

protected:
    ~QDGSConnManagerEntry() override = default;

private:
    NRef<QDGSConnection> session_;
    int64_t users_ = 1;
    int64_t created_;
};

class QDGSConnectionManager : public NObject {
    N_OBJECT(QDGSConnectionManager)
public:
    using Clock = std::function<int64_t()>;

    QDGSConnectionManager();
    void* cast(const char* token) override;

    // The class-factory singleton "QDGSConnectionManager"; null when not registered.
    static NRef<QDGSConnectionManager> sharedManager();

    // The session of the token, made (and `created` set) on its first request; each request counts
    // one user. Null for a null token.
    NRef<QDGSConnection> connectionForToken(NString* token, bool* created);
    // One user of the token's session less.
    void releaseConnectionForToken(NString* token);
    // `reset` on every managed session.
    void resetAll();
    // Drops the unused sessions older than 300 seconds (the periodic sweep calls it).
    void sweep();
    // Keeps a message sent on a managed session, so a sweep that drops the session cancels it.
    void addMessage(QDGSMessage* message);

    // The clock of entry ages, in monotonic microseconds (tests).
    void setClock(Clock clock);
    // Inspection: the users of the token's entry (-1 without one), the number of entries and of
    // kept messages.
    int64_t usersForToken(NString* token);
    uint64_t entryCount();
    uint64_t messageCount();

protected:
    ~QDGSConnectionManager() override;

private:
    int64_t now();

    NRecursiveLock lock_;
    NRef<NMutableDictionary> entries_;
    NRef<NTimer> sweepTimer_;
    NRef<NMutableArray> messages_;
    Clock clock_;
};

class QDGSConnectivityCheck : public NObject {
    N_OBJECT(QDGSConnectivityCheck)
public:
    using Listeners = NSelectorList<int32_t>;

    QDGSConnectivityCheck() = default;
    void* cast(const char* token) override;

    // A new session (replacing the previous one) configured with the arguments: setServerURL's result.
    NResult start(NURL* url, NString* productId, NString* productCode, NString* productVersion, int32_t mode,
                  NDictionary* extraRegisterParameters, NString* deviceUID, NString* deviceUIDSoftware);
    // Starts the session when it is idle and listens for its next settled state. Without a
    // configured session (no `start`, or a refused address) the listeners hear `NoConnection` at once.
    void retry();
    Listeners& listeners() { return listeners_; }
    // The check's session, to set its run loop, trust or cookie jar before `retry`.
    NRef<QDGSConnection> connection() { return session_; }

    void connectionStateChanged(NRef<QDGSConnection> session);

protected:
    ~QDGSConnectivityCheck() override;

private:
    NRef<QDGSConnection> session_;
    Listeners listeners_;
};
