// The instance socket between a second start and the running instance: a real second process (this
// test program started again) runs the second start's check, and the running instance's server in
// this process receives exactly its arguments; another user is refused before a byte is read.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/QDInstanceChannel.h"
#include "app/QDQApplication.h"
#include "support/QtTestSupport.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

using Arguments = std::vector<std::string>;

constexpr char kInstanceChannelPeerArguments[] = "QUENDAL_TEST_PEER_ARGUMENTS";
constexpr char kInstanceChannelPeerAnswer[] = "QUENDAL_TEST_PEER_ANSWER";

// The received messages of a server.
struct InstanceChannelInbox {
    std::vector<QDHandOverMessage> messages;
    std::unique_ptr<QDInstanceServer> server = std::make_unique<QDInstanceServer>(
        [this](const QDHandOverMessage& message) { messages.push_back(message); });
};

// Starts this program again as a second start that hands `arguments` over; answers what its check
// decided ("handed" or "go on"), or an empty text when it failed.
std::string runSecondStart(const std::string& runtimeFolder, const std::string& workFolder,
                           const Arguments& arguments) {
    std::string argumentsFile = workFolder + "/peer-arguments";
    std::string answerFile = workFolder + "/peer-answer";
    std::string joined;
    for (const std::string& argument : arguments) joined += argument + std::string(1, '\0');
    EXPECT_TRUE(writeFile(argumentsFile, joined));
    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeFolder));
    environment.insert(QString::fromLatin1(kInstanceChannelPeerArguments),
                       QString::fromStdString(argumentsFile));
    environment.insert(QString::fromLatin1(kInstanceChannelPeerAnswer), QString::fromStdString(answerFile));
    peer.setProcessEnvironment(environment);
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("/proc/self/exe"),
               {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=InstanceChannelPeer.DISABLED_SecondStart")});
    EXPECT_TRUE(peer.waitForStarted(60000));
    // The running instance answers on this thread while the second start waits.
    EXPECT_TRUE(pumpUntil([&] { return peer.state() == QProcess::NotRunning; }, 120.0));
    EXPECT_EQ(peer.exitCode(), 0);
    return readFile(answerFile);
}

// The second start's side, run only in the process runSecondStart starts.
TEST(InstanceChannelPeer, DISABLED_SecondStart) {
    const char* argumentsFile = std::getenv(kInstanceChannelPeerArguments);
    const char* answerFile = std::getenv(kInstanceChannelPeerAnswer);
    ASSERT_TRUE(argumentsFile && answerFile);
    std::string joined = readFile(argumentsFile);
    Arguments arguments;
    size_t start = 0;
    for (size_t zero = joined.find('\0'); zero != std::string::npos; zero = joined.find('\0', start)) {
        arguments.push_back(joined.substr(start, zero - start));
        start = zero + 1;
    }
    bool goOn = QDQApplicationPosix::checkSingleInstance(qdInstanceSocketPathFromEnvironment(), arguments);
    ASSERT_TRUE(writeFile(answerFile, goOn ? "go on" : "handed"));
}

TEST(InstanceChannel, SecondStartHandsItsArgumentsOverExactly) {
    TempFolder runtime("runtime");
    TempFolder work("work");
    InstanceChannelInbox inbox;
    std::string path = qdInstanceSocketPath(runtime.path().c_str());
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(inbox.server->listen(path));
    inbox.server->setAcceptsMessages(true);

    const Arguments arguments = {"say \"hi\"",
                                 "back\\slash\\",
                                 " two  blanks ",
                                 "line\nfeed",
                                 "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
                                 "quendal://stored?byName=a%20b&fullscreen=1",
                                 ""};
    EXPECT_EQ(runSecondStart(runtime.path(), work.path(), arguments), "handed");
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].kind, kQDHandOverKindArguments);
    EXPECT_EQ(inbox.messages[0].arguments, arguments);

    // Without arguments the running instance is asked to come to the front.
    EXPECT_EQ(runSecondStart(runtime.path(), work.path(), {}), "handed");
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.messages[1].kind, kQDHandOverKindActivate);
    EXPECT_TRUE(inbox.messages[1].arguments.empty());
}

TEST(InstanceChannel, HandOversBeforeStartUpEndedAreDroppedAndNobodyListeningMeansGoOn) {
    TempFolder runtime("runtime");
    TempFolder work("work");
    EXPECT_EQ(runSecondStart(runtime.path(), work.path(), {"a"}), "go on");  // nobody listens yet

    InstanceChannelInbox inbox;
    ASSERT_TRUE(inbox.server->listen(qdInstanceSocketPath(runtime.path().c_str())));
    EXPECT_EQ(runSecondStart(runtime.path(), work.path(), {"a"}), "handed");
    EXPECT_TRUE(inbox.messages.empty());
}

TEST(InstanceChannel, AnotherUserIsRefusedWithoutEffect) {
    // Debian's python3: a per-user interpreter under root's home is out of the other user's reach.
    if (getuid() != 0 || !haveTool("setpriv") || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs root, setpriv and /usr/bin/python3";
    TempFolder runtime("runtime");
    // The test opens the folder and the socket to others so that the user check itself is what
    // refuses them; the program's own folder admits nobody else.
    ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
    InstanceChannelInbox inbox;
    std::string path = runtime.path() + "/quendal-instance";
    ASSERT_TRUE(inbox.server->listen(path, false));
    inbox.server->setAcceptsMessages(true);

    std::vector<uint8_t> message;
    ASSERT_TRUE(qdEncodeHandOver({"injected"}, &message));
    std::string hex;
    for (uint8_t byte : message) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    std::string script =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "try:\n"
        "    s.sendall(bytes.fromhex(sys.argv[2]))\n"
        "except OSError:\n"
        "    pass\n"
        "sys.stdout.write(s.recv(1).decode() or '-')\n";
    QProcess client;
    client.setWorkingDirectory(QStringLiteral("/"));
    client.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                  QString::fromStdString(script), QString::fromStdString(path), QString::fromStdString(hex)});
    ASSERT_TRUE(client.waitForStarted(60000));
    ASSERT_TRUE(pumpUntil([&] { return client.state() == QProcess::NotRunning; }, 120.0));
    EXPECT_EQ(client.readAllStandardOutput().toStdString(), std::string(1, char(kQDHandOverReplyRefused)));
    EXPECT_EQ(inbox.server->refusedPeers(), 1);
    EXPECT_TRUE(inbox.messages.empty());
}

TEST(InstanceChannel, MalformedMessageIsRefusedAndTheServerGoesOn) {
    TempFolder runtime("runtime");
    InstanceChannelInbox inbox;
    std::string path = qdInstanceSocketPath(runtime.path().c_str());
    ASSERT_TRUE(inbox.server->listen(path));
    inbox.server->setAcceptsMessages(true);
    QProcess client;
    client.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                        "s.sendall(b'QDHO\\x01\\x01\\x00\\x00\\x00\\x01\\x00\\x00\\x00\\x01\\xff')\n"
                        "sys.stdout.write(s.recv(1).decode())\n"),
         QString::fromStdString(path)});
    ASSERT_TRUE(client.waitForStarted(60000));
    ASSERT_TRUE(pumpUntil([&] { return client.state() == QProcess::NotRunning; }, 120.0));
    EXPECT_EQ(client.readAllStandardOutput().toStdString(), std::string(1, char(kQDHandOverReplyRefused)));
    EXPECT_EQ(inbox.server->malformedMessages(), 1);
    EXPECT_TRUE(inbox.messages.empty());
    EXPECT_TRUE(inbox.server->isListening());
}

// A server listening in a runtime folder of its own and taking messages, with a work folder for the
// second starts' files.
struct ServingInstance {
    TempFolder runtime{"runtime"};
    TempFolder work{"work"};
    InstanceChannelInbox inbox;
    std::string path = qdInstanceSocketPath(runtime.path().c_str());
    bool listen() {
        if (!inbox.server->listen(path)) return false;
        inbox.server->setAcceptsMessages(true);
        return true;
    }
};

// Connects to the socket and sends the first half of a message, then stops; -1 on failure.
int instanceChannelHalfSender(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    std::vector<uint8_t> message;
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        !qdEncodeHandOver({"quendal://stored?byName=half"}, &message) ||
        send(fd, message.data(), message.size() / 2, MSG_NOSIGNAL) != ssize_t(message.size() / 2)) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// True once the other end has closed the connection (whatever it said before).
bool instanceChannelClosedByServer(int fd) {
    char bytes[16];
    for (;;) {
        ssize_t got = recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT);
        if (got > 0) continue;
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// Clients that send half a message and then nothing: the running instance drops each once its
// message's deadline has passed, and meanwhile serves a whole hand-over as ever.
TEST(InstanceChannel, ClientsThatStopHalfwayAreDroppedAtTheirDeadline) {
    ServingInstance serving;
    ASSERT_TRUE(serving.listen());
    const std::string& path = serving.path;
    InstanceChannelInbox& inbox = serving.inbox;
    inbox.server->setMessageDeadline(1.0);
    std::vector<int> stuck;
    for (int i = 0; i < 8; ++i) {
        int fd = instanceChannelHalfSender(path);
        ASSERT_GE(fd, 0);
        stuck.push_back(fd);
    }
    // Taken, each with its deadline; then a second start while they hang (its own deadline is the
    // usual one).
    ASSERT_TRUE(pumpUntil(
        [&] { return inbox.server->waitingConnections() + inbox.server->abandonedMessages() == 8; }, 120.0));
    inbox.server->setMessageDeadline(60.0);
    EXPECT_EQ(runSecondStart(serving.runtime.path(), serving.work.path(), {"whole"}), "handed");
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].arguments, Arguments{"whole"});

    EXPECT_TRUE(pumpUntil(
        [&] {
            for (int fd : stuck)
                if (!instanceChannelClosedByServer(fd)) return false;
            return true;
        },
        120.0));
    EXPECT_EQ(inbox.server->abandonedMessages(), 8);
    EXPECT_EQ(inbox.messages.size(), 1u);
    EXPECT_TRUE(inbox.server->isListening());
    for (int fd : stuck) close(fd);
}

// A client that closes its end halfway is forgotten at once, not at its deadline, and answered
// nothing; the server goes on.
TEST(InstanceChannel, AClientThatLeavesHalfwayIsForgottenAtOnce) {
    ServingInstance serving;
    ASSERT_TRUE(serving.listen());
    InstanceChannelInbox& inbox = serving.inbox;
    inbox.server->setMessageDeadline(3600.0);
    int fd = instanceChannelHalfSender(serving.path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(pumpUntil([&] { return inbox.server->waitingConnections() == 1; }, 120.0));
    close(fd);
    EXPECT_TRUE(pumpUntil([&] { return inbox.server->waitingConnections() == 0; }, 120.0));
    EXPECT_EQ(inbox.server->abandonedMessages(), 0);
    EXPECT_EQ(inbox.server->malformedMessages(), 0);
    EXPECT_EQ(runSecondStart(serving.runtime.path(), serving.work.path(), {"after"}), "handed");
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].arguments, Arguments{"after"});
}

TEST(InstanceChannel, StaleSocketIsReplacedButALiveOneIsKept) {
    TempFolder runtime("runtime");
    std::string path = qdInstanceSocketPath(runtime.path().c_str());
    {
        InstanceChannelInbox first;
        ASSERT_TRUE(first.server->listen(path));
        InstanceChannelInbox second;
        EXPECT_FALSE(second.server->listen(path));  // the first still answers
        EXPECT_TRUE(first.server->isListening());
    }
    // A socket file nobody answers on, as a killed instance leaves it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
    InstanceChannelInbox third;
    EXPECT_TRUE(third.server->listen(path));
}

TEST(InstanceChannel, RuntimeFolderMustBeTheUsersAlone) {
    TempFolder runtime("runtime");
    EXPECT_FALSE(qdInstanceSocketPath(runtime.path().c_str()).empty());
    ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
    EXPECT_TRUE(qdInstanceSocketPath(runtime.path().c_str()).empty());
    EXPECT_TRUE(qdInstanceSocketPath((runtime.path() + "/missing").c_str()).empty());
    EXPECT_TRUE(qdInstanceSocketPath("").empty());
    EXPECT_TRUE(qdInstanceSocketPath(nullptr).empty());
}

}  // namespace
