// Host records and the range-scanner base: construction from texts, the service merge rules, the
// copies handed out, the description, the record lookup by address, and the worker pattern's end
// (a stopped worker never reports its end).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DiscoveryTestSupport.h"
#include "discovery/NNetScannerIPRange.h"
#include "foundation/thread/NThread.h"
#include "support/Waiting.h"

namespace {

NRef<NNetScannerService> service(int32_t kind, uint64_t port, bool valid = false, uint32_t major = 0,
                                 uint32_t minor = 0) {
    return NNetScannerService::serviceWithKind(kind, port, valid, major, minor);
}

TEST(HostRecords, MadeFromTexts) {
    struct Case {
        const char* text;
        const char* name;     // null: none
        const char* address;  // null: none
        const char* displayName;
    };
    const Case cases[] = {
        {"10.0.0.7", nullptr, "10.0.0.7", "10.0.0.7"},
        {"fd00::5", nullptr, "fd00::5", "fd00::5"},
        {"printer.local.", "printer.local.", nullptr, "printer.local."},
        {" 10.0.0.7", " 10.0.0.7", nullptr, " 10.0.0.7"},  // not a numeric text: a name
        {"10.0.0.256", "10.0.0.256", nullptr, "10.0.0.256"},
    };
    for (const Case& c : cases) {
        NRef<NNetScannerServer> record = NNetScannerServer::initWithString(text(c.text).get());
        ASSERT_TRUE(record) << c.text;
        NRef<NString> name = record->name();
        EXPECT_EQ(name ? utf8(name.get()) : "", c.name ? c.name : "") << c.text;
        EXPECT_EQ(addressText(record.get()), c.address ? c.address : "") << c.text;
        EXPECT_EQ(utf8(record->displayName().get()), c.displayName) << c.text;
        EXPECT_EQ(record->serviceCount(), 0u);
        EXPECT_TRUE(record->addressPending());
    }
    EXPECT_FALSE(NNetScannerServer::initWithString(nullptr));
    EXPECT_FALSE(NNetScannerServer::initWithAddress(nullptr)->displayName());
}

TEST(HostRecords, MergeServiceRules) {
    struct Case {
        const char* name;
        NRef<NNetScannerService> existing;
        NRef<NNetScannerService> incoming;
        bool force;
        bool kept;          // the result
        uint64_t services;  // how many the record then holds
        bool incomingInside;
    };
    const Case cases[] = {
        {"RFB over a versionless RFB", service(0, 5900, true, 0, 0), service(0, 5900, true, 3, 8), false,
         true, 1, true},
        {"RFB over a read RFB", service(0, 5900, true, 3, 8), service(0, 5900, true, 3, 7), false, false, 1,
         false},
        {"RFB over a read RFB, forced", service(0, 5900, true, 3, 8), service(0, 5900, true, 3, 7), true,
         true, 1, true},
        {"SSH beside RFB on the same port", service(0, 22, true), service(1, 22, true), false, true, 2, true},
        {"RDP on another port", service(2, 3389, true), service(2, 3390, true), false, true, 2, true},
        {"RDP over RDP", service(2, 3389, true), service(2, 3389, true), false, false, 1, false},
    };
    for (const Case& c : cases) {
        NRef<NNetScannerServer> record = NNetScannerServer::initWithString(text("10.0.0.1").get());
        record->addService(c.existing.get());
        EXPECT_EQ(record->mergeService(c.incoming.get(), c.force), c.kept) << c.name;
        NRef<NArray> services = record->services();
        EXPECT_EQ(services->count(), c.services) << c.name;
        EXPECT_EQ(services->containsObject(c.incoming.get()), c.incomingInside) << c.name;
    }
}

TEST(HostRecords, AccessorsAndCopies) {
    NRef<NNetScannerServer> record = NNetScannerServer::initWithAddresses(
        NArray::arrayWithObjects(address("10.0.0.1"), address("10.0.0.2")).get());
    EXPECT_EQ(record->addresses()->count(), 2u);
    record->setAddress(address("10.0.0.9").get());
    EXPECT_EQ(record->addresses()->count(), 1u);
    EXPECT_EQ(addressText(record.get()), "10.0.0.9");

    // The arrays handed out are copies: they do not change when the record does.
    NRef<NArray> before = record->services();
    NRef<NArray> addressesBefore = record->addresses();
    NRef<NNetScannerService> first = service(0, 5900);
    NRef<NNetScannerService> second = service(1, 22);
    second->setInstanceName(text("Office Mac").get());
    record->addServices(NArray::arrayWithObjects(first, second).get());
    record->setAddresses(NArray::arrayWithObjects(address("10.0.0.3"), address("10.0.0.4")).get());
    EXPECT_EQ(before->count(), 0u);
    EXPECT_EQ(addressesBefore->count(), 1u);
    EXPECT_NE(record->services().get(), record->services().get());

    EXPECT_EQ(utf8(record->bonjourName().get()), "Office Mac");
    EXPECT_EQ(utf8(record->serviceOfKind(1)->instanceName().get()), "Office Mac");
    EXPECT_FALSE(record->serviceOfKindAndPort(1, 23));
    record->removeServiceOfKind(0);
    EXPECT_EQ(record->serviceCount(), 1u);
    record->removeService(second.get());
    EXPECT_EQ(record->serviceCount(), 0u);

    record->noteEchoSent();
    record->noteEchoSent();
    EXPECT_EQ(record->echoCount(), 2u);
    record->setMacAddress(NData::dataWithBytes("\x52\x54\x00\x01\x02\x03", 6).get());
    EXPECT_EQ(record->macAddress()->length(), 6u);
}

TEST(HostRecords, Description) {
    NRef<NNetScannerServer> named = NNetScannerServer::initWithString(text("pc").get());
    named->setAddress(address("10.0.0.7").get());
    NRef<NArray> addresses = named->addresses();
    EXPECT_EQ(utf8(named->description().get()),
              "NNetScannerServer pc[a " + utf8(addresses->description().get()) + "]");
    named->addService(service(0, 5900, true, 3, 8).get());
    EXPECT_EQ(utf8(named->description().get()), "NNetScannerServer pc[a " +
                                                    utf8(addresses->description().get()) +
                                                    "] SVC [NNetScannerServiceRFB 3.8  valid 1];");
    NRef<NNetScannerServer> bare = NNetScannerServer::initWithAddress(nullptr);
    bare->addService(service(2, 3389).get());
    EXPECT_EQ(utf8(bare->description().get()),
              "NNetScannerServer  SVC [NNetScannerService  proto 2 valid 0];");
}

// Writers on several threads and readers at once: every field goes through the record's lock (the
// thread sanitizer run of this test is what checks it).
TEST(HostRecords, SharedBetweenThreads) {
    NRef<NNetScannerServer> record = NNetScannerServer::initWithString(text("10.0.0.1").get());
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                record->setAlive();
                record->noteEchoSent();
                (void)record->mergeService(service(t, static_cast<uint64_t>(1000 + i)).get(), false);
                record->setNetbiosName(text("PC").get());
                (void)record->description();
                (void)record->services();
            }
        });
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(record->echoCount(), 600u);
    EXPECT_EQ(record->serviceCount(), 600u);
}

// A range scanner whose worker runs until it is stopped, or ends at once when told.
class TestRange : public NNetScannerIPRange {
public:
    void start() override { startWorker("TestRange"); }
    void stop() override {
        NLockGuard guard(lock_);
        stopThread(guard);
    }
    NRef<NNetScannerServer> lookUp(NSocketAddress* a) {
        NLockGuard guard(lock_);
        return serverForAddress(a);
    }
    std::atomic<bool> endAtOnce{false};
    std::atomic<bool> running{false};

protected:
    void runWorker() override {
        NLockGuard guard(lock_);
        running = true;
        while (!endAtOnce && !workerCancelled()) {
            guard.unlock();
            NThread::sleepForTimeInterval(0.001);
            guard.relock();
        }
        reportFinished(guard);
    }
};

TEST(RangeScanners, RecordLookupAndWorkerEnd) {
    NRef<TestRange> range = nnew<TestRange>();
    NRef<NNetScannerServer> a = NNetScannerServer::initWithString(text("10.0.0.5").get());
    NRef<NNetScannerServer> b = NNetScannerServer::initWithString(text("10.0.0.5").get());
    NRef<NNetScannerServer> named = NNetScannerServer::initWithString(text("host").get());
    range->setServers(NArray::arrayWithObjects(named, a, b).get());
    EXPECT_EQ(range->lookUp(address("10.0.0.5").get()).get(), a.get());
    EXPECT_FALSE(range->lookUp(address("10.0.0.6").get()));

    // Stopped: no end report.
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(range.get());
    range->start();
    ASSERT_TRUE(waitUntil([&] { return range->running.load(); }));
    range->stop();
    EXPECT_EQ(recorder->finishes(), 0);
    EXPECT_FALSE(range->hasWorker());

    // Run to its end: one report; a second start is possible once stop dropped the worker.
    range->endAtOnce = true;
    range->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }));
    range->start();  // the ended worker is still held: nothing happens
    range->stop();
    EXPECT_EQ(recorder->finishes(), 1);
}

}  // namespace
