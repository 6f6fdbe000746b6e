// The connection reporter over the gateway session (the interface is connection/QDConnInfoGS.h).
//
// While a user is signed in to the cloud account, each remote session reports its life to the
// gateway: "connection_started" when it is established, "connection_ongoing" at most once a minute
// while it runs, "connection_finished" when it ends. The three reports of one cycle carry one random
// "token"; the start report of a reconnect names the previous cycle's token as "reconnect_token".
// The reports of one reporter go out one after the other, in the order they were made; a failed
// report is logged and dropped, never retried and never a reason for the session to reconnect.
//
// Threads: the three operations may be called on any thread; they read what they need, take the
// lock and post the report to the session's run loop (the main run loop unless `setRunLoop` names
// another), where the reports are built, sent and completed under the lock. The clock (monotonic
// microseconds) can be replaced for tests. Tokens and tickets never reach the log.
#pragma once

#include <cstdint>
#include <functional>

#include "connection/QDConnInfoGS.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSMessage.h"

// The least time between two ongoing reports (microseconds), and how long the class factory holds a
// finished reporter for its last report (seconds).
constexpr int64_t kQDConnInfoOngoingInterval = 60000000;
constexpr double kQDConnInfoKeepAliveSeconds = 5.0;

class QDConnInfoGSImpl : public NObject, public QDConnInfoGS {
    N_OBJECT(QDConnInfoGSImpl)
public:
    using Clock = std::function<int64_t()>;

    QDConnInfoGSImpl() = default;
    void* cast(const char* token) override;

    // ---- QDConnInfoGS ----
    void connectionStarted(RFBServerSettings* settings, uint32_t options, NDictionary* info,
                           NString* reason) override;
    void connectionOngoing() override;
    void connectionFinished(const QDConnInfoSummary& summary) override;

    // ---- set-up (before the first report) ----
    // The session the reports go through (null: the shared session) and the loop they run on (null:
    // the main run loop).
    void setConnection(QDGSConnection* session);
    void setRunLoop(NRunLoop* runLoop);
    void setClock(Clock clock);

    // ---- inspection ----
    NRef<NString> token();
    NRef<NString> reconnectToken();
    // The parameters of the last start report (with a ticket the gateway gave since), or null.
    NRef<NDictionary> parameters();
    uint64_t queuedCount();
    bool isBusy();
    bool isKeptAlive();

    // ---- the steps on the session's loop (posted by the operations above) ----
    void sendStartReport(NRef<NDictionary> values, NRef<NDictionary> info);
    void sendOngoingReport();
    void sendFinishReport();
    void startedDidFinish(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void reportDidFinish(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void reportDidFail(NRef<QDGSMessage> message, int32_t status);

protected:
    ~QDConnInfoGSImpl() override;

private:
    int64_t now();
    NRef<QDGSConnection> session();
    // Queues the message with its handlers and sends the first one when none is in flight.
    void enqueue(QDGSMessage* message, bool started);
    void pump();
    // Takes the completed message off the queue and sends the next one.
    void completed(QDGSMessage* message);
    void dropKeepAlive();
    void post(NVoidSelector* step);

    NRecursiveLock lock_;
    NRef<NMutableArray> queue_ = NMutableArray::array();
    bool busy_ = false;
    NRef<QDGSConnection> session_;
    NRef<NString> reconnectToken_;
    NRef<NString> token_;
    NRef<NMutableDictionary> parameters_;
    NRef<NDictionary> info_;
    int64_t lastActivity_ = 0;
    bool keepAlive_ = false;

    NRef<QDGSConnection> configuredSession_;
    NRef<NRunLoop> runLoop_;
    Clock clock_;
    // The reporter's hold on itself while a report is in flight.
    NRef<QDConnInfoGSImpl> inFlightHold_;
};
