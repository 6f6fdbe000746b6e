// A file-transfer-only QDP session with the real FILE channel client against the test server's
// FILE side over 127.0.0.1: the session runs once the client has the server's capabilities, hands
// the client out, and reports active transfers while a session job runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPFileClient.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

using Session = QDRemoteConnectionQDP;

// What the session and the transfer jobs told their owner ("file ready", "error -1", "result 0").
class FileOwner : public QDPSessionOwner {
    N_OBJECT(FileOwner)
public:
    static void onResult(FileOwner* self, NRef<MQDPFileJobWithResult>, int32_t status, NRef<NString>) {
        self->add("result " + std::to_string(status));
    }
};

class SessionFiles : public ::testing::Test {
protected:
    void TearDown() override {
        qdpEndSession(session.get());
        server.stopServing();
    }

    void startSession() {
        server.setChannelHandler(&files);
        server.serve();
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = sessionTestComputer(server.server().endpoint()->port(), true, true, "Wonderland-7");
        args->options = kQDConnectionOptionFileTransferOnly;
        session = NRef<Session>(ncast<Session>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
        ASSERT_TRUE(session);
        QDPSessionLimits limits;
        limits.readStep = 50000;
        session->setLimits(limits);
        NRef<NClassFactory> factory = NClassFactory::create();
        factory->registerImplementation(QDPFileClient::kClass, MQDPFileClient::kClass, &QDPFileClient::create,
                                        1);
        session->setChannelFactory(factory.get());
        session->callbacks().fileChannelReady.addFunction(owner.get(), &FileOwner::onFileReady);
        session->callbacks().error.addFunction(owner.get(), &FileOwner::onError);
        ASSERT_EQ(session->start().code(), NResultOK.code());
    }

    TempFolder remote{"qdpfile-session"};
    QDPTestFileChannel files{remote.path()};
    QDPTestControlServer server{[] {
        QDPTestControlServer::Config config;
        config.authTypes = {kQDPAuthSystemLogon};
        return config;
    }()};
    NRef<FileOwner> owner = nnew<FileOwner>();
    NRef<Session> session;
};

TEST_F(SessionFiles, FileTransferOnlySessionRunsItsFileClient) {
    startSession();
    ASSERT_TRUE(waitUntil([&] { return owner->saw("file ready") || session->hasFinished(); }));
    ASSERT_TRUE(owner->saw("file ready"));
    EXPECT_EQ(session->state(), Session::kStateRunning);
    NRef<MQDPFileClient> client = session->fileClient();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->separator(), '/');
    EXPECT_FALSE(session->hasActiveFileTransfers());

    // A receive session held by the server counts as an active transfer until it ends.
    ASSERT_TRUE(writeFile(remote.file("one.txt"), "one"));
    TempFolder local("qdpfile-session-local");
    files.holdReceiveAfter(1);
    NRef<NArray> paths = NArray::arrayWithObject(NSTR("/one.txt"));
    NRef<MQDPFileJobSession> receive = client->receiveSession(paths.get(), local.nfile("").get());
    receive->completionCallbacks.addFunction(owner.get(), &FileOwner::onResult);
    receive->start();
    EXPECT_TRUE(session->hasActiveFileTransfers());
    ASSERT_TRUE(waitUntil([&] { return files.receiveMessagesSent() == 1; }));
    EXPECT_TRUE(session->hasActiveFileTransfers());
    files.release();
    ASSERT_TRUE(waitUntil([&] { return owner->saw("result 0"); }));
    EXPECT_FALSE(session->hasActiveFileTransfers());
    EXPECT_EQ(readFile(local.file("one.txt")), "one");
    EXPECT_FALSE(owner->saw("error -1"));
}

TEST_F(SessionFiles, AMessageTheFileClientCannotReadEndsTheSession) {
    startSession();
    ASSERT_TRUE(waitUntil([&] { return owner->saw("file ready") || session->hasFinished(); }));
    ASSERT_TRUE(owner->saw("file ready"));
    files.sendUnknownMessage();
    ASSERT_TRUE(waitUntil([&] { return session->hasFinished(); }));
    EXPECT_TRUE(owner->saw("error -1"));
}

}  // namespace
