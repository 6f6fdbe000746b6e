// When the range workers end, without any packet leaving the machine: the echo sweep over an empty
// list and over a record still waiting for its address, and the port prober waiting for live hosts.
#include <gtest/gtest.h>

#include "DiscoveryTestSupport.h"
#include "discovery/NNetScannerPort.h"
#include "discovery/posix/NNetScannerICMPPosix.h"
#include "support/Waiting.h"

namespace {

TEST(WorkerEnds, EchoSweepWaitsOnlyForPendingAddresses) {
    NRef<NNetScannerICMPPosix> sweep = nnew<NNetScannerICMPPosix>();
    if (!sweep->isAvailable()) GTEST_SKIP() << "no ICMP socket here (neither ping group nor raw sockets)";
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(sweep.get());
    sweep->setServers(NArray::array().get());
    sweep->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }));
    sweep->stop();

    // A listed host still being looked up holds the sweep; once its lookup failed, the sweep ends
    // without having sent anything.
    NRef<NNetScannerICMPPosix> second = nnew<NNetScannerICMPPosix>();
    NRef<RangeRecorder> waiting = nnew<RangeRecorder>();
    waiting->observe(second.get());
    NRef<NNetScannerServer> unresolved = NNetScannerServer::initWithString(text("printer.test").get());
    second->setServers(NArray::arrayWithObject(unresolved.get()).get());
    second->start();
    EXPECT_FALSE(
        waitUntil([&] { return waiting->finishes() > 0; }, 0.2));  // a short look only: it must not end
    unresolved->setAddressPending(false);
    ASSERT_TRUE(waitUntil([&] { return waiting->finishes() == 1; }));
    EXPECT_EQ(unresolved->echoCount(), 0u);
    second->stop();
}

TEST(WorkerEnds, PortProberWaitsForDiscoveryOfLiveHosts) {
    NRef<NNetScannerPort> prober = nnew<NNetScannerPort>(true);
    NRef<NNetScannerServer> silent = NNetScannerServer::initWithString(text("192.0.2.1").get());
    silent->addService(NNetScannerService::serviceWithKind(kNNetScannerServiceRDP, 3389, false, 0, 0).get());
    prober->setServers(NArray::arrayWithObject(silent.get()).get());
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(prober.get());
    prober->start();
    EXPECT_FALSE(waitUntil([&] { return recorder->finishes() > 0; }, 0.2));  // a short look only
    prober->setDiscoveryFinished();
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }));
    prober->stop();
    // The host never answered, so it was never probed.
    EXPECT_EQ(silent->serviceOfKind(kNNetScannerServiceRDP)->state(), NNetScannerProbeState::idle);
    EXPECT_EQ(prober->peakConnections(), 0);
}

}  // namespace
