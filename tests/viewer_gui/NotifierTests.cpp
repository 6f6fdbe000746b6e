// The render view's pictures and notifiers on a real renderer: the overlay picture check against a
// store that lacks one picture, the notifiers' texts, styles and timings on a frame clock the test
// moves, the clipboard notifiers' setting, and the overlays' callbacks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OneDisplayTest.h"
#include "ViewerGuiSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLLinkLabel.h"
#include "renderer/QDGLReconnectScreen.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/overlays/QDGLNotifier.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"
#include "viewer/QDViewerImageNames.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"

using namespace viewergui;

namespace {

constexpr int kNotifierWidth = 320;
constexpr int kNotifierHeight = 240;
const Quadrants kNotifierColours = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xE6E6E6};

// An image store of small grey pictures that lacks the paths it is told to, recording every load.
class StoreHost : public MQDViewOverlayHost {
public:
    bool loadImage(const std::string& path) override {
        loads.push_back(path);
        if (missing.count(path)) return false;
        if (!images.count(path)) {
            std::vector<uint8_t> grey(8 * 8 * 4, 0x80);
            images[path] = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{8, 8}, 32, false,
                                                          grey.data(), true);
        }
        return true;
    }
    void useHighResolutionImages(bool use) override { high = use; }
    NRef<NBitmap> cachedImage(const std::string& path) override {
        auto found = images.find(path);
        return found == images.end() ? nullptr : NRef<NBitmap>(found->second.get());
    }
    NRef<NString> inputPermissionHelpAddress() override {
        return NString::stringWithUTF8String("https://help.example/input");
    }
    void openLink(NString* address) override { opened.push_back(address ? address->UTF8String() : ""); }
    void copyConnectionInfo() override { ++copies; }

    std::set<std::string> missing;
    std::vector<std::string> loads;
    std::map<std::string, NRef<NBitmapGeneric>> images;
    std::vector<std::string> opened;
    int copies = 0;
    bool high = false;
};

class HandFrameClock : public NGLFrameClock {
public:
    double now() override { return now_; }
    double now_ = 100.0;
};

std::string text(NString* s) {
    return s ? s->UTF8String() : std::string("<null>");
}

TEST(OverlayPictures, TheCheckStopsAtTheFirstMissingPictureAndReportsIt) {
    const struct {
        const char* missing;  // null: none
        size_t loads;
        const char* error;  // null: none
    } cases[] = {
        {nullptr, kQDViewerOverlayImageCount, nullptr},
        {"shadow", 12, "image loading error: [shadow]."},
        {"tooltip_bg", 1, "image loading error: [tooltip_bg]."},
        {"RecIndicator", kQDViewerOverlayImageCount, "image loading error: [RecIndicator]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : "none");
        ScriptedViewer viewer;
        StoreHost host;
        if (c.missing) host.missing.insert(qdViewerOverlayImagePath(c.missing));
        NRef<QDRendererView> view = QDRendererView::rendererView(&viewer, kQDPreferAutomatic, nullptr);
        view->setOverlayHost(&host);
        EXPECT_EQ(host.loads.size(), c.loads);
        if (!host.loads.empty()) {
            EXPECT_EQ(host.loads.back(), qdViewerOverlayImagePath(c.missing ? c.missing : "RecIndicator"));
        }
        EXPECT_EQ(viewer.errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        // A picture asked for by path: the same report, and none.
        viewer.errors.clear();
        host.missing.insert("images/none.png");
        EXPECT_FALSE(view->imageNamed(QStringLiteral("images/none.png")));
        EXPECT_EQ(viewer.errors, std::vector<std::string>{"image loading error: [images/none.png]."});
        EXPECT_TRUE(view->imageNamed(QStringLiteral("images/new_design/win/viewer_new/pin.png")));
        view->setOverlayHost(nullptr);
        delete view->renderWidget();
    }
}

class Notifiers : public OneDisplayTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(display());
        makeHolder(kNotifierWidth, kNotifierHeight, kNotifierColours);
        if (HasFatalFailure()) return;
        openPlaced(kNotifierColours);
        if (HasFatalFailure()) return;
        view()->setOverlayHost(&host);
        ASSERT_TRUE(viewer.errors.empty());
        clock = nnew<HandFrameClock>();
        renderer->renderManager()->setFrameClock(clock.get());
        // The timer draws too; the clock stands still unless the test moves it.
        view()->setAutoRendering(false);
    }
    QDRendererView* view() const { return window->view; }
    // Moves the frame clock to `at` seconds after the start and draws.
    void drawAt(double at) {
        clock->now_ = 100.0 + at;
        // Recorded changes reach the scene through the run loop's deferred updates.
        QCoreApplication::processEvents();
        view()->renderFrame();
        QCoreApplication::processEvents();
        view()->renderFrame();
    }
    static std::string labelText(QDGLNotifier* notifier) { return text(notifier->label()->linkText().get()); }
    static bool shown(QDGLNotifier* notifier) {
        return notifier->isVisible() && notifier->appliedAlpha() > 0;
    }

    StoreHost host;
    NRef<HandFrameClock> clock;
};

TEST_F(Notifiers, ClipboardNotifiersShowTheirTextsForTheirTimesAtTheTopLeft) {
    using Show = void (QDRendererView::*)();
    const struct {
        Show show;
        const char* text;
        double hold;  // 0: held until replaced
    } cases[] = {
        {&QDRendererView::showClipboardSendingNotifier, "Sending Clipboard...", 1.0},
        {&QDRendererView::showClipboardSendErrorNotifier, "Error while sending clipboard", 2.0},
        {&QDRendererView::showClipboardSentNotifier, "Clipboard sent", 1.0},
        {&QDRendererView::showClipboardReceivingNotifier, "Receiving Clipboard...", 0},
        {&QDRendererView::showClipboardReceivingErrorNotifier, "Error while receiving clipboard", 2.0},
        {&QDRendererView::showClipboardReceivedNotifier, "Clipboard received", 1.5},
    };
    double start = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        start += 100;
        drawAt(start);
        (view()->*c.show)();
        QDGLNotifier* centre = renderer->centreNotifier();
        drawAt(start);
        EXPECT_EQ(labelText(centre), c.text);
        EXPECT_EQ(centre->appliedPosition(), kQDGLNotifierTopLeft);
        const double hold = c.hold > 0 ? c.hold : 30.0;
        drawAt(start + hold - 0.1);
        EXPECT_FLOAT_EQ(centre->appliedAlpha(), 1.0f);
        if (c.hold == 0) continue;
        drawAt(start + hold + 0.25);  // half way through the 0.5 s fade
        EXPECT_GT(centre->appliedAlpha(), 0.05f);
        EXPECT_LT(centre->appliedAlpha(), 0.95f);
        drawAt(start + hold + 0.6);
        EXPECT_FALSE(shown(centre));
    }
}

// The session's notices of a clipboard that arrives: one that comes at once shows only "Clipboard
// received" (never "Receiving" a moment before it), which goes after its time; one that takes a
// while shows "Receiving Clipboard..." first.
TEST_F(Notifiers, AClipboardThatComesAtOnceShowsOnlyItsReceivedNoticeWhichGoes) {
    QDGLNotifier* centre = renderer->centreNotifier();
    LogCapture log;
    drawAt(0);
    view()->showClipboardNotifier(kQDClipboardNoticeReceiving);
    view()->showClipboardNotifier(kQDClipboardNoticeReceived);
    EXPECT_FALSE(view()->isReceivingNoticePending());
    drawAt(0.01);
    EXPECT_EQ(labelText(centre), "Clipboard received");
    EXPECT_TRUE(shown(centre));
    drawAt(1.4);
    EXPECT_FLOAT_EQ(centre->appliedAlpha(), 1.0f);
    drawAt(2.1);
    drawAt(2.2);
    EXPECT_FALSE(shown(centre));
    EXPECT_EQ(log.count("show ClipboardReceiving notifier."), 0) << log.text();

    // A slow one: its "Receiving" shows once it has waited, then "Received" replaces it and goes.
    view()->showClipboardNotifier(kQDClipboardNoticeReceiving);
    ASSERT_TRUE(pumpUntil([&] { return log.count("show ClipboardReceiving notifier.") == 1; }));
    drawAt(10);
    EXPECT_EQ(labelText(centre), "Receiving Clipboard...");
    drawAt(11);
    EXPECT_TRUE(shown(centre));
    view()->showClipboardNotifier(kQDClipboardNoticeReceived);
    drawAt(11.01);
    EXPECT_EQ(labelText(centre), "Clipboard received");
    drawAt(13.1);
    drawAt(13.2);
    EXPECT_FALSE(shown(centre));
}

TEST_F(Notifiers, WithClipboardNotifiersOffOnlyTheOtherNotifiersShow) {
    view()->setClipboardNotifiersEnabled(false);
    QDGLNotifier* centre = renderer->centreNotifier();
    for (auto show :
         {&QDRendererView::showClipboardSendingNotifier, &QDRendererView::showClipboardSentNotifier,
          &QDRendererView::showClipboardReceivingNotifier, &QDRendererView::showClipboardReceivedNotifier,
          &QDRendererView::showClipboardSendErrorNotifier,
          &QDRendererView::showClipboardReceivingErrorNotifier}) {
        (view()->*show)();
        drawAt(0.1);
        EXPECT_FALSE(shown(centre));
    }
    view()->showLockNotifier(true);
    drawAt(0.2);
    EXPECT_TRUE(shown(centre));
    EXPECT_EQ(centre->iconSprite()->bitmap().get(),
              host.cachedImage(qdViewerOverlayImagePath("notifier_lock")).get());
    EXPECT_EQ(centre->appliedPosition(), kQDGLNotifierCentre);
    // Shown 1.0 s, faded over 0.5 s.
    drawAt(1.1);
    EXPECT_FLOAT_EQ(centre->appliedAlpha(), 1.0f);
    drawAt(1.8);
    EXPECT_FALSE(shown(centre));
    view()->showLockNotifier(false);
    drawAt(2.0);
    EXPECT_EQ(centre->iconSprite()->bitmap().get(),
              host.cachedImage(qdViewerOverlayImagePath("notifier_unlock")).get());
}

TEST_F(Notifiers, TheObserveNotifierAddsThePermissionTextOnlyWithoutInput) {
    QDGLNotifier* centre = renderer->centreNotifier();
    QDGLNotifier* tooltip = renderer->tooltipNotifier();
    view()->showObserveNotifier(true);
    drawAt(0.1);
    EXPECT_TRUE(shown(centre));
    EXPECT_EQ(centre->iconSprite()->bitmap().get(),
              host.cachedImage(qdViewerOverlayImagePath("notifier_observe")).get());
    EXPECT_FALSE(shown(tooltip));
    // Shown 1.5 s.
    drawAt(1.55);
    EXPECT_FLOAT_EQ(centre->appliedAlpha(), 1.0f);
    drawAt(2.2);
    EXPECT_FALSE(shown(centre));

    view()->showObserveNotifier(false);
    drawAt(3.0);
    EXPECT_TRUE(shown(centre));
    ASSERT_TRUE(shown(tooltip));
    const std::string permission = labelText(tooltip);
    EXPECT_NE(permission.find("grant Accessibility system permission"), std::string::npos) << permission;
    NRef<NArray> parts = tooltip->label()->parts();
    ASSERT_TRUE(parts);
    std::vector<std::string> links;
    for (uint64_t i = 0; i < parts->count(); ++i)
        if (auto* part = ncast<NGLLinkLabelPart>(parts->objectAtIndexNoRetain(i)); part && part->link())
            links.push_back(text(part->link()));
    EXPECT_EQ(links, std::vector<std::string>{"https://help.example/input"});
    // Its link opens through the program.
    renderer->tooltipLinkClickedListeners.perform(
        NString::stringWithUTF8String("https://help.example/input"));
    EXPECT_EQ(host.opened, std::vector<std::string>{"https://help.example/input"});
}

TEST_F(Notifiers, AShortcutTextIsShownAsPlainTextAtTheTopCentre) {
    QDGLNotifier* tooltip = renderer->tooltipNotifier();
    view()->showShortcutTooltip(QStringLiteral("Ctrl+<a href='https://x.example/'>Alt</a>+Del"));
    drawAt(0.1);
    ASSERT_TRUE(shown(tooltip));
    EXPECT_EQ(tooltip->appliedPosition(), kQDGLNotifierTopCentre);
    NRef<NArray> parts = tooltip->label()->parts();
    ASSERT_TRUE(parts);
    for (uint64_t i = 0; i < parts->count(); ++i) {
        auto* part = ncast<NGLLinkLabelPart>(parts->objectAtIndexNoRetain(i));
        ASSERT_TRUE(part);
        EXPECT_FALSE(part->link()) << text(part->text());
    }
    // Shown 1.0 s, faded over 0.3 s; a hide fades it at once.
    drawAt(1.05);
    EXPECT_FLOAT_EQ(tooltip->appliedAlpha(), 1.0f);
    drawAt(1.45);
    EXPECT_FALSE(shown(tooltip));
    view()->showShortcutTooltip(QStringLiteral("Ctrl+Alt+Del"));
    drawAt(2.0);
    EXPECT_TRUE(shown(tooltip));
    view()->hideShortcutTooltip();
    drawAt(2.01);
    EXPECT_FALSE(shown(tooltip)) << tooltip->isVisible() << " " << tooltip->appliedAlpha();
    drawAt(2.2);
    EXPECT_FALSE(shown(tooltip)) << tooltip->isVisible() << " " << tooltip->appliedAlpha();
}

TEST_F(Notifiers, DisplaySleepAlertCopyButtonAndRecordingIndicator) {
    QDGLReconnectScreen* screen = renderer->reconnectScreen();
    ASSERT_TRUE(screen);
    view()->showDisplaySleepNotifier();
    drawAt(0.1);
    EXPECT_TRUE(screen->isVisible());
    view()->hideDisplaySleepNotifier();
    drawAt(0.5);
    EXPECT_FALSE(screen->isVisible());

    renderer->connectionInfoCopiedListeners.perform();
    EXPECT_EQ(host.copies, 1);

    QDGLBlinkNotifier* indicator = renderer->blinkNotifier();
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->iconSprite()->bitmap().get(),
              host.cachedImage(qdViewerOverlayImagePath("RecIndicator")).get());
    view()->setRecordingIndicatorVisible(true);
    drawAt(0.6);
    EXPECT_TRUE(indicator->isVisible());
    view()->setRecordingIndicatorVisible(false);
    drawAt(0.7);
    EXPECT_FALSE(indicator->isVisible());

    // After the clean-up the overlays' callbacks reach nothing.
    view()->cleanup();
    renderer->connectionInfoCopiedListeners.perform();
    EXPECT_EQ(host.copies, 1);
}

}  // namespace
