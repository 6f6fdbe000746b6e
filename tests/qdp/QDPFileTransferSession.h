// A file-transfer-only QDP session to the test server: TCP, the stored test login, its FILE channel
// made by the file client. The owner hears when the channel is ready ("file ready") and of errors.
#pragma once

#include <cstdint>

#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPFileClient.h"
#include "settings/QDRemoteConnectionInitArgs.h"

// The session, started; null when it could not be made or started.
inline NRef<QDRemoteConnectionQDP> qdpStartFileTransferSession(int64_t port, QDPSessionOwner* owner) {
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = sessionTestComputer(port, true, true, "Wonderland-7");
    args->options = kQDConnectionOptionFileTransferOnly;
    NRef<QDRemoteConnectionQDP> session(
        ncast<QDRemoteConnectionQDP>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
    if (!session) return nullptr;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(QDPFileClient::kClass, MQDPFileClient::kClass, &QDPFileClient::create, 1);
    session->setChannelFactory(factory.get());
    session->callbacks().fileChannelReady.addFunction(owner, &QDPSessionOwner::onFileReady);
    session->callbacks().error.addFunction(owner, &QDPSessionOwner::onError);
    if (session->start().code() != NResultOK.code()) return nullptr;
    return session;
}
