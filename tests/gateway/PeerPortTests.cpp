// A peer started on a free port is the program that listens there: a port another program took
// between its choice and the peer's bind answers as well, and the fake gateway's tests once talked to
// another test's gateway that way. `portListenedOnBy` tells the two apart.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "peers/PeerProcess.h"
#include "support/TestFiles.h"

namespace {

TEST(PeerPort, AListenerIsTheStartedProgramsOnlyWhenItOrAChildOfItsHoldsIt) {
    TempFolder folder("peer-port");
    // A listener of this test process's own, standing for another program.
    const int own = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(own, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(own, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(own, 1));
    ASSERT_EQ(0, getsockname(own, reinterpret_cast<sockaddr*>(&address), &length));
    const int taken = ntohs(address.sin_port);

    // A program that listens through a child of its own (a shell running python3) on a port the
    // child chooses and names in a file; the child ends when its standard input (the peer's pipe,
    // closed by stop) does.
    peers::PeerProcess process;
    const std::string portFile = folder.file("port");
    const std::string listener =
        "import os, socket, sys\ns = socket.socket()\ns.bind(('127.0.0.1', 0))\ns.listen(1)\n"
        "open(sys.argv[1] + '.part', 'w').write(str(s.getsockname()[1]))\n"
        "os.rename(sys.argv[1] + '.part', sys.argv[1])\nsys.stdin.read()\n";
    ASSERT_TRUE(process.start({"sh", "-c", "/usr/bin/python3 -c \"$0\" \"$1\"; true", listener, portFile},
                              folder.file("log")));
    const std::string named = process.waitForFile(portFile, 30.0);
    ASSERT_FALSE(named.empty()) << process.log();
    const int port = std::stoi(named);
    ASSERT_TRUE(process.waitForPort(port)) << process.log();

    EXPECT_TRUE(peers::portListenedOnBy(process.pid(), port));
    EXPECT_FALSE(peers::portListenedOnBy(process.pid(), taken)) << "this process's listener";
    EXPECT_TRUE(peers::portListenedOnBy(getpid(), taken));
    process.stop();
    close(own);
}

}  // namespace
