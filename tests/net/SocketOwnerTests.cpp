// The user holding the other end of a loopback connection, read from the kernel's TCP tables: this
// process's own connections over IPv4 and IPv6 from both ends, a connection made by another account
// (nobody, through setpriv; skipped without root), and a peer that is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "net/NSocketOwner.h"
#include "net/NetTestSupport.h"
#include "peers/PeerProcess.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

constexpr uint32_t kNobody = 65534;

NResult ownerOfPeer(NSocket* socket, uint32_t* user) {
    NRef<NSocketEndpoint> local = socket->localEndpoint();
    NRef<NSocketEndpoint> remote = socket->remoteEndpoint();
    return nsocketPeerOwner(local.get(), remote.get(), user);
}

}  // namespace

class SocketOwner : public LoopbackFamilyTest {};

TEST_P(SocketOwner, BothEndsOfAnOwnConnectionAreThisUsers) {
    Listener listener = listenOnLoopback(family());
    ASSERT_TRUE(listener.socket);
    NRef<NSocket> client = NSocket::tcpSocket(family());
    if (client->connect(listener.endpoint.get(), 20.0) != NResultOK) GTEST_SKIP() << "no loopback here";
    NRef<NSocket> accepted = acceptWaiting(listener.socket.get());
    ASSERT_TRUE(accepted);
    for (NSocket* end : {accepted.get(), client.get()}) {
        uint32_t user = 0xffffffffu;
        EXPECT_EQ(ownerOfPeer(end, &user), NResultOK);
        EXPECT_EQ(user, geteuid());
    }
    // Once both ends have closed, the client's end waits out its close owned by no one.
    NRef<NSocketEndpoint> local = accepted->localEndpoint();
    NRef<NSocketEndpoint> remote = accepted->remoteEndpoint();
    client->close();
    accepted->close();
    uint32_t user = 0;
    EXPECT_TRUE(
        waitUntil([&] { return nsocketPeerOwner(local.get(), remote.get(), &user) == NResultNotFound; }));
    EXPECT_EQ(nsocketPeerOwner(nullptr, remote.get(), &user), NResultInvalidArguments);
}

INSTANTIATE_TEST_SUITE_P(Loopback, SocketOwner, kLoopbackFamilies, loopbackFamilyName);

TEST(SocketOwnerOtherUser, AConnectionOfAnotherAccountNamesThatAccount) {
    if (geteuid() != 0 || !haveTool("setpriv") || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs root (to act as nobody), setpriv and /usr/bin/python3";
    Listener listener = listenOnLoopback(kNSocketAddressFamilyIPv4);
    ASSERT_TRUE(listener.socket);
    // nobody connects and holds the connection until its input ends (the test's end).
    TempFolder folder("socket-owner");
    peers::PeerProcess other;
    ASSERT_TRUE(
        other.start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                     "import socket,sys\n"
                     "s=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
                     "sys.stdin.read()\n",
                     std::to_string(listener.endpoint->port())},
                    folder.file("other.log"), "/"));
    NRef<NSocket> accepted = acceptWaiting(listener.socket.get());
    ASSERT_TRUE(accepted) << other.log();
    uint32_t user = 0;
    EXPECT_EQ(ownerOfPeer(accepted.get(), &user), NResultOK);
    EXPECT_EQ(user, kNobody);
    other.stop();
}
