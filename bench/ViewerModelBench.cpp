// The cost per call of the viewer's toolbar model and menus, on a real server connection over a
// small in-process session (a QDP computer with the combined desktop, the split view and two
// displays with their resolutions, the richest model there is):
// - BM_BuildActionsModel: one full toolbar and menu model;
// - BM_ModelChangeCheck: a model, then the toolbar's decision on it (equal to the current one, or
//   same item types and so updated in place);
// - BM_MenusRebuild: every selector menu and the "more" menu built anew, as after a change of item
//   types, and the old ones let go;
// - BM_MenusUpdateInPlace: the selector menus replaced from a new model, as after a state change.
// docs/viewer.md keeps the figures of the shipped build type.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/QDServerConnection.h"
#include "app/QDStartup.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/NClassFactory.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "gateway/QDGSConnection.h"
#include "keyboard/QDKeyMapper.h"
#include "renderer/QDGLRendererHolder.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDPSettings.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettingsKeys.h"
#include "viewer/qt/actions/QDViewerActionsModel.h"
#include "viewer/qt/actions/QDViewerModelNames.h"
#include "viewer/qt/actions/QDViewerToolbarMenus.h"
#include "viewer/qt/session/QDQtViewer.h"
#include "viewer/qt/session/ViewerStartup.h"

namespace {

NRef<NString> ns(const char* s) {
    return NString::stringWithUTF8String(s);
}

// A session that answers what the viewer reads and does nothing else.
class BenchSession final : public QDRemoteConnection, public MQDScreenLocking {
    N_OBJECT(BenchSession)
public:
    static NObject* create() { return new BenchSession(); }
    void* cast(const char* token) override {
        N_CAST_AS(BenchSession)
        if (void* p = QDRemoteConnection::cast(token)) return p;
        N_CAST_AS(MQDScreenLocking)
        return nullptr;
    }
    bool acceptsSettings(RFBServerSettings*) override { return true; }
    NResult start() override { return NResultOK; }
    void cancel() override {
        NLockGuard guard(lock());
        removeAllObservers();
    }
    bool isCancelled() override { return false; }
    void continueWithInit() override {}
    void pause() override {}
    NResult resume() override { return NResultOK; }
    NResult sendKeyCode(uint32_t, bool, uint16_t, uint16_t) override { return NResultOK; }
    NResult sendXKeysym(uint32_t, int32_t, QDKeysymAction) override { return NResultOK; }
    NResult sendPointerEvent(int32_t, int32_t, int32_t, bool) override { return NResultOK; }
    NResult sendScrollEvent(int32_t, int32_t, float, float, bool) override { return NResultOK; }
    NResult sendString(NString*, NString*, uint32_t) override { return NResultOK; }
    NResult applyLiveSettings(RFBServerSettings*) override { return NResultOK; }
    NRef<RFBServerSettings> serverSettings() override { return settings(); }
    NRef<NString> remoteDesktopName() override { return ns("desk"); }
    bool isInputBlocked() override { return false; }
    bool sendsKeysEncrypted() override { return false; }
    bool supportsGestures() override { return false; }
    bool isInputReady() override { return true; }
    bool hasActiveFileTransfers() override { return false; }
    void releaseAllModifiers() override {}
    bool lockScreenSupported() override { return true; }
    bool isLockStateKnown() override { return true; }
    NResult setScreenLocked(bool, NObject*) override { return NResultOK; }
    bool isScreenLocked() override { return false; }
};

class NoDelegate final : public NObject, public MQDServerConnectionDelegate {
    N_OBJECT(NoDelegate)
public:
    void* cast(const char* token) override {
        N_CAST_AS(NoDelegate)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDServerConnectionDelegate)
        return nullptr;
    }
    void connectionDidFail(QDServerConnection*, int32_t) override {}
    void connectionDidFinishInitialization(QDServerConnection*) override {}
    void connectionFetchingFramebuffer(QDServerConnection*, int32_t) override {}
    void connectionDidFetchFramebuffer(QDServerConnection*) override {}
    void connectionFileManagerReady(QDServerConnection*) override {}
    void connectionDidFocus(QDServerConnection*) override {}
    void connectionDidUnfocus(QDServerConnection*) override {}
    void viewerWindowDidClose(QDServerConnection*, NDictionary*) override {}
    void viewerDidFail(QDServerConnection*, int32_t) override {}
};

class NoRenderers final : public NObject, public QDGLRendererFactory {
    N_OBJECT(NoRenderers)
public:
    void* cast(const char* token) override {
        N_CAST_AS(NoRenderers)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDGLRendererFactory)
        return nullptr;
    }
    NRef<NObject> newRenderer() override { return NRef<NObject>(); }
};

NRef<NDictionary> displayEntry(uint32_t id, NArray* modes) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(NNumber::numberWithUnsignedInt(id).get(), ns("displayId").get());
    d->setLongLongForKey(1920, ns("width").get());
    d->setLongLongForKey(1080, ns("height").get());
    if (modes) d->setObjectForKey(modes, ns("modes").get());
    return NRef<NDictionary>(d.get());
}

NRef<NArray> modes() {
    NRef<NMutableArray> list = NMutableArray::array();
    const int64_t sizes[][2] = {{1024, 768}, {1280, 720}, {1920, 1080}, {2560, 1440}};
    int64_t id = 1;
    for (const auto& size : sizes) {
        NRef<NMutableDictionary> m = NMutableDictionary::dictionary();
        m->setLongLongForKey(id++, ns("modeId").get());
        m->setLongLongForKey(size[0], ns("physicalWidth").get());
        m->setLongLongForKey(size[1], ns("physicalHeight").get());
        m->setLongLongForKey(size[0], ns("logicalWidth").get());
        m->setLongLongForKey(size[1], ns("logicalHeight").get());
        m->setLongLongForKey(60, ns("refreshRate").get());
        list->addObject(m.get());
    }
    return NRef<NArray>(list.get());
}

// One viewer over one session, for the whole run.
struct Session {
    Session() {
        factory = NClassFactory::create();
        factory->registerImplementation(BenchSession::kClass, QDRemoteConnection::kClass,
                                        &BenchSession::create, 0);
        app = nnew<NAppSettingsGeneric>();
        mapper = nnew<QDKeyMapper>(app.get());
        holder = nnew<QDGLRendererHolder>(renderers.get());
        NRef<QDPSettings> settings = nnew<QDPSettings>();
        settings->setAddress(ns("127.0.0.1").get());
        (void)settings->setObjectForKey(kQDConnectionTypeQDP, kRFBKeyConnectionType);
        NRef<NMutableArray> list = NMutableArray::array();
        list->addObject(displayEntry(kQDPCombinedDisplayID, nullptr).get());
        list->addObject(displayEntry(kQDPSplitDisplayID, nullptr).get());
        list->addObject(displayEntry(1, modes().get()).get());
        list->addObject(displayEntry(2, modes().get()).get());
        settings->setDisplayList(list.get());
        connection = nnew<QDServerConnection>();
        connection->initWithDelegates(delegate.get(), nullptr, settings.get());
        QDServerConnection::Environment environment;
        environment.classFactory = factory;
        environment.appSettings = app;
        environment.keyMapper = mapper;
        environment.primaryScreenSize = [] { return NIntSize{1920, 1080}; };
        environment.availableScreenRect = [] { return NIntRect{{0, 0}, {1920, 1080}}; };
        environment.screenScaleFactor = [] { return 1.0; };
        environment.productName = [] { return ns("Quendal"); };
        NRef<QDGLRendererHolder> shared = holder;
        environment.makeRenderer = [shared] { return NRef<MQDPRenderer>(shared.get()); };
        connection->setEnvironment(environment);
        connection->establish(nullptr, false, false, false);
        viewer = nnew<QDQtViewer>();
        viewer->setAppSettings(app.get());
        viewer->setHookInstaller([] {});
        viewer->initWithConnection(connection.get());
        // The gateway and policy lookups of a computer that is not a cloud computer, without the
        // process's shared services.
        QDViewerModelEnvironment lookups;
        lookups.cloudServerWithUid = [](NString*) { return NRef<QDCloudSettings>(); };
        lookups.storedServerInfoWithUid = [](NString*) { return NRef<QDServerInfo>(); };
        lookups.gateway = [] { return NRef<QDGSConnection>(); };
        lookups.sessionRecordingAllowed = [] { return true; };
        QDViewerModelEnvironment::setCurrent(lookups);
    }
    ~Session() {
        viewer->cleanup();
        viewer = nullptr;
        connection->drop();
        QCoreApplication::processEvents();
        QDViewerModelEnvironment::resetCurrent();
    }
    NRef<NMutableDictionary> model() {
        return nnew<QDViewerActionsModel>()->buildActionsModel(viewer.get(), window.get());
    }

    NRef<NClassFactory> factory;
    NRef<NAppSettingsGeneric> app;
    NRef<QDKeyMapper> mapper;
    NRef<NoRenderers> renderers = nnew<NoRenderers>();
    NRef<QDGLRendererHolder> holder;
    NRef<NoDelegate> delegate = nnew<NoDelegate>();
    NRef<QDServerConnection> connection;
    NRef<QDQtViewer> viewer;
    NRef<NObject> window = NRef<NObject>(nnew<NObject>().get());
};

Session* gSession = nullptr;

class NoHost final : public MQDToolbarMenuHost {
public:
    void menuPerformAction(NString*, NObject*) override {}
    void menuHideToolbarUnlessPointerOver() override {}
    void menuUnselectControl(NString*) override {}
    bool menuControlFits(NString*) override { return false; }
};

void BM_BuildActionsModel(benchmark::State& state) {
    for (auto _ : state) {
        NRef<NMutableDictionary> model = gSession->model();
        benchmark::DoNotOptimize(model.get());
    }
}
BENCHMARK(BM_BuildActionsModel)->Unit(benchmark::kMicrosecond);

void BM_ModelChangeCheck(benchmark::State& state) {
    NRef<NMutableDictionary> current = gSession->model();
    NRef<NArray> types = QDViewerActionsModel::itemTypes(current.get());
    for (auto _ : state) {
        NRef<NMutableDictionary> next = gSession->model();
        bool equal = next->isEqual(current.get());
        bool inPlace = QDViewerActionsModel::sameItemTypes(next.get(), types.get());
        benchmark::DoNotOptimize(equal);
        benchmark::DoNotOptimize(inPlace);
    }
}
BENCHMARK(BM_ModelChangeCheck)->Unit(benchmark::kMicrosecond);

// The selector items of a model with their indexes.
std::vector<std::pair<int64_t, NRef<NDictionary>>> selectors(NDictionary* model) {
    std::vector<std::pair<int64_t, NRef<NDictionary>>> found;
    NRef<NArray> items = model->arrayForKey(NSTR("items"));
    for (uint64_t i = 0; i < items->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        NRef<NString> type = item->stringForKey(NSTR("type"));
        if (type && (type->isEqual(NSTR("displaySelector")) || type->isEqual(NSTR("otherSelector")) ||
                     type->isEqual(NSTR("scaleSelector"))))
            found.emplace_back(static_cast<int64_t>(i), NRef<NDictionary>(item));
    }
    return found;
}

void BM_MenusRebuild(benchmark::State& state) {
    NoHost host;
    QDViewerToolbarMenus menus(&host);
    NRef<NMutableDictionary> model = gSession->model();
    auto items = selectors(model.get());
    for (auto _ : state) {
        menus.teardown();
        menus.beginBuild();
        for (auto& item : items) menus.setSelectorMenu(item.first, item.second.get(), false);
        benchmark::DoNotOptimize(menus.prepareMoreMenu(model.get()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    menus.teardown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_MenusRebuild)->Unit(benchmark::kMicrosecond);

void BM_MenusUpdateInPlace(benchmark::State& state) {
    NoHost host;
    QDViewerToolbarMenus menus(&host);
    menus.beginBuild();
    NRef<NMutableDictionary> model = gSession->model();
    auto items = selectors(model.get());
    for (auto& item : items) menus.setSelectorMenu(item.first, item.second.get(), false);
    for (auto _ : state) {
        menus.clearMenuParams();
        for (auto& item : items) menus.replaceSelectorMenu(item.first, item.second.get(), false);
        menus.modelChanged();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    menus.teardown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_MenusUpdateInPlace)->Unit(benchmark::kMicrosecond);

void offerViewerModelBench(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferApp);
    catalog.include(nstartupOfferViewer);
}

}  // namespace

int main(int argc, char** argv) {
    nstartup(&offerViewerModelBench);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static char name[] = "bench_viewer_model";
    static int qtArgc = 1;
    static char* qtArgv[] = {name, nullptr};
    {
        QApplication application(qtArgc, qtArgv);
        QtEventFilter filter;
        application.installEventFilter(&filter);
        {
            Session session;
            gSession = &session;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            gSession = nullptr;
        }
        application.removeEventFilter(&filter);
    }
    nshutdown();
    return 0;
}
