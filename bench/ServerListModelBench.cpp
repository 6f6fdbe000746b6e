// The computer list's model over 10,000 stored computers (a server list on a storage folder of the
// bench's own, offscreen platform): a reset of the cells (the views reset; the fitted texts stay
// while the measures do not change), a change of the cell's width (every name and address fitted
// again), a reload from the scanner's view (unchanged computers keep their cells), a change of the
// sort order (the scanner's view sorts its items, the model reloads), and a type-ahead search whose
// only hit is the last computer's address. The aim for each is well under a frame (16 ms); the bench
// also prints the memory the cells take per computer and the time the set-up took to store the
// computers one by one. Figures: docs/performance.md.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/NStartup.h"
#include "foundation/containers/NSet.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "servers/ServersStartup.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "ui/serverlist/QDServerListModel.h"
#include "widgets/WidgetsStartup.h"

namespace {

// The number of computers; QUENDAL_BENCH_COMPUTERS sets another (a smaller list for profiling).
int serverListModelBenchComputers() {
    static const int count = [] {
        const char* text = std::getenv("QUENDAL_BENCH_COMPUTERS");
        const int value = text ? std::atoi(text) : 0;
        return value > 0 ? value : 10000;
    }();
    return count;
}

struct ServerListModelBenchWorld {
    std::string folder;
    NRef<QDServerList> list;
    NRef<QDServerListView> view;
    QDServerListModel* model = nullptr;
    double bytesPerComputer = 0;
    double storeSeconds = 0;  // storing the computers one by one
};

ServerListModelBenchWorld& serverListModelBenchWorld() {
    static ServerListModelBenchWorld world;
    return world;
}

// The resident set size of the process, in bytes.
double serverListModelBenchResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
    return 0;
}

bool serverListModelBenchSetUp() {
    ServerListModelBenchWorld& world = serverListModelBenchWorld();
    world.list = nnew<QDServerList>();
    QDServerList::Services services;
    services.deviceUID = NRef<NString>(NSTR("bench"));
    services.deviceUIDSoftware = NRef<NString>(NSTR("bench"));
    NRef<NString> folder = NString::stringWithUTF8String(world.folder.c_str());
    world.list->configureCloudWithServices(folder.get(), QDServerStorageNames::defaultNames().get(), nullptr,
                                           nullptr, nullptr, nullptr, nullptr, services);
    world.list->start();
    NRef<NMutableSet> changed = NMutableSet::set();
    const auto storing = std::chrono::steady_clock::now();
    for (int i = 0; i < serverListModelBenchComputers(); ++i) {
        // The names' order is not the addresses' (a sort by the other column moves every computer).
        NRef<NString> name = NString::stringWithCFormat("Workstation %05d of the third floor",
                                                        (i * 7919) % serverListModelBenchComputers());
        NRef<NString> address =
            NString::stringWithCFormat("10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        NRef<RFBServerSettings> computer = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, name.get(), address.get(), nullptr);
        if (!computer) return false;
        NResult status = NResultOK;
        NRef<NMutableSet> groups = world.list->saveServer(computer.get(), &status);
        if (status.failed()) return false;
        if (groups) changed->unionSet(groups.get());
    }
    world.storeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - storing).count();
    world.list->notifyCategoriesChanged(changed.get(), true);
    world.view = QDServerListView::initWithServerList(world.list.get());
    world.model = new QDServerListModel(world.view.get(), nullptr);
    const QFont font(QStringLiteral("DejaVu Sans"), 11);
    world.model->setFonts(font, font);
    world.model->setListNameInsets(60, 40);
    world.model->setCellSize(QSize(260, 48));
    world.model->setViewWidth(900);
    const double before = serverListModelBenchResident();
    world.model->selectScanner(world.list->allServersScanner().get());
    world.bytesPerComputer = (serverListModelBenchResident() - before) / serverListModelBenchComputers();
    return world.model->cellCount() == serverListModelBenchComputers();
}

void serverListModelBenchCounters(benchmark::State& state) {
    state.counters["computers"] = serverListModelBenchWorld().model->cellCount();
    state.counters["bytes_per_computer"] = serverListModelBenchWorld().bytesPerComputer;
    state.counters["store_seconds"] = serverListModelBenchWorld().storeSeconds;
}

void BM_ResetCells(benchmark::State& state) {
    QDServerListModel* model = serverListModelBenchWorld().model;
    for (auto _ : state) model->resetCells();
    serverListModelBenchCounters(state);
}

// A change of the cell's width: the model reloads and fits every name and address again.
void BM_ResizeCells(benchmark::State& state) {
    QDServerListModel* model = serverListModelBenchWorld().model;
    bool wider = false;
    for (auto _ : state) {
        wider = !wider;
        model->setCellSize(QSize(wider ? 261 : 260, 48));
    }
    model->setCellSize(QSize(260, 48));
    serverListModelBenchCounters(state);
}

void BM_ReloadCells(benchmark::State& state) {
    QDServerListModel* model = serverListModelBenchWorld().model;
    for (auto _ : state) model->updateModel();
    serverListModelBenchCounters(state);
}

void BM_SortAndReload(benchmark::State& state) {
    ServerListModelBenchWorld& world = serverListModelBenchWorld();
    bool descending = false;
    for (auto _ : state) {
        descending = !descending;
        world.view->setSortMode(0, descending);
        world.model->updateModel();
    }
    serverListModelBenchCounters(state);
}

// A click on another column's header each time: name, then address, then name again; every sort
// compares (the names through the locale's collation).
void BM_SortByAnotherColumn(benchmark::State& state) {
    ServerListModelBenchWorld& world = serverListModelBenchWorld();
    bool byName = false;
    for (auto _ : state) {
        byName = !byName;
        world.view->setSortMode(byName ? 0 : 1, false);
        world.model->updateModel();
    }
    world.view->setSortMode(0, false);
    world.model->updateModel();
    serverListModelBenchCounters(state);
}

void BM_TypeAhead(benchmark::State& state) {
    QDServerListModel* model = serverListModelBenchWorld().model;
    const int last = serverListModelBenchComputers() - 1;
    const QString text =
        QStringLiteral("10.%1.%2.%3").arg((last >> 16) & 255).arg((last >> 8) & 255).arg(last & 255);
    for (auto _ : state) {
        NRef<NString> found = model->findServerUidForText(text);
        if (!found) state.SkipWithError("no computer found");
        benchmark::DoNotOptimize(found.get());
    }
    serverListModelBenchCounters(state);
}

BENCHMARK(BM_ResetCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAndReload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByAnotherColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAhead)->Unit(benchmark::kMillisecond);

void serverListModelBenchOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferServers);
    catalog.include(nstartupOfferWidgets);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    nstartup(&serverListModelBenchOffer);
    char pattern[] = "/tmp/quendal-bench-serverlist-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    serverListModelBenchWorld().folder = pattern;
    int result = 0;
    if (!serverListModelBenchSetUp()) {
        std::fprintf(stderr, "could not store %d computers\n", serverListModelBenchComputers());
        result = 1;
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    ServerListModelBenchWorld& world = serverListModelBenchWorld();
    delete world.model;
    world.view = nullptr;
    if (world.list) world.list->stop();
    world.list = nullptr;
    nshutdown();
    std::string cleanup = std::string("rm -rf '") + pattern + "'";
    return std::system(cleanup.c_str()) == 0 ? result : 1;
}
