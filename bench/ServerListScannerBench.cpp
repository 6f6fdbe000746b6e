// The server-list scanners' merge: discovered host records converted into items and connection
// settings, then matched against the settings of the last list so each computer keeps its
// "serverUid" (QDNetScannerLocal::carryServerUids), beside the same conversion matched through a
// std::unordered_map built from the same stored settings. N records against 5 N stored computers,
// N from 1,000 to 10,000; the complexity fit over N is printed for both rows.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "discovery/DiscoveryStartup.h"
#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "discovery/QDNetScannerLocal.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"

namespace {

// Host i: 10.a.b.c, with a VNC service, and an RDP service on every third host.
NRef<NArray> benchRecords(int64_t count, int64_t stride) {
    NRef<NMutableArray> records = NMutableArray::array();
    for (int64_t n = 0; n < count; ++n) {
        int64_t i = n * stride;
        std::string address = "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) +
                              "." + std::to_string(i & 255);
        NRef<NNetScannerServer> record =
            NNetScannerServer::initWithString(NString::stringWithUTF8String(address.c_str()).get());
        record->addService(
            NNetScannerService::serviceWithKind(kNNetScannerServiceRFB, 5900, true, 3, 8).get());
        if (i % 3 == 0)
            record->addService(
                NNetScannerService::serviceWithKind(kNNetScannerServiceRDP, 3389, true, 0, 0).get());
        records->addObject(record.get());
    }
    return NRef<NArray>(records.get());
}

// The settings objects of the items, as the scanner makes them.
NRef<NMutableArray> benchSettings(NArray* items) {
    NRef<NMutableArray> made = NMutableArray::array();
    NFOREACH(QDServerInfo, item, items) {
        NRef<NMutableArray> connections = item->remoteControlConnections();
        bool several = connections->count() > 1;
        NFOREACH(QDServerInfoConnection, connection, connections) {
            NRef<RFBServerSettings> settings =
                RFBServerSettings::settingsWithServerInfo(item.get(), connection.get(), several, nullptr);
            if (settings) made->addObject(settings.get());
        }
    }
    return made;
}

// The stored side: 5 N computers, every fifth of which is among the N discovered.
struct BenchData {
    NRef<NArray> records;
    NRef<NArray> stored;
    explicit BenchData(int64_t count) : records(benchRecords(count, 5)) {
        NRef<NMutableArray> items = QDNetScanner::itemsWithRecords(benchRecords(count * 5, 1).get());
        NRef<NMutableArray> settings = benchSettings(items.get());
        NFOREACH(RFBServerSettings, s, settings)
        s->setServerUid(RFBServerSettings::generateServerUid().get());
        stored = NRef<NArray>(settings.get());
    }
};

std::string benchKey(RFBServerSettings* settings) {
    NRef<QDServerInfo> item = settings->scannedServerInfo();
    NRef<QDServerInfoConnection> connection = settings->scannedServerInfoConnection();
    return item->host()->stdString(NStringEncodingUTF8) + "|" +
           connection->connectionType()->stdString(NStringEncodingUTF8) + "|" +
           std::to_string(connection->port());
}

void convertAndMerge(benchmark::State& state) {
    BenchData data(state.range(0));
    for (auto _ : state) {
        NRef<NMutableArray> items = QDNetScanner::itemsWithRecords(data.records.get());
        NRef<NMutableArray> fresh = benchSettings(items.get());
        QDNetScannerLocal::carryServerUids(fresh.get(), data.stored.get());
        benchmark::DoNotOptimize(fresh.get());
    }
    state.SetComplexityN(state.range(0));
}

void convertAndHashJoin(benchmark::State& state) {
    BenchData data(state.range(0));
    for (auto _ : state) {
        NRef<NMutableArray> items = QDNetScanner::itemsWithRecords(data.records.get());
        NRef<NMutableArray> fresh = benchSettings(items.get());
        std::unordered_map<std::string, NRef<NString>> uids;
        uids.reserve(data.stored->count());
        NFOREACH(RFBServerSettings, s, data.stored) uids[benchKey(s.get())] = s->serverUid();
        NFOREACH(RFBServerSettings, s, fresh) {
            auto found = uids.find(benchKey(s.get()));
            if (found != uids.end()) s->setServerUid(found->second.get());
        }
        benchmark::DoNotOptimize(fresh.get());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(convertAndMerge)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(convertAndHashJoin)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferDiscovery);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
