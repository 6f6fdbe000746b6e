// Linking one scanner report of 1,000 discovered computers (two connections each) to a list of 5,000
// stored computers: the server list's `linkDiscoveredServers` (connection links and scanned server
// infos) against a plain hash join of the same records (std::unordered_map from address, type and
// port to the first stored record) in the same binary as the reference. The aim is at least half the
// reference's speed and a time far below the scanner's coalescing window. Figures: docs/servers.md.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/NStartup.h"
#include "net/NSocketAddress.h"
#include "servers/QDServerList.h"
#include "servers/ServersStartup.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr int kServerListLinkBenchStored = 5000;
constexpr int kServerListLinkBenchDiscovered = 1000;

std::string serverListLinkBenchAddress(int i) {
    return "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
           std::to_string(i & 255);
}

// Every fifth discovered computer is stored (found by its address); the rest are not.
int serverListLinkBenchDiscoveredIndex(int i) {
    return i % 5 == 0 ? i * 5 : kServerListLinkBenchStored + i;
}

NRef<NMutableArray> serverListLinkBenchInfos() {
    NRef<NMutableArray> infos = NMutableArray::array();
    for (int i = 0; i < kServerListLinkBenchDiscovered; ++i) {
        std::string address = serverListLinkBenchAddress(serverListLinkBenchDiscoveredIndex(i));
        NRef<NString> host = NString::stringWithUTF8String(("host" + std::to_string(i) + ".local").c_str());
        NRef<QDServerInfo> info = QDServerInfo::initWithName(host.get(), host.get());
        info->setAddresses(NSocketAddressPosix::addressWithUTF8String(address.c_str()).get());
        (void)info->addConnection(kQDConnectionTypeVNC, 5900);
        (void)info->addConnection(kQDConnectionTypeRDP, 3389);
        infos->addObject(info.get());
    }
    return infos;
}

void BM_LinkOurs(benchmark::State& state) {
    NRef<QDServerList> list = nnew<QDServerList>();
    for (int i = 0; i < kServerListLinkBenchStored; ++i) {
        NRef<NString> address = NString::stringWithUTF8String(serverListLinkBenchAddress(i).c_str());
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, address.get(), address.get(), nullptr);
        if (!settings) {
            state.SkipWithError("no settings class for VNC");
            return;
        }
        settings->setPort(5900);
        list->servers()->addObject(settings.get());
    }
    NRef<NMutableArray> infos = serverListLinkBenchInfos();
    for (auto _ : state) list->linkDiscoveredServers(infos.get());
    state.SetItemsProcessed(int64_t(state.iterations()) * kServerListLinkBenchDiscovered);
}

struct ServerListLinkBenchRecord {
    std::string address;
    std::string type;
    int64_t port;
    std::string uid;
};

void BM_LinkHashJoin(benchmark::State& state) {
    std::vector<ServerListLinkBenchRecord> stored;
    for (int i = 0; i < kServerListLinkBenchStored; ++i)
        stored.push_back(
            {serverListLinkBenchAddress(i), "connectionTypeVNC", 5900, "uid" + std::to_string(i)});
    std::vector<ServerListLinkBenchRecord> discovered;
    for (int i = 0; i < kServerListLinkBenchDiscovered; ++i) {
        std::string address = serverListLinkBenchAddress(serverListLinkBenchDiscoveredIndex(i));
        discovered.push_back({address, "connectionTypeVNC", 5900, std::string()});
        discovered.push_back({address, "connectionTypeRDP", 3389, std::string()});
    }
    for (auto _ : state) {
        std::unordered_map<std::string, size_t> index;
        index.reserve(stored.size());
        for (size_t i = 0; i < stored.size(); ++i)
            index.emplace(stored[i].address + '\0' + stored[i].type + '\0' + std::to_string(stored[i].port),
                          i);
        for (ServerListLinkBenchRecord& record : discovered) {
            auto found = index.find(record.address + '\0' + record.type + '\0' + std::to_string(record.port));
            record.uid = found == index.end() ? std::string() : stored[found->second].uid;
        }
        benchmark::DoNotOptimize(discovered.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kServerListLinkBenchDiscovered);
}

void serverListLinkBenchOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferServers);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    nstartup(&serverListLinkBenchOffer);
    benchmark::RegisterBenchmark("Link/ours/5000x1000", BM_LinkOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Link/hash_join/5000x1000", BM_LinkHashJoin)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
