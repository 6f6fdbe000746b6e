// The renderer view: the order in which render contexts are tried and the one message when none can
// be made, the fall-back to Direct3D 9 on a machine without Direct3D 11, a device lost for more than a
// second reported by one error page (not one per frame), a window that cannot be seen drawing no frame
// and reporting no failure until it shows again, a missing image stopping the start, and drops
// of computers: the server list's payload read with its stream checked and its count capped.
#include <QDataStream>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include <filesystem>
#include "MultiViewerQtSupport.h"

#include "app/QDPlatformHelper.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "multiviewer/qt/QDMVAuthDialogController.h"
#include "multiviewer/qt/QDMVRendererView.h"
#include "multiviewer_scene/QDGLMultiViewerLayout.h"
#include "multiviewer_scene/QDGLMultiViewerRenderer.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLWindowsContext.h"
#include "ngl/d3d9/NGLDirectX9Context.h"
#include "peers/PeerProcess.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "platform/direct3d/qt/ND3D9System.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

namespace mvqt {
namespace {

using RenderViewTest = MultiViewerWindowTest;

constexpr char kDirectXMessage[] =
    "renderer error [Context creation failed. Quendal requires DirectX 9.0 or later. Install the latest "
    "DirectX 9 redistributable package.].";

// Presses the shown error page's Close button as soon as it shows; counts the pages.
class ErrorPageCloser {
public:
    explicit ErrorPageCloser(std::function<QDMVAuthDialogController*()> auth) : auth_(std::move(auth)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QDialog* page = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!page || !page->isVisible() || page == lastPage_) return;
            ++pages;
            if (onShown) onShown();
            lastPage_ = page;
            if (QDMVAuthDialogController* controller = auth_()) controller->cancelButton()->click();
        });
        timer_.start();
    }
    int pages = 0;
    std::function<void()> onShown;

private:
    std::function<QDMVAuthDialogController*()> auth_;
    QTimer timer_;
    QDialog* lastPage_ = nullptr;
};

QByteArray serversPayload(const QString& group, qint32 count, const QStringList& uids) {
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << group << count;
    for (const QString& uid : uids) stream << uid;
    return payload;
}

std::vector<std::string> strings(NArray* array) {
    std::vector<std::string> result;
    for (uint64_t i = 0; array && i < array->count(); ++i)
        result.push_back(ncast<NString>(array->objectAtIndexNoRetain(i))->UTF8String());
    return result;
}

TEST_F(RenderViewTest, EachContextModeTriesItsKindsInOrderAndReportsOnceWhenNoneWorks) {
    struct Case {
        int32_t mode;
        std::vector<std::pair<int32_t, bool>> tried;  // back end, software
    };
    const Case cases[] = {
        {0,
         {{kNGLBackendDirect3D11, false},
          {kNGLBackendDirect3D9, false},
          {kNGLBackendDirect3D11, true},
          {kNGLBackendDirect3D9, true},
          {kNGLBackendOpenGL, false}}},
        {1, {{kNGLBackendDirect3D11, false}, {kNGLBackendDirect3D11, true}}},
        {2, {{kNGLBackendDirect3D9, false}, {kNGLBackendDirect3D9, true}}},
        {3, {{kNGLBackendOpenGL, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<std::pair<int32_t, bool>> tried;
        QDMVRendererView::setContextMaker([&](int32_t backend, bool software, void*) {
            tried.emplace_back(backend, software);
            return NRef<NGLWindowsContext>();
        });
        LogCapture log;
        NRef<QDQtMultiViewer> owner = nnew<QDQtMultiViewer>();
        QWidget parent;
        auto* view = new QDMVRendererView(owner.get(), c.mode, &parent);
        NRef<NMutableDictionary> options = NMutableDictionary::dictionary();
        const std::pair<const char*, int> values[] = {
            {"initialItemsCount", 1}, {"multiViewerImageQuality", 1},  {"initWidth", 800},
            {"initHeight", 600},      {"multiViewerGridItemWidth", 0}, {"multiViewerSlideshowPeriod", 2}};
        for (const auto& [key, value] : values)
            options->setObjectForKey(NNumber::numberWithInt(value).get(),
                                     NString::stringWithUTF8String(key).get());
        view->setup(options.get());
        EXPECT_EQ(tried, c.tried);
        EXPECT_TRUE(owner->rendererFailed());
        EXPECT_FALSE(view->hasRenderTimer());
        EXPECT_FALSE(view->renderer());
        EXPECT_EQ(log.countLines(std::string("[MultiViewer     ] ") + kDirectXMessage), 1) << log.text();
        view->cleanup();
    }
}

TEST_F(RenderViewTest, WithoutDirect3D11TheGridDrawsThroughDirect3D9) {
    LogCapture log;
    nd3d11InjectCreationFailure(kNDXGIUnsupported);
    ASSERT_TRUE(open({}));
    nd3d11InjectCreationFailure(0);
    QDMVRendererView* view = windowController()->rendererView();
    EXPECT_EQ(view->contextKind(), kQDMVContextDX9Hardware);
    EXPECT_TRUE(ncast<NGLDirectX9Context>(view->context()));
    EXPECT_TRUE(view->renderer());
    EXPECT_TRUE(view->hasRenderTimer());
    const std::string text = log.text();
    size_t at = 0;
    for (const char* line : {"creating context #1.", "DX11 Hardware", "failed to create context [2].",
                             "creating context #3.", "DX9 Hardware"}) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << text;
        at = found + 1;
    }
}

// A device that stays lost: within the first second frames only wait; past it the failure is
// reported, once, although the frame timer keeps ticking under the modal error page.
// The frame timer ticks every 20 ms while anything changes, and rests while nothing does: at the next
// step of a spinner when one turns, else after 150 ms; a session's finished update (the render
// manager's frame request) and the user's input end the rest at once.
TEST_F(RenderViewTest, TheFrameTimerRestsWhileNothingChangesAndWakesForANewPicture) {
    ASSERT_TRUE(open({}));
    QDMVRendererView* view = windowController()->rendererView();
    ASSERT_TRUE(view->renderer());
    view->setItemsCount(2);
    // The timer's own ticks until it rests (the appearances of the window and the tiles end first).
    auto settle = [&] {
        (void)pumpUntil([&] { return view->renderInterval() != 20; });
        return view->renderInterval();
    };
    EXPECT_EQ(settle(), 150) << "nothing turns: the longest rest";
    // A tile waits for its picture: the timer comes at the spinner's next step.
    view->setItemProgressVisible(0, true);
    (void)pumpUntil([&] { return view->renderInterval() == 20; });  // the change is drawn
    const int toStep = settle();
    EXPECT_GE(toStep, 1);
    EXPECT_LE(toStep, int(1000 / kQDMVSpinnerStepsPerSecond) + 3);
    // A session's update asks the render manager for a frame: the timer is back at 20 ms.
    view->renderer()->renderManager()->requestFrame();
    ASSERT_TRUE(pumpUntil([&] { return view->renderInterval() == 20; }));
    settle();
    // So is the pointer over the grid.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 200), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    EXPECT_EQ(view->renderInterval(), 20);
}

TEST_F(RenderViewTest, ADeviceLostForMoreThanASecondGivesOneErrorPage) {
    double now = 1000.0;
    QDMVRendererView::setClock([&] { return now; });
    nd3d11InjectCreationFailure(kNDXGIUnsupported);
    ASSERT_TRUE(open({}));
    nd3d11InjectCreationFailure(0);
    QDQtMultiViewer* window = windowController();
    QDMVRendererView* view = window->rendererView();
    auto* context = ncast<NGLDirectX9Context>(view->context());
    ASSERT_TRUE(context && context->device());

    LogCapture log;
    nd3d9InjectDeviceLoss(context->device(), 1000000);
    view->renderer()->requestRedraw();
    view->renderFrame();
    ASSERT_TRUE(log.contains("[MVRendererView  ] device is lost.")) << log.text();
    now += 0.9;
    view->renderFrame();
    EXPECT_FALSE(window->rendererFailed());

    int framesUnderThePage = 0;
    ErrorPageCloser closer(
        [&] { return windowController() ? windowController()->authDialogController() : nullptr; });
    closer.onShown = [&] {
        // The frame timer's ticks while the page is up find the failure already reported.
        for (int i = 0; i < 5; ++i, ++framesUnderThePage) view->renderFrame();
        pumpFor(0.1);
    };
    now += 0.2;
    view->renderFrame();
    EXPECT_EQ(framesUnderThePage, 5);
    EXPECT_EQ(closer.pages, 1);
    EXPECT_EQ(log.countLines("[MultiViewer     ] renderer error [A DirectX internal error occurred.]."), 1)
        << log.text();
    EXPECT_TRUE(log.contains("[MVRendererView  ] device is lost for a second already, error."));
    ASSERT_TRUE(pumpUntil([&] { return host->removals == 1; }));
}

// A hidden window answers every present with "occluded": that is no failure (nothing is logged as one,
// no error page), the frames wait, and the window shows its whole grid again once it is back.
TEST_F(RenderViewTest, AHiddenWindowLogsNoSwapFailureAndIsDrawnAgainWhenItShows) {
    ASSERT_TRUE(open({}));
    QDQtMultiViewer* owner = windowController();
    QDMVRendererView* view = owner->rendererView();
    ASSERT_TRUE(view->renderer());
    view->setItemsCount(2);
    int presented = 0;
    view->framePresented = [&] { ++presented; };
    ASSERT_TRUE(pumpUntil([&] { return presented > 0; })) << "the shown window gets frames";

    LogCapture log;
    owner->window()->hide();
    // Each tick draws a change: one of them meets the hidden window.
    ASSERT_TRUE(pumpUntil([&] {
        view->setItemTitle(0, NSTR("hidden"));
        view->requestFrame(true);
        return log.contains("[MVRendererView  ] window content is not visible.");
    })) << log.text();
    const int whileHidden = presented;
    for (int i = 0; i < 3; ++i) view->requestFrame(true);
    EXPECT_EQ(presented, whileHidden) << "no frame reaches a hidden window";
    EXPECT_EQ(log.count("failed to swap buffers."), 0) << log.text();
    EXPECT_FALSE(owner->rendererFailed());

    owner->window()->show();
    EXPECT_TRUE(pumpUntil([&] { return presented > whileHidden; })) << log.text();
    EXPECT_EQ(log.count("failed to swap buffers."), 0) << log.text();
    EXPECT_FALSE(owner->rendererFailed());
}

TEST_F(RenderViewTest, AMissingImageStopsTheStartWithItsPath) {
    QDMVRendererView::setImageSource([](const char* path) -> NRef<NBitmap> {
        if (std::string(path) == "images/multiviewer/mv_shadow.png") return nullptr;
        NRef<NString> name = NString::stringWithUTF8String(path);
        return QDPlatformHelper::loadResourceBitmap(name.get());
    });
    LogCapture log;
    ErrorPageCloser closer(
        [&] { return windowController() ? windowController()->authDialogController() : nullptr; });
    EXPECT_FALSE(open({}));
    EXPECT_EQ(closer.pages, 1);
    EXPECT_TRUE(log.contains("[MVRendererView  ] image loading error: [images/multiviewer/mv_shadow.png]."))
        << log.text();
    EXPECT_TRUE(log.contains("[MultiViewer     ] renderer view failed 1/2, stopping activation."));
    EXPECT_TRUE(QDMultiViewerWindowsMenu::entries().empty());
    EXPECT_EQ(host->removals, 0);  // never activated: the controller was not told of the close
}

TEST(DroppedServers, ThePayloadIsReadWithItsStreamCheckedAndItsCountCapped) {
    QStringList many;
    for (int i = 0; i < kQDMVMaxDroppedServers + 10; ++i) many << QStringLiteral("u%1").arg(i);
    QByteArray truncated = serversPayload("G", 2, {"a", "bc"});
    truncated.chop(3);
    const struct {
        const char* name;
        QByteArray payload;
        bool ok;
        std::vector<std::string> uids;
    } cases[] = {
        {"two computers", serversPayload("G", 2, {"a", "bc"}), true, {"a", "bc"}},
        {"empty uids left out", serversPayload("G", 3, {"", "a", ""}), true, {"a"}},
        {"none", serversPayload("G", 0, {}), true, {}},
        {"cut short", truncated, false, {}},
        {"count beyond the uids", serversPayload("G", 3, {"a"}), false, {}},
        {"negative count", serversPayload("G", -1, {}), false, {}},
        {"no bytes", QByteArray(), false, {}},
        {"no count", serversPayload("G", 0, {}).left(6), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NMutableArray> uids;
        EXPECT_EQ(QDMVRendererView::readDroppedServers(c.payload, &uids), c.ok);
        if (c.ok)
            EXPECT_EQ(strings(uids.get()), c.uids);
        else
            EXPECT_FALSE(uids);
    }
    NRef<NMutableArray> capped;
    ASSERT_TRUE(
        QDMVRendererView::readDroppedServers(serversPayload("G", qint32(many.size()), many), &capped));
    ASSERT_EQ(capped->count(), uint64_t(kQDMVMaxDroppedServers));
    EXPECT_EQ(strings(capped.get()).back(), "u" + std::to_string(kQDMVMaxDroppedServers - 1));
}

TEST_F(RenderViewTest, OnlyADropOfComputersReachesTheController) {
    ASSERT_TRUE(open({}));
    QDMVRendererView* view = windowController()->rendererView();
    const struct {
        const char* format;
        QByteArray payload;
        int reports;
    } drops[] = {
        {"application/qdservers", serversPayload("G", 2, {"a", "b"}), 1},
        {"text/plain", QByteArray("a"), 0},
        {"application/qdservers", serversPayload("G", 1, {""}), 0},
        {"application/qdservers", serversPayload("G", 4, {"a"}), 0},
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.format);
        LogCapture log;
        QMimeData data;
        data.setData(drop.format, drop.payload);
        QDropEvent event(QPointF(100, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        view->dropped(&event);
        EXPECT_EQ(log.countLines("[MultiViewer     ] renderer dropped servers."), drop.reports) << log.text();
    }
}

// Computers dragged from the main window's list (its drag payload) join the grid: the controller finds
// them in the server list, the scene gets their tiles and the title counts them.
TEST_F(RenderViewTest, ComputersDroppedFromTheListJoinTheGridAndTheTitle) {
    TempFolder folder("multiviewer-drop");
    NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
    keychain->setDefaultKeyPath(folder.nfile("default.key").get());
    NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
    ASSERT_EQ(keychain->setKeychainFilePath(folder.nfile("keychain.plist").get(), legacyKey.get(),
                                            folder.nfile("keychain.key").get()),
              NResultOK);
    std::filesystem::create_directories(folder.file("storage"));
    serverList = nnew<QDServerList>();
    QDServerList::Services listServices;
    listServices.keychain = NRef<NKeychain>(keychain.get());
    listServices.deviceUID = NString::stringWithUTF8String("dev-1");
    listServices.deviceUIDSoftware = listServices.deviceUID;
    listServices.appSettings = NRef<NAppSettings>(app.get());
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    serverList->configureCloudWithServices(folder.nfile("storage").get(), names.get(), nullptr, nullptr,
                                           NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.2"), listServices);
    serverList->setDefersCloudStart(true);
    serverList->start();
    QStringList uids;
    for (const char* name : {"left", "right"}) {
        NRef<NString> uid =
            NString::stringWithUTF8String((std::string("22222222-0000-0000-0000-0000000") + name).c_str());
        NRef<RFBServerSettings> stored = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, NString::stringWithUTF8String(name).get(), NSTR("127.0.0.1"), nullptr);
        (void)stored->setObjectForKey(uid.get(), kRFBKeyServerUid);
        // A port nothing listens on: the computers' sessions only fail to connect.
        ncast<RFBSettings>(stored.get())->setPort(peers::freeLoopbackPort());
        NResult saved = NResultFail;
        (void)serverList->saveServer(stored.get(), &saved);
        ASSERT_EQ(saved, NResultOK);
        uids << QString::fromUtf8(uid->UTF8String());
    }

    ASSERT_TRUE(open({}));
    QDQtMultiViewer* window = windowController();
    QDMVRendererView* view = window->rendererView();
    QMimeData data;
    data.setData(kQDMVServersMimeType, serversPayload("group", 2, uids));
    QDropEvent event(QPointF(200, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    view->dropped(&event);
    ASSERT_EQ(controller->connections()->count(), 2u);
    EXPECT_EQ(view->renderer()->itemCount(), 2);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Quendal - Observing (2)"));
}

}  // namespace
}  // namespace mvqt
