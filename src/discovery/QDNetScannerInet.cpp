// The cloud machine list (QDNetScannerInet.h).
#include "discovery/QDNetScannerInet.h"

#include <utility>

#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NLocalize.h"
#include "foundation/time/NDate.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDServerInfo.h"

namespace {

constexpr char kNetScannerInetTag[] = "NetScannerInet";

// The value under key when it is of class T; null when absent or of another class.
template <class T>
NRef<T> netScannerInetValue(NDictionary* dictionary, const char* key) {
    if (!dictionary) return nullptr;
    return ncast<T>(dictionary->objectForKey(NString::stringWithUTF8String(key).get()));
}

// True when the key is absent or holds a T.
template <class T>
bool netScannerInetAbsentOr(NDictionary* dictionary, const char* key) {
    NRef<NObject> value = dictionary->objectForKey(NString::stringWithUTF8String(key).get());
    return !value || ncast<T>(value);
}

bool netScannerInetIsInteger(NNumber* number) {
    return number->numberType() != NNumberTypeFloat && number->numberType() != NNumberTypeDouble &&
           number->numberType() != NNumberTypeBool;
}

// A machine entry is read only when every known key is absent or of its type and the uid is a string.
const char* netScannerInetMalformedKey(NDictionary* machine) {
    if (!netScannerInetValue<NString>(machine, "machineuid")) return "machineuid";
    static const char* const kStrings[] = {"update", "name", "os", "os_name", "os_version", "os_edition"};
    for (const char* key : kStrings) {
        if (!netScannerInetAbsentOr<NString>(machine, key)) return key;
    }
    static const char* const kArrays[] = {"services", "groups", "capabilities"};
    for (const char* key : kArrays) {
        if (!netScannerInetAbsentOr<NArray>(machine, key)) return key;
    }
    static const char* const kDictionaries[] = {"permissions", "info"};
    for (const char* key : kDictionaries) {
        if (!netScannerInetAbsentOr<NDictionary>(machine, key)) return key;
    }
    if (!netScannerInetAbsentOr<NNumber>(machine, "is_online")) return "is_online";
    NRef<NObject> sessions = machine->objectForKey(NSTR("session_count"));
    if (sessions) {
        NRef<NNumber> count = ncast<NNumber>(sessions);
        if (!count || !netScannerInetIsInteger(count.get()) || count->longLongValue() < 0 ||
            (count->numberType() == NNumberTypeUnsignedLongLong &&
             count->unsignedLongLongValue() > INT64_MAX))
            return "session_count";
    }
    return nullptr;
}

NRef<NString> netScannerInetOSFamily(NString* os) {
    if (!os) return nullptr;
    if (os->rangeOfString(NSTR("Windows")).location != NNotFound) return NRef<NString>(NSTR("windows"));
    if (os->rangeOfString(NSTR("Mac OS X")).location != NNotFound) return NRef<NString>(NSTR("macOS"));
    if (os->rangeOfString(NSTR("Linux")).location != NNotFound) return NRef<NString>(NSTR("linux"));
    return nullptr;
}

void netScannerInetAddServices(QDServerInfo* info, NArray* services) {
    if (!services) return;
    for (uint64_t i = 0; i < services->count(); ++i) {
        NDictionary* service = ncast<NDictionary>(services->objectAtIndexNoRetain(i));
        NRef<NString> name = netScannerInetValue<NString>(service, "name");
        NRef<NNumber> port = netScannerInetValue<NNumber>(service, "port");
        if (!name || !port) {
            nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "skipping service entry %llu: no name or port",
                 (unsigned long long)i);
            continue;
        }
        if (name->isEqual(NSTR("vnc"))) {
            (void)info->addConnection(kQDConnectionTypeVNC, port->longLongValue());  // the record keeps it
        } else if (name->isEqual(NSTR("rdp"))) {
            (void)info->addConnection(kQDConnectionTypeRDP, port->longLongValue());  // the record keeps it
        } else if (name->isEqual(NSTR("ssh"))) {
            (void)info->addConnection(kQDConnectionTypeSSH, port->longLongValue());  // the record keeps it
        } else if (name->isEqual(NSTR("qdp")) || name->isEqual(NSTR("qdp_ft"))) {
            if (info->indexOfConnectionWithTypeAndPort(kQDConnectionTypeQDP, 0) == NNotFound)
                (void)info->addConnection(kQDConnectionTypeQDP, 0);  // the record keeps it
            if (name->isEqual(NSTR("qdp")))
                info->setHasQDPService(true);
            else
                info->setHasQDPFileTransferService(true);
        }
    }
}

bool netScannerInetArrayHasString(NArray* array, NString* text) {
    for (uint64_t i = 0; array && i < array->count(); ++i) {
        NString* element = ncast<NString>(array->objectAtIndexNoRetain(i));
        if (element && element->isEqual(text)) return true;
    }
    return false;
}

// The address without its query, for the log (the query carries the session id).
NRef<NString> netScannerInetShownURL(NString* url) {
    const NRange query = url->rangeOfString(NSTR("?"));
    if (query.location == NNotFound) return NRef<NString>(url);
    NRef<NMutableString> shown =
        NMutableString::stringWithString(url->substringToIndex(query.location).get());
    shown->appendFormat(NSTR("?%s"), kNLogRedacted);
    return shown;
}

}  // namespace

// ---- construction ----

NRef<QDNetScannerInet> QDNetScannerInet::scannerWithOwner(MQDNetScannerInetOwner* owner,
                                                          QDGSConnection* connection) {
    NRef<QDGSConnection> session(connection);
    if (!session) session = QDGSConnection::sharedConnection();
    if (!session) return nullptr;
    return nnew<QDNetScannerInet>(owner, session.get());
}

QDNetScannerInet::QDNetScannerInet(MQDNetScannerInetOwner* owner, QDGSConnection* connection)
    : owner_(owner), connection_(connection), requestQueue_(NMutableArray::array()) {
    clock_ = [] { return NDate::timeIntervalSinceReferenceDate(); };
    connection_->stateObservers().addMethod(this, &QDNetScannerInet::connectionStateChanged);
    lastConnectionState_ = connection_->connectionState();
    updateTimestamp_ = clock_();
}

QDNetScannerInet::~QDNetScannerInet() {
    connection_->stateObservers().removeSelectorsForTarget(this);
    // Messages in flight are left to finish on their own, but none may call back into this object.
    if (updateMessage_) forgetMessage(updateMessage_.get());
    for (uint64_t i = 0; i < requestQueue_->count(); ++i)
        forgetMessage(ncast<QDGSMessage>(requestQueue_->objectAtIndexNoRetain(i)));
}

void* QDNetScannerInet::cast(const char* token) {
    N_CAST_AS(QDNetScannerInet)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDChatDelegate)
    return nullptr;
}

void QDNetScannerInet::forgetMessage(QDGSMessage* message) {
    if (!message) return;
    message->finishListeners().removeSelectorsForTarget(this);
    message->failureListeners().removeSelectorsForTarget(this);
    message->timeoutListeners().removeSelectorsForTarget(this);
}

// ---- life ----

void QDNetScannerInet::start() {
    if (started_) return;
    started_ = true;
    requestMachineList();
}

void QDNetScannerInet::stop() {
    started_ = false;
    cancelRequests();
}

bool QDNetScannerInet::isLoggedIn() {
    return connection_->isConnected() && connection_->loginState() == kQDGSLoggedIn;
}

bool QDNetScannerInet::isConnected() {
    return connection_->isConnected();
}

bool QDNetScannerInet::isHubActive() {
    NRef<NNumber> active = netScannerInetValue<NNumber>(connection_->hubInfo().get(), "is_active");
    return active && active->boolValue();
}

NRef<NString> QDNetScannerInet::hubActivationURL() {
    return netScannerInetValue<NString>(connection_->hubInfo().get(), "activation_url");
}

int32_t QDNetScannerInet::sendChatMessage(NDictionary* message) {
    if (!message) return -1;
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    parameters->setObjectForKey(NSTR("send"), NSTR("action"));
    parameters->addEntriesFromDictionary(message);
    NRef<QDGSMessage> request = connection_->chatServiceMessage(NSTR("chat"), parameters.get());
    if (!request) {
        nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "chat service unavailable, message not sent");
        return kQDNetScannerInetChatUnavailable;
    }
    request->finishListeners().addMethod(this, &QDNetScannerInet::didReceiveChatReply);
    request->failureListeners().addMethod(this, &QDNetScannerInet::didFailChatRequest);
    enqueueMessage(request.get());
    return 0;
}

// ---- the request queue ----

NRef<QDGSMessage> QDNetScannerInet::newQueuedMessage(
    const char* name, NDictionary* parameters,
    void (QDNetScannerInet::*replyHandler)(NRef<QDGSMessage>, NRef<NDictionary>)) {
    NRef<QDGSMessage> message =
        connection_->newMessage(NString::stringWithUTF8String(name).get(), parameters, false);
    message->finishListeners().addMethod(this, replyHandler);
    message->failureListeners().addMethod(this, &QDNetScannerInet::didFailRequest);
    return message;
}

void QDNetScannerInet::enqueueMessage(QDGSMessage* message) {
    requestQueue_->addObject(message);
    sendQueueHead();
}

void QDNetScannerInet::sendQueueHead() {
    if (requestQueue_->count() == 0) return;
    NRef<QDGSMessage> head = ncast<QDGSMessage>(requestQueue_->objectAtIndex(0));
    if (head && !head->isSent()) head->send();
}

void QDNetScannerInet::finishMessage(QDGSMessage* message) {
    for (uint64_t i = 0; i < requestQueue_->count(); ++i) {
        if (requestQueue_->objectAtIndexNoRetain(i) == message) {
            requestQueue_->removeObjectAtIndex(i);
            break;
        }
    }
    sendQueueHead();
}

uint64_t QDNetScannerInet::queuedRequestCount() const {
    return requestQueue_->count();
}

void QDNetScannerInet::cancelRequests() {
    if (NRef<QDGSMessage> update = std::move(updateMessage_)) {
        forgetMessage(update.get());
        update->cancel();
    }
    NRef<NMutableArray> queue = std::move(requestQueue_);
    requestQueue_ = NMutableArray::array();
    for (uint64_t i = 0; queue && i < queue->count(); ++i) {
        QDGSMessage* message = ncast<QDGSMessage>(queue->objectAtIndexNoRetain(i));
        forgetMessage(message);
        if (message) message->cancel();
    }
    machines_ = nullptr;
}

void QDNetScannerInet::didFailRequest(NRef<QDGSMessage> message, int32_t status) {
    finishMessage(message.get());
    NRef<NString> name = message->name();
    nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "request %N failed %d", name.get(), status);
    if (name && name->isEqual(NSTR("removemachine")))
        nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "remove machine failed");
    else if (name && name->isEqual(NSTR("/updateusergroup")))
        nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "update user  groups failed %d", status);
    else if (name && name->isEqual(NSTR("/updatemachine")))
        nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "update machine failed");
    // Without any answer the way to the gateway is lost: the session hears of it as it would without
    // this handler, and its state change cancels the rest of the queue.
    if (!message->response()) connection_->notifyDisconnect(QDGSMessage::disconnectKindForCode(status));
}

// ---- the machine list ----

void QDNetScannerInet::handOnEmptyList() {
    NRef<QDNetScannerInet> self(this);
    machineListHandlers_.perform(self, false, NRef<NArray>(NArray::array()));
}

void QDNetScannerInet::handOnList() {
    NRef<QDNetScannerInet> self(this);
    machineListHandlers_.perform(self, true, NRef<NArray>(machines_ ? machines_.get() : nullptr));
}

void QDNetScannerInet::requestMachineList() {
    cancelRequests();
    if (!started_) return;
    if (!isLoggedIn()) {
        handOnEmptyList();
        return;
    }
    if (owner_) owner_->saveCloudAccountTokens();
    handOnEmptyList();
    // A handler may have stopped the scanner.
    if (!started_) return;
    nlog(kNetScannerInetTag, nullptr, kNLogLevelDebug, "requesting machine list");
    NRef<QDGSMessage> message =
        newQueuedMessage("machinelist", nullptr, &QDNetScannerInet::didReceiveMachineList);
    message->failureListeners().removeSelectorsForTarget(this);
    message->failureListeners().addMethod(this, &QDNetScannerInet::didFailMachineList);
    enqueueMessage(message.get());
}

void QDNetScannerInet::dropSession(QDGSMessage* message, int32_t status) {
    // No answer at all: the way is lost; an answer with a failure status: the gateway's error.
    connection_->notifyDisconnect(message->response() ? kQDGSReconnectServerError
                                                      : QDGSMessage::disconnectKindForCode(status));
}

void QDNetScannerInet::didFailMachineList(NRef<QDGSMessage> message, int32_t status) {
    finishMessage(message.get());
    nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "bad machine list, status %d", status);
    dropSession(message.get(), status);
}

void QDNetScannerInet::didReceiveMachineList(NRef<QDGSMessage> message, NRef<NDictionary> reply) {
    finishMessage(message.get());
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "didReceiveMachineList");
    NRef<NArray> machines = netScannerInetValue<NArray>(reply.get(), "machines");
    NRef<NArray> groups = netScannerInetValue<NArray>(reply.get(), "groups");
    if (groups) {
        if (NRef<NNumber> remote = netScannerInetValue<NNumber>(reply.get(), "lastGroupsUpdate")) {
            nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "group update ts remote %lld local %lld",
                 (long long)remote->longLongValue(), (long long)lastGroupsUpdate_);
            lastGroupsUpdate_ = remote->longLongValue();
        }
        groupsHandlers_.perform(groups, lastGroupsUpdate_);
    }
    NRef<NMutableArray> list = NMutableArray::array();
    for (uint64_t i = 0; machines && i < machines->count(); ++i) {
        NDictionary* machine = ncast<NDictionary>(machines->objectAtIndexNoRetain(i));
        if (!machine) continue;
        NRef<NString> update;
        if (NRef<QDServerInfo> info = serverInfoForMachine(machine, &update)) list->addObject(info.get());
    }
    machines_ = list;
    handOnList();
    stateObservers_.perform();
    // A handler may have stopped the scanner or the session may have changed meanwhile.
    if (!started_ || !machines_) return;
    sendMachineListUpdate(true);
}

void QDNetScannerInet::sendMachineListUpdate(bool renewTimestamp) {
    if (renewTimestamp) updateTimestamp_ = clock_();
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    parameters->setObjectForKey(NNumber::numberWithDouble(updateTimestamp_).get(), NSTR("ts"));
    parameters->setObjectForKey(NNumber::numberWithInt(kQDNetScannerInetUpdateVersion).get(), NSTR("v"));
    if (updateMessage_) forgetMessage(updateMessage_.get());
    updateMessage_ = connection_->newMessage(NSTR("machinelistupdate"), parameters.get(), true);
    updateMessage_->setTimeout(longPollTimeout_);
    updateMessage_->finishListeners().addMethod(this, &QDNetScannerInet::didReceiveMachineListUpdate);
    updateMessage_->timeoutListeners().addMethod(this, &QDNetScannerInet::didTimeoutMachineListUpdate);
    updateMessage_->failureListeners().addMethod(this, &QDNetScannerInet::didFailMachineListUpdate);
    updateMessage_->send();
}

void QDNetScannerInet::didTimeoutMachineListUpdate(NRef<QDGSMessage> message) {
    if (message.get() != updateMessage_.get()) return;
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "didTimeoutMachineListUpdate");
    sendMachineListUpdate(false);
}

void QDNetScannerInet::didFailMachineListUpdate(NRef<QDGSMessage> message, int32_t status) {
    if (message.get() != updateMessage_.get()) return;
    if (status == NResultTimeout.code()) {
        didTimeoutMachineListUpdate(message);
        return;
    }
    nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "bad machine list update, status %d", status);
    dropSession(message.get(), status);
}

void QDNetScannerInet::didReceiveMachineListUpdate(NRef<QDGSMessage> message, NRef<NDictionary> reply) {
    if (message && message.get() != updateMessage_.get()) return;
    NRef<NString> type = netScannerInetValue<NString>(reply.get(), "msgtype");
    if (!type) {
        nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "no msgtype in ml update");
    } else if (type->isEqual(NSTR("machinelistupdate"))) {
        nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "got machinelistupdate");
        NRef<NObject> groupsValue = reply->objectForKey(NSTR("groups"));
        nlogObject(kNetScannerInetTag, nullptr, kNLogLevelDebug, groupsValue.get());
        if (NRef<NArray> groups = ncast<NArray>(groupsValue)) {
            if (NRef<NNumber> remote = netScannerInetValue<NNumber>(reply.get(), "lastGroupsUpdate")) {
                nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "group update2 ts %lld %lld",
                     (long long)remote->longLongValue(), (long long)lastGroupsUpdate_);
                if (remote->longLongValue() != lastGroupsUpdate_) {
                    lastGroupsUpdate_ = remote->longLongValue();
                    groupsHandlers_.perform(groups, lastGroupsUpdate_);
                }
            }
        }
        if (NRef<NArray> changes = netScannerInetValue<NArray>(reply.get(), "machines")) {
            nlogObject(kNetScannerInetTag, nullptr, kNLogLevelDebug, changes.get());
            if (!machines_) machines_ = NMutableArray::array();
            if (applyMachineListUpdate(changes.get(), machines_.get())) handOnList();
        } else {
            nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "wrong machinelistupdate");
        }
    } else if (type->isEqual(NSTR("timeout"))) {
        // Nothing changed while the request was open.
    } else if (type->isEqual(NSTR("chat"))) {
        chatMessageHandlers_.perform(reply);
    } else if (type->isEqual(NSTR("badges_update"))) {
        if (NRef<NDictionary> counters = netScannerInetValue<NDictionary>(reply.get(), "counters")) {
            NRef<NMutableDictionary> query = NMutableDictionary::dictionary();
            query->setObjectForKey(NSTR("set-unread-counts"), NSTR("query"));
            query->setObjectForKey(counters.get(), NSTR("counts"));
            NRef<NMutableDictionary> badges = NMutableDictionary::dictionary();
            badges->setObjectForKey(NSTR("iq"), NSTR("tag"));
            badges->setObjectForKey(NArray::arrayWithObject(query.get()).get(), NSTR("content"));
            chatMessageHandlers_.perform(NRef<NDictionary>(badges.get()));
        }
    } else {
        nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "unknown message '%N' in ml update", type.get());
    }
    // A handler may have stopped the scanner, or a state change cancelled the poll.
    if (!started_ || !updateMessage_ || (message && message.get() != updateMessage_.get())) return;
    sendMachineListUpdate(true);
}

bool QDNetScannerInet::applyMachineListUpdate(NArray* changes, NMutableArray* machines) {
    if (!changes || !machines) return false;
    bool changed = false;
    for (uint64_t i = 0; i < changes->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(changes->objectAtIndexNoRetain(i));
        if (!entry) continue;
        NRef<NString> update;
        NRef<QDServerInfo> info = serverInfoForMachine(entry, &update);
        if (!info || !update) continue;
        changed = true;
        NRef<NString> uid = info->cloudMachineUID();
        const uint64_t index = indexOfMachineWithUID(machines, uid.get());
        if (update->isEqual(NSTR("add"))) {
            nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "machineadd %N", uid.get());
            // A machine listed already is replaced: the list never holds one uid twice.
            if (index == NNotFound)
                machines->addObject(info.get());
            else
                machines->replaceObjectAtIndexWithObject(index, info.get());
        } else if (update->isEqual(NSTR("remove"))) {
            nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "machineremove %N", uid.get());
            if (index != NNotFound) machines->removeObjectAtIndex(index);
        } else if (update->isEqual(NSTR("update"))) {
            nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "machineupdate %N", uid.get());
            if (index != NNotFound) machines->replaceObjectAtIndexWithObject(index, info.get());
        }
    }
    return changed;
}

uint64_t QDNetScannerInet::indexOfMachineWithUID(NArray* machines, NString* uid) {
    for (uint64_t i = 0; machines && i < machines->count(); ++i) {
        QDServerInfo* info = ncast<QDServerInfo>(machines->objectAtIndexNoRetain(i));
        if (!info) continue;
        NRef<NString> other = info->cloudMachineUID();
        if (nisEqualObjectsOrBothNull(other.get(), uid)) return i;
    }
    return NNotFound;
}

NRef<NString> QDNetScannerInet::plainTextName(NString* name) {
    if (!name) return nullptr;
    const uint64_t length = name->length();
    bool clean = true;
    for (uint64_t i = 0; i < length && clean; ++i) {
        const char16_t c = name->characterAtIndex(i);
        clean = !(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029);
    }
    if (clean) return NRef<NString>(name);
    std::u16string units(length, u' ');
    for (uint64_t i = 0; i < length; ++i) {
        const char16_t c = name->characterAtIndex(i);
        if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)) units[i] = c;
    }
    return NString::stringWithCharacters(units.data(), units.size());
}

NRef<QDServerInfo> QDNetScannerInet::serverInfoForMachine(NDictionary* machine, NRef<NString>* update) {
    if (update) *update = nullptr;
    if (!machine) return nullptr;
    if (const char* bad = netScannerInetMalformedKey(machine)) {
        nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn,
             "skipping machine entry: '%s' missing or of the wrong type", bad);
        return nullptr;
    }
    if (update) *update = netScannerInetValue<NString>(machine, "update");
    NRef<NString> name = plainTextName(netScannerInetValue<NString>(machine, "name").get());
    NRef<NString> uid = netScannerInetValue<NString>(machine, "machineuid");
    NRef<NString> host = uid->stringByAppendingString(kQDCloudDomainSuffix);
    NRef<QDServerInfo> info = QDServerInfo::initWithName(name.get(), host.get());
    NRef<NArray> groups = netScannerInetValue<NArray>(machine, "groups");
    if (groups && groups->count() > 0) info->setGroups(groups.get());
    NRef<NNumber> online = netScannerInetValue<NNumber>(machine, "is_online");
    info->setOnline(online && online->boolValue());
    NRef<NString> family = netScannerInetOSFamily(netScannerInetValue<NString>(machine, "os").get());
    info->setOS(family.get());
    info->setOSName(netScannerInetValue<NString>(machine, "os_name").get());
    info->setOSVersion(netScannerInetValue<NString>(machine, "os_version").get());
    info->setOSEdition(netScannerInetValue<NString>(machine, "os_edition").get());
    if (NRef<NNumber> sessions = netScannerInetValue<NNumber>(machine, "session_count"))
        info->setSessionCount(sessions->longLongValue());
    info->setInfo(netScannerInetValue<NDictionary>(machine, "info").get());
    NRef<NArray> capabilities = netScannerInetValue<NArray>(machine, "capabilities");
    NRef<NMutableDictionary> chat = NMutableDictionary::dictionary();
    if (netScannerInetArrayHasString(capabilities.get(), NSTR("chat")))
        chat->setObjectForKey(NNumber::numberWithInt(1).get(), NSTR("chat"));
    info->setChatFromInfo(chat.get());
    info->setSystemFlagsFromInfo(netScannerInetValue<NDictionary>(machine, "permissions").get());
    netScannerInetAddServices(info.get(), netScannerInetValue<NArray>(machine, "services").get());
    return info;
}

// ---- gateway states ----

void QDNetScannerInet::connectionStateChanged(NRef<QDGSConnection> connection) {
    NRef<QDNetScannerInet> keep(this);
    const int32_t state = connection_->connectionState();
    NRef<NString> stateName = QDGSConnection::connectionStateName(state);
    NRef<NString> loginName = QDGSConnection::loginStateName(connection_->loginState());
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "GS conn state: %N, login state: %N.", stateName.get(),
         loginName.get());
    (void)connection;
    if (isLoggedIn()) {
        requestMachineList();
        stateObservers_.perform();
    } else if (!(state == kQDGSConnecting && lastConnectionState_ == kQDGSNoConnection)) {
        cancelRequests();
        handOnEmptyList();
        stateObservers_.perform();
    }
    lastConnectionState_ = state;
}

// ---- status ----

int32_t QDNetScannerInet::statusForStates(int32_t connectionState, int32_t loginState, bool hasMachineList) {
    switch (connectionState) {
        case kQDGSConnected:
            switch (loginState) {
                case kQDGSNoLogin:
                    return kQDNetScannerInetStatusNoLogin;
                case kQDGSWrongLogin:
                    return kQDNetScannerInetStatusWrongLogin;
                case kQDGSLoggedIn:
                    return hasMachineList ? kQDNetScannerInetStatusListed
                                          : kQDNetScannerInetStatusLoadingList;
                case kQDGSLoggingOut:
                    return kQDNetScannerInetStatusLoggingOut;
                case kQDGSHalfLogin:
                    return kQDNetScannerInetStatusConfirmRequired;
                default:
                    return kQDNetScannerInetStatusLoggingIn;
            }
        case kQDGSConnecting:
            return loginState == kQDGSLoggingIn ? kQDNetScannerInetStatusConnectingLoggingIn
                                                : kQDNetScannerInetStatusConnecting;
        case kQDGSUpgradeRequired:
            return kQDNetScannerInetStatusUpgradeRequired;
        case kQDGSServerError:
            return kQDNetScannerInetStatusServerError;
        case kQDGSSSLError:
            return kQDNetScannerInetStatusSSLError;
        case kQDGSProxyError:
            return kQDNetScannerInetStatusProxyError;
        default:
            return kQDNetScannerInetStatusWaitingForNetwork;
    }
}

int32_t QDNetScannerInet::connectionStatus() {
    return statusForStates(connection_->connectionState(), connection_->loginState(), machines_ != nullptr);
}

NRef<NString> QDNetScannerInet::statusText(int32_t code) {
    const char* text = nullptr;
    switch (code) {
        case kQDNetScannerInetStatusWrongLogin:
            text = "Wrong login";
            break;
        case kQDNetScannerInetStatusLoadingList:
        case kQDNetScannerInetStatusConnectingLoggingIn:
        case kQDNetScannerInetStatusConnecting:
            text = "Connecting...";
            break;
        case kQDNetScannerInetStatusLoggingOut:
            text = "Logging out...";
            break;
        case kQDNetScannerInetStatusUpgradeRequired:
            text = "Update required";
            break;
        case kQDNetScannerInetStatusServerError:
            text = "Server error";
            break;
        case kQDNetScannerInetStatusSSLError:
            text = "SSL error";
            break;
        case kQDNetScannerInetStatusProxyError:
            text = "Proxy error";
            break;
        case kQDNetScannerInetStatusWaitingForNetwork:
            text = "Waiting for network...";
            break;
        case kQDNetScannerInetStatusConfirmRequired:
            text = "Confirm required";
            break;
        default:
            return nullptr;
    }
    return nlocalize(text, "cloud account status");
}

bool QDNetScannerInet::isCloudUnreachable() {
    return connection_->connectionState() == kQDGSNoConnection && connection_->isWaitingForReconnect();
}

NRef<NString> QDNetScannerInet::currentStatusText() {
    const int32_t status = connectionStatus();
    if (status == kQDNetScannerInetStatusWaitingForNetwork && isCloudUnreachable())
        return nlocalize("Cannot reach the cloud", "cloud account status");
    return statusText(status);
}

bool QDNetScannerInet::isSignedInStatus(int32_t code) {
    return code == kQDNetScannerInetStatusLoadingList || code == kQDNetScannerInetStatusListed ||
           code == kQDNetScannerInetStatusConnectingLoggingIn ||
           code == kQDNetScannerInetStatusWaitingForNetwork;
}

NRef<NString> QDNetScannerInet::accountDisplayName() {
    NRef<NString> name = connection_->userName();
    if (name && name->length() > 0) return name;
    return connection_->email();
}

NRef<NData> QDNetScannerInet::accountImage() {
    return connection_->profileImage();
}

// ---- edits ----

void QDNetScannerInet::didRemoveMachines(NRef<QDGSMessage> message, NRef<NDictionary>) {
    finishMessage(message.get());
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "remove machine OK");
}

void QDNetScannerInet::didUpdateUserGroups(NRef<QDGSMessage> message, NRef<NDictionary>) {
    finishMessage(message.get());
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "update user groups OK");
}

void QDNetScannerInet::didUpdateMachine(NRef<QDGSMessage> message, NRef<NDictionary>) {
    finishMessage(message.get());
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "update machine OK");
}

void QDNetScannerInet::didReceiveChatReply(NRef<QDGSMessage> message, NRef<NDictionary> reply) {
    finishMessage(message.get());
    chatMessageHandlers_.perform(reply);
}

void QDNetScannerInet::didFailChatRequest(NRef<QDGSMessage> message, int32_t status) {
    finishMessage(message.get());
    // A failed chat request is the chat's to show (its messages are marked failed); the way to the
    // gateway is judged by the long poll and the session's own messages, so the session stays.
    nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "chat request failed %d", status);
    chatFailureHandlers_.perform(message->parameters(), status);
}

int32_t QDNetScannerInet::removeMachines(NArray* machineUIDs) {
    const bool loggedIn = isLoggedIn();
    for (uint64_t i = 0; machineUIDs && i < machineUIDs->count(); ++i) {
        NRef<NObject> uid = machineUIDs->objectAtIndex(i);
        NRef<NString> text = uid ? uid->description() : nullptr;
        nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo,
             loggedIn ? "scheduling removal of %N" : "scheduling removal of %N: : not logged in", text.get());
    }
    if (!loggedIn) return kQDNetScannerInetNotLoggedIn;
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (machineUIDs) parameters->setObjectForKey(machineUIDs, NSTR("machineuids"));
    enqueueMessage(
        newQueuedMessage("removemachine", parameters.get(), &QDNetScannerInet::didRemoveMachines).get());
    return 0;
}

int32_t QDNetScannerInet::updateUserGroups(NArray* groups) {
    if (!isLoggedIn()) {
        nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "scheduling user groups update: not logged in");
        return kQDNetScannerInetNotLoggedIn;
    }
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "scheduling user groups update");
    nlogObject(kNetScannerInetTag, nullptr, kNLogLevelDebug, groups);
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (groups) parameters->setObjectForKey(groups, NSTR("groups"));
    enqueueMessage(
        newQueuedMessage("/updateusergroup", parameters.get(), &QDNetScannerInet::didUpdateUserGroups).get());
    return 0;
}

int32_t QDNetScannerInet::updateMachine(NString* uid, NString* name, NArray* groups, NDictionary* info) {
    if (!isLoggedIn()) return kQDNetScannerInetNotLoggedIn;
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "scheduling machine update");
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (uid) parameters->setObjectForKey(uid, NSTR("uid"));
    if (name) parameters->setObjectForKey(name, NSTR("name"));
    if (groups) parameters->setObjectForKey(groups, NSTR("groups"));
    if (info) parameters->setObjectForKey(info, NSTR("info"));
    nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, "scheduling machine update %N", parameters.get());
    enqueueMessage(
        newQueuedMessage("/updatemachine", parameters.get(), &QDNetScannerInet::didUpdateMachine).get());
    return 0;
}

// ---- web pages ----

NRef<NString> QDNetScannerInet::pageURL(NString* base, NDictionary* parameters, const char* logFormat) {
    if (!base) return nullptr;
    // The query carries the session id: only to an address the session would trust with it.
    NRef<NURL> url = NURL::URLWithString(base);
    if (!url || !QDGSConnection::isAcceptableServerURL(url.get())) {
        nlog(kNetScannerInetTag, nullptr, kNLogLevelWarn, "refusing a web page address that is not https");
        return nullptr;
    }
    NRef<NMutableString> text = NMutableString::stringWithString(base);
    NRef<NMutableString> query = NURL::queryStringWithDictionary(parameters);
    text->appendString(NSTR("?"));
    text->appendString(query.get());
    if (logFormat) {
        NRef<NString> shown = netScannerInetShownURL(text.get());
        nlog(kNetScannerInetTag, nullptr, kNLogLevelInfo, logFormat, shown.get());
    }
    return text;
}

NRef<NString> QDNetScannerInet::startPageURL(NDictionary* extra) {
    NRef<NDictionary> hub = connection_->hubInfo();
    NRef<NString> base = netScannerInetValue<NString>(hub.get(), "startpage_url");
    if (!base) return nullptr;
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (NRef<NString> session = connection_->sessionId())
        parameters->setObjectForKey(session.get(), NSTR("sessionid"));
    if (extra) parameters->addEntriesFromDictionary(extra);
    return pageURL(base.get(), parameters.get(), nullptr);
}

NRef<NString> QDNetScannerInet::hubURL(NDictionary* extra) {
    NRef<NDictionary> hub = connection_->hubInfo();
    NRef<NString> base = netScannerInetValue<NString>(hub.get(), "hub_url");
    if (!base) return nullptr;
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (NRef<NString> session = connection_->sessionId())
        parameters->setObjectForKey(session.get(), NSTR("sessionid"));
    if (extra) parameters->addEntriesFromDictionary(extra);
    return pageURL(base.get(), parameters.get(), nullptr);
}

NRef<NString> QDNetScannerInet::authURL(NDictionary* extra) {
    NRef<NString> base = connection_->authInfo();
    if (!base) return nullptr;
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (NRef<NString> client = connection_->clientId())
        parameters->setObjectForKey(client.get(), NSTR("client_id"));
    if (NRef<NString> machine = connection_->machineUID())
        parameters->setObjectForKey(machine.get(), NSTR("machineuid"));
    parameters->setObjectForKey(NString::stringWithUTF8String(kQDNetScannerInetRedirectURI).get(),
                                NSTR("redirect_uri"));
    parameters->setObjectForKey(NSTR("token"), NSTR("response_type"));
    if (extra) parameters->addEntriesFromDictionary(extra);
    // The session's own id always wins over a caller's entry.
    NRef<NString> session = connection_->sessionId();
    parameters->setObjectForKeyOrRemove(session.get(), NSTR("sessionid"));
    return pageURL(base.get(), parameters.get(), "final auth url: %N.");
}

NRef<NString> QDNetScannerInet::controlsURL(NString* machineUID, NString* action, NDictionary* extra) {
    NRef<NDictionary> hub = connection_->hubInfo();
    NRef<NString> controls = netScannerInetValue<NString>(hub.get(), "controls_url");
    if (!controls) return nullptr;
    NRef<NMutableString> base = NMutableString::stringWithString(controls.get());
    if (action) base->appendString(action);
    base->appendString(NSTR("/"));
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (machineUID) parameters->setObjectForKey(machineUID, NSTR("machineuid"));
    if (NRef<NString> session = connection_->sessionId())
        parameters->setObjectForKey(session.get(), NSTR("sessionid"));
    if (extra) parameters->addEntriesFromDictionary(extra);
    return pageURL(base.get(), parameters.get(), "final action url: %N.");
}
