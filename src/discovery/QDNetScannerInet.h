// The cloud machine list: the computers ("machines") of the signed-in cloud account, kept current
// over the gateway session (gateway/QDGSConnection.h).
//
// The scanner asks for the whole list ("machinelist"), then keeps one long poll
// ("machinelistupdate") open that returns added, removed and changed machines, group changes, chat
// content and badge counters; it is sent again after every answer and every time-out. Requests
// other than the long poll ("machinelist", "removemachine", "/updateusergroup", "/updatemachine",
// "chat", the last on the gateway's chat service path) go through a queue with at most one of them
// outstanding. It also gives the account's
// status and the addresses of the cloud web pages, and serves as the chat transport
// (MQDChatDelegate).
//
// Machine-list answers come from the network and are read defensively: a machine entry whose
// "machineuid" is not a string, or that carries one of the known keys with a value of another type,
// is skipped whole (and logged); a service entry without a string "name" and a numeric "port" is
// skipped; names are kept as plain text (control characters become spaces); every loop walks the
// arrays actually received, and a "session_count" must be a non-negative integer. An "add" for a
// machine already listed replaces that entry in place.
//
// Web page addresses carry the session id in their query: they are built only on an "https" base
// (or "http" on a loopback host, for tests), and the log shows them with the query replaced.
//
// Threads: no lock. The scanner is used on the run loop of its gateway session (the main run loop in
// the program), where the session delivers its state changes and its messages' replies.
//
// Log tag "NetScannerInet".
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSMessage.h"

class QDServerInfo;

// Refused because the account is not logged in.
constexpr int32_t kQDNetScannerInetNotLoggedIn = -30001;
// A chat message refused because the chat service cannot be reached (the session is not signed in).
constexpr int32_t kQDNetScannerInetChatUnavailable = -30002;
// Seconds a "machinelistupdate" long poll stays open.
constexpr double kQDNetScannerInetLongPollTimeout = 300.0;
// The "v" parameter of the long poll.
constexpr int32_t kQDNetScannerInetUpdateVersion = 2;
// Where `authURL` sends the browser back.
constexpr char kQDNetScannerInetRedirectURI[] = "corvendconnect://gsauth/";

// Status codes (`connectionStatus`).
enum : int32_t {
    kQDNetScannerInetStatusNoLogin = 0,
    kQDNetScannerInetStatusWrongLogin = 1,
    kQDNetScannerInetStatusLoadingList = 2,
    kQDNetScannerInetStatusListed = 3,
    kQDNetScannerInetStatusLoggingOut = 4,
    kQDNetScannerInetStatusConnectingLoggingIn = 5,
    kQDNetScannerInetStatusConnecting = 6,
    kQDNetScannerInetStatusUpgradeRequired = 7,
    kQDNetScannerInetStatusServerError = 8,
    kQDNetScannerInetStatusSSLError = 9,
    kQDNetScannerInetStatusProxyError = 10,
    kQDNetScannerInetStatusLoggingIn = 11,
    kQDNetScannerInetStatusWaitingForNetwork = 12,
    kQDNetScannerInetStatusConfirmRequired = 13,
};

// What the chat subsystem needs of its transport. Hub messages go to the chat service as "chat"
// requests; every answer and every chat push of the long poll comes back through
// `chatMessageHandlers`, and a request that fails comes back through `chatFailureHandlers` with the
// parameters it carried and the failure code (the gateway session is not dropped for it). All three
// lists are called on the run loop of the gateway session.
class MQDChatDelegate : public virtual MObject {
    N_INTERFACE(MQDChatDelegate)
public:
    using StateObservers = NSelectorList<>;
    using ChatMessageHandlers = NSelectorList<NRef<NDictionary>>;
    using ChatFailureHandlers = NSelectorList<NRef<NDictionary>, int32_t>;

    // Called when the transport's connection or login may have changed.
    virtual StateObservers& stateObservers() = 0;
    // Called with every chat content that arrives (replies, pushed messages, badge counters).
    virtual ChatMessageHandlers& chatMessageHandlers() = 0;
    // Called with (the request's parameters: "action" and the hub message's keys, the failure code)
    // for each "chat" request that fails.
    virtual ChatFailureHandlers& chatFailureHandlers() = 0;
    virtual bool isConnected() = 0;
    virtual bool isLoggedIn() = 0;
    virtual bool isHubActive() = 0;
    virtual NRef<NString> hubActivationURL() = 0;
    // -1 without a message; kQDNetScannerInetChatUnavailable (nothing sent) while the chat service
    // cannot be reached (not signed in); otherwise queues it and answers 0.
    virtual int32_t sendChatMessage(NDictionary* message) = 0;

    // The names the chat uses.
    StateObservers& stateListeners() { return stateObservers(); }
    ChatMessageHandlers& messageListeners() { return chatMessageHandlers(); }
    ChatFailureHandlers& failureListeners() { return chatFailureHandlers(); }
    NRef<NString> activationURL() { return hubActivationURL(); }
    int32_t sendMessage(NDictionary* message) { return sendChatMessage(message); }

protected:
    MQDChatDelegate() = default;
    ~MQDChatDelegate() override = default;
};

// What the cloud scanner asks of the server list that owns it.
class MQDNetScannerInetOwner : public virtual MObject {
    N_INTERFACE(MQDNetScannerInetOwner)
public:
    // Stores the signed-in account's tokens before the list is asked for.
    virtual void saveCloudAccountTokens() = 0;

protected:
    MQDNetScannerInetOwner() = default;
    ~MQDNetScannerInetOwner() override = default;
};

class QDNetScannerInet : public NObject, public MQDChatDelegate {
    N_OBJECT(QDNetScannerInet)
public:
    using GroupsHandlers = NSelectorList<NRef<NArray>, int64_t>;
    using MachineListHandlers = NSelectorList<NRef<QDNetScannerInet>, bool, NRef<NArray>>;

    // A scanner over the gateway session (null: the process-wide one); null when there is none. The
    // owner is not retained.
    static NRef<QDNetScannerInet> scannerWithOwner(MQDNetScannerInetOwner* owner,
                                                   QDGSConnection* connection = nullptr);
    QDNetScannerInet(MQDNetScannerInetOwner* owner, QDGSConnection* connection);
    void* cast(const char* token) override;

    // ---- life ----
    void start();
    void stop();
    bool isStarted() const { return started_; }
    bool isLoggedIn() override;

    // ---- the chat transport ----
    StateObservers& stateObservers() override { return stateObservers_; }
    ChatMessageHandlers& chatMessageHandlers() override { return chatMessageHandlers_; }
    ChatFailureHandlers& chatFailureHandlers() override { return chatFailureHandlers_; }
    bool isConnected() override;
    bool isHubActive() override;
    NRef<NString> hubActivationURL() override;
    int32_t sendChatMessage(NDictionary* message) override;

    // ---- the list ----
    GroupsHandlers& groupsHandlers() { return groupsHandlers_; }
    MachineListHandlers& machineListHandlers() { return machineListHandlers_; }
    // The current list (null until the first full list, and after a cancel).
    NRef<NMutableArray> machines() { return machines_; }
    int64_t lastGroupsUpdate() const { return lastGroupsUpdate_; }
    double updateTimestamp() const { return updateTimestamp_; }
    NRef<QDGSMessage> updateMessage() { return updateMessage_; }
    uint64_t queuedRequestCount() const;

    // ---- status ----
    int32_t connectionStatus();
    // The status code for a gateway connection state, login state and whether a list is present.
    static int32_t statusForStates(int32_t connectionState, int32_t loginState, bool hasMachineList);
    // The text of a status code (translated), or null.
    static NRef<NString> statusText(int32_t code);
    static bool isSignedInStatus(int32_t code);
    bool isSignedIn() { return isSignedInStatus(connectionStatus()); }
    // Whether the gateway could not be reached: no connection, and the next attempt after a failed
    // one is pending (the network, the local network too, may work).
    bool isCloudUnreachable();
    // The text of the current status: `statusText`, but "Cannot reach the cloud" while the gateway
    // could not be reached.
    NRef<NString> currentStatusText();
    NRef<NString> accountDisplayName();
    NRef<NData> accountImage();

    // ---- edits (0, or kQDNetScannerInetNotLoggedIn with nothing sent) ----
    int32_t removeMachines(NArray* machineUIDs);
    int32_t updateUserGroups(NArray* groups);
    int32_t updateMachine(NString* uid, NString* name, NArray* groups, NDictionary* info);

    // ---- web pages (null without the needed hub or authorisation information) ----
    NRef<NString> startPageURL(NDictionary* extra);
    NRef<NString> hubURL(NDictionary* extra);
    NRef<NString> authURL(NDictionary* extra);
    NRef<NString> controlsURL(NString* machineUID, NString* action, NDictionary* extra);

    // ---- machine dictionaries ----
    // The record of one machine dictionary and its "update" value (null when absent); null for a null
    // dictionary and for an entry skipped as malformed (see above).
    static NRef<QDServerInfo> serverInfoForMachine(NDictionary* machine, NRef<NString>* update);
    // Applies the changes of a "machinelistupdate" answer to the list; true when any entry carried an
    // update value.
    static bool applyMachineListUpdate(NArray* changes, NMutableArray* machines);
    // The index of the first record with the cloud machine uid (two nulls are equal), or NNotFound.
    static uint64_t indexOfMachineWithUID(NArray* machines, NString* uid);
    // The name as shown: control characters become spaces.
    static NRef<NString> plainTextName(NString* name);

    // The gateway session's state changes.
    void connectionStateChanged(NRef<QDGSConnection> connection);
    // The reply of a "machinelistupdate" (also called by the fuzz target with arbitrary values).
    void didReceiveMachineListUpdate(NRef<QDGSMessage> message, NRef<NDictionary> reply);

    // ---- tests ----
    // The clock of the long poll's "ts" (seconds since 2001-01-01 UTC).
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    // The long poll's time-out in seconds (kQDNetScannerInetLongPollTimeout unless changed).
    void setLongPollTimeout(double seconds) { longPollTimeout_ = seconds; }

protected:
    ~QDNetScannerInet() override;

private:
    NRef<QDGSMessage> newQueuedMessage(const char* name, NDictionary* parameters,
                                       void (QDNetScannerInet::*replyHandler)(NRef<QDGSMessage>,
                                                                              NRef<NDictionary>));
    void enqueueMessage(QDGSMessage* message);
    void finishMessage(QDGSMessage* message);
    void sendQueueHead();
    void cancelRequests();
    void requestMachineList();
    void sendMachineListUpdate(bool renewTimestamp);
    void handOnEmptyList();
    void handOnList();
    void didReceiveMachineList(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void didFailMachineList(NRef<QDGSMessage> message, int32_t status);
    void didFailMachineListUpdate(NRef<QDGSMessage> message, int32_t status);
    void didTimeoutMachineListUpdate(NRef<QDGSMessage> message);
    void didRemoveMachines(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void didUpdateUserGroups(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void didUpdateMachine(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void didReceiveChatReply(NRef<QDGSMessage> message, NRef<NDictionary> reply);
    void didFailChatRequest(NRef<QDGSMessage> message, int32_t status);
    void didFailRequest(NRef<QDGSMessage> message, int32_t status);
    void dropSession(QDGSMessage* message, int32_t status);
    void forgetMessage(QDGSMessage* message);
    NRef<NString> pageURL(NString* base, NDictionary* parameters, const char* logFormat);

    StateObservers stateObservers_;
    ChatMessageHandlers chatMessageHandlers_;
    ChatFailureHandlers chatFailureHandlers_;
    MQDNetScannerInetOwner* owner_;  // not retained
    NRef<QDGSConnection> connection_;
    int32_t lastConnectionState_ = kQDGSNoConnection;
    bool started_ = false;
    NRef<QDGSMessage> updateMessage_;
    double updateTimestamp_ = 0;
    NRef<NMutableArray> requestQueue_;
    int64_t lastGroupsUpdate_ = 0;
    NRef<NMutableArray> machines_;
    GroupsHandlers groupsHandlers_;
    MachineListHandlers machineListHandlers_;
    std::function<double()> clock_;
    double longPollTimeout_ = kQDNetScannerInetLongPollTimeout;
};
