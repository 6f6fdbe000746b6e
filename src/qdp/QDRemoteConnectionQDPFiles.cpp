// The session's file client: in a file-transfer-only session the FILE channel client is the only
// channel. It is made by the class factory under MQDPFileClient, started on the session's transport,
// and its readiness and failures reach the session thread like every channel's reports.
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPFileClient.h"

namespace {

constexpr char kQDRemoteConnectionQDPFilesTag[] = "RemoteConnQDP";

}  // namespace

NRef<MQDPFileClient> QDRemoteConnectionQDP::fileClient() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return fileClient_;
}

bool QDRemoteConnectionQDP::hasActiveFileTransfers() {
    NRef<MQDPFileClient> client = fileClient();
    return client && client->hasActiveJobs();
}

void QDRemoteConnectionQDP::noteFileActivity() {
    if (!fileClient_ || !fileClient_->hasActiveJobs()) return;
    lastActivity_ = clock_->now();
}

bool QDRemoteConnectionQDP::startFileClient() {
    if (factory_->implementationCount(MQDPFileClient::kClass) == 0) return false;
    NRef<MQDPFileClient> client = factory_->createObjectAs<MQDPFileClient>(MQDPFileClient::kClass);
    QDPClientModule* module = client ? ncast<QDPClientModule>(client.get()) : nullptr;
    if (!module) return false;
    client->readyCallbacks().addFunction(this, &QDRemoteConnectionQDP::onFileClientReady);
    module->errorCallbacks.addFunction(this, &QDRemoteConnectionQDP::onFileClientError);
    fileClient_ = client;
    NResult r = client->start(source_.get(), destination_.get());
    if (r.failed()) reportError(r);
    return true;
}

void QDRemoteConnectionQDP::stopFileClient() {
    NRef<MQDPFileClient> client = fileClient_;
    fileClient_ = nullptr;
    if (!client) return;
    nlog(kQDRemoteConnectionQDPFilesTag, this, kNLogLevelDebug, "stopping file client %p", client.get());
    nlog(kQDRemoteConnectionQDPFilesTag, this, kNLogLevelDebug, "file bytes sent %lld, received %lld",
         (long long)client->bytesSent(), (long long)client->bytesReceived());
    client->readyCallbacks().removeAll();
    QDPClientModule* module = ncast<QDPClientModule>(client.get());
    if (module) module->errorCallbacks.removeAll();
    client->stop();
}

// The file client reports on the transport's reader thread with its own lock held: the reports go to
// the session thread.
void QDRemoteConnectionQDP::onFileClientReady(QDRemoteConnectionQDP* self, NRef<MQDPFileClient> client) {
    NRef<QDRemoteConnectionQDP> keep(self);
    self->post([keep, client] { keep->handleFileClientReady(client.get()); });
}

void QDRemoteConnectionQDP::onFileClientError(QDRemoteConnectionQDP* self, QDPClientModule* module,
                                              int32_t code, NRef<NString> text) {
    NRef<QDRemoteConnectionQDP> keep(self);
    NRef<MQDPFileClient> client(module ? ncast<MQDPFileClient>(module) : nullptr);
    self->post([keep, client, code, text] { keep->handleFileClientFailure(client.get(), code, text.get()); });
}

void QDRemoteConnectionQDP::handleFileClientReady(MQDPFileClient* client) {
    if (!client || client != fileClient_.get() || state_ != kStateStarted) return;  // an earlier client
    nlog(kQDRemoteConnectionQDPFilesTag, this, kNLogLevelDebug, "fileDidStart");
    setState(kStateRunning);
    callbacks().fileChannelReady.perform(Ref(this));
}

void QDRemoteConnectionQDP::handleFileClientFailure(MQDPFileClient* client, int32_t code, NString* text) {
    if (!client || client != fileClient_.get()) return;  // an earlier client
    nlog(kQDRemoteConnectionQDPFilesTag, this, kNLogLevelDebug, "fileDidFail %d %s", code,
         text ? text->UTF8String() : "(null)");
    lastServerMessage_ = NRef<NString>(text);
    failCompletely(NResult(code));
}
