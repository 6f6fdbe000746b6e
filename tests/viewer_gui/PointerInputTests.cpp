// A viewer window's input beyond the buttons, on the private display: local content dragged onto the
// remote screen fills the session's drag clipboard (pictures as PNG, files only without a picture),
// a drop that the session or the view-only mode refuses, the pointer a drag moves and releases; the
// wheel's notch streak, its precise flag, its units and whole steps; and the player panel over the
// remote screen of a played recording (its state, mute, and volumes sent only when they change).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTabletEvent>
#include <QUrl>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "OneDisplayTest.h"
#include "ViewerGuiSupport.h"
#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLTextLabel.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/overlays/QDGLRoundedRectLabel.h"
#include "support/QtTestSupport.h"
#include "viewer/QDViewerImageNames.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"
#include "viewer/qt/toolbar/QDPlayerPanel.h"
#include "viewer/qt/toolbar/QDViewerToolbarController.h"

using namespace viewergui;

namespace {

constexpr int kInputWidth = 640;
constexpr int kInputHeight = 480;
const Quadrants kInputColours = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xE6E6E6};

class InputView : public OneDisplayTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(display());
        makeHolder(kInputWidth, kInputHeight, kInputColours);
        if (HasFatalFailure()) return;
        openPlaced(kInputColours);
        if (HasFatalFailure()) return;
        settings = nnew<NAppSettingsGeneric>();
        window->view->setAppSettings(settings.get());
        // The view has settled at 1:1 (the scene's layout animations have ended).
        ASSERT_TRUE(pumpUntil(
            [&] {
                const NIntPoint r = renderer->remotePointFromWindow(NPoint{100, 120});
                return r.x == 100 && r.y == 120;
            },
            60.0));
    }
    QDRendererView* view() const { return window->view; }

    // A picture with a known pixel: opaque red at (0, 0), half-transparent blue at (1, 0).
    static QImage picture() {
        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(QColor(0, 200, 0));
        image.setPixelColor(0, 0, QColor(255, 0, 0));
        image.setPixelColor(1, 0, QColor(0, 0, 255, 128));
        return image;
    }

    NRef<NAppSettingsGeneric> settings;
};

// ---- drops ----

TEST_F(InputView, ADropFillsTheDragClipboardAndIsOfferedToTheSession) {
    struct Case {
        const char* name;
        bool text, html, rtf, image, urls;
        bool accepted;
    } cases[] = {
        {"everything: the picture wins over the files", true, true, true, true, true, true},
        {"files alone", false, false, false, false, true, true},
        {"text and rich text", true, false, true, false, false, true},
        {"only a format of its own", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer.clipboard = nnew<QDClipboard>();
        viewer.dropsBegun = 0;
        QMimeData mime;
        if (c.text) mime.setText(QStringLiteral("dropped words"));
        if (c.html) mime.setHtml(QStringLiteral("<b>bold</b>"));
        if (c.rtf)
            mime.setData(QStringLiteral("application/x-qt-windows-mime;value=\"Rich Text Format\""),
                         QByteArray("{\\rtf1 words}"));
        if (c.image) mime.setImageData(picture());
        if (c.urls)
            mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/one file.txt")),
                          QUrl::fromLocalFile(QStringLiteral("/tmp/two.txt"))});
        if (!c.text && !c.html && !c.image && !c.urls) mime.setData(QStringLiteral("application/x-own"), "x");
        QDragEnterEvent enter(QPoint(100, 120), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        enter.setAccepted(false);
        view()->dragEntered(&enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        EXPECT_EQ(viewer.dropsBegun, c.accepted ? 1 : 0);
        QDClipboard* board = viewer.clipboard.get();
        NRef<NString> text = board->string();
        // Qt also offers a list of URLs as text (one URL a line).
        if (!c.urls || c.text) {
            EXPECT_EQ(text ? std::string(text->UTF8String()) : "", c.text ? "dropped words" : "");
        }
        NRef<NData> html = board->htmlData();
        EXPECT_EQ(html != nullptr, c.html);
        NRef<NString> rtf = board->rtfString();
        EXPECT_EQ(rtf ? std::string(rtf->UTF8String()) : "", c.rtf ? "{\\rtf1 words}" : "");
        NRef<NData> png = board->pngData();
        ASSERT_EQ(png != nullptr, c.image);
        if (png) {
            // The PNG holds the picture's colours and transparency as they were.
            QImage decoded;
            ASSERT_TRUE(decoded.loadFromData(png->bytes(), int(png->length()), "PNG"));
            EXPECT_EQ(decoded.size(), QSize(3, 2));
            EXPECT_EQ(decoded.pixelColor(0, 0), QColor(255, 0, 0));
            EXPECT_EQ(decoded.pixelColor(1, 0), QColor(0, 0, 255, 128));
            EXPECT_EQ(decoded.pixelColor(2, 1), QColor(0, 200, 0));
        }
        NRef<NMutableArray> files = board->fileURLPaths();
        const uint64_t fileCount = files ? files->count() : 0;
        EXPECT_EQ(fileCount, c.urls && !c.image ? 2u : 0u);
        if (fileCount == 2u) {
            EXPECT_STREQ(ncast<NString>(files->objectAtIndexNoRetain(0))->UTF8String(), "/tmp/one file.txt");
        }
    }
}

TEST_F(InputView, ADropIsRefusedInViewOnlyModeAndWhenTheSessionRefusesIt) {
    QMimeData mime;
    mime.setText(QStringLiteral("words"));
    const struct {
        const char* name;
        bool viewOnly;
        bool takesDrops;
        int32_t result;
        int begun;
    } cases[] = {
        {"view only", true, true, 0, 0},
        {"a session that takes no drops", false, false, 0, 0},
        {"the session refuses the drop", false, true, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view()->setViewOnly(c.viewOnly);
        viewer.takesDrops = c.takesDrops;
        viewer.dropResult = c.result;
        viewer.dropsBegun = 0;
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(true);
        view()->dragEntered(&enter);
        EXPECT_FALSE(enter.isAccepted());
        EXPECT_EQ(viewer.dropsBegun, c.begun);
    }
}

TEST_F(InputView, ADragPressesTheRemoteButtonAlongAndTheDropReleasesIt) {
    QMimeData mime;
    mime.setText(QStringLiteral("words"));
    viewer.pointer.clear();
    // Through the surface, as the window system delivers it.
    QDragMoveEvent move(QPoint(100, 120), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QCoreApplication::sendEvent(window->view->renderWidget()->surface(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(100, 120), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    view()->dropped(&drop);
    ASSERT_EQ(viewer.pointer.size(), 2u);
    EXPECT_EQ(viewer.pointer[0].buttons, 0x01);
    EXPECT_TRUE(viewer.pointer[0].move);
    EXPECT_EQ(viewer.pointer[0].x, 100);
    EXPECT_EQ(viewer.pointer[0].y, 120);
    EXPECT_EQ(viewer.pointer[1].buttons, 0);
    EXPECT_EQ(viewer.pointer[1].x, 100);

    // Leaving tells the session and releases the button where the drag last was.
    viewer.pointer.clear();
    QDragLeaveEvent leave;
    view()->dragLeft(&leave);
    EXPECT_EQ(viewer.dragsLeft, 1);
    ASSERT_EQ(viewer.pointer.size(), 1u);
    EXPECT_EQ(viewer.pointer[0].buttons, 0);

    // View only: the move is refused and nothing is sent.
    view()->setViewOnly(true);
    viewer.pointer.clear();
    QDragMoveEvent refused(QPoint(50, 60), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(true);
    view()->dragMoved(&refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(viewer.pointer.empty());
}

TEST_F(InputView, ADragOutRunsOnlyWhileTheLeftButtonIsDownInsideAndEndsWithTheButtonReleased) {
    int runs = 0;
    QString carried;
    view()->setDragRunner([&](QMimeData* mime, const QImage&) {
        ++runs;
        carried = mime->text();
        EXPECT_TRUE(view()->isDragInProgress());
    });
    auto offer = [&] {
        auto* mime = new QMimeData();
        mime->setText(QStringLiteral("remote words"));
        view()->startDrag(mime, QImage());
    };
    offer();  // the pointer is not in the view: no drag
    EXPECT_EQ(runs, 0);
    const QPointF at(100, 120);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    view()->mousePressed(&press);
    viewer.pointer.clear();
    offer();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(carried, QStringLiteral("remote words"));
    EXPECT_FALSE(view()->isDragInProgress());
    ASSERT_FALSE(viewer.pointer.empty());
    EXPECT_EQ(viewer.pointer.back().buttons, 0);

    // Items dragged out go to the session with their folder, and the remote button is released.
    viewer.pointer.clear();
    NRef<NArray> items = NArray::arrayWithObject(NSTR("/Users/ann/report.pdf"));
    view()->finishDragOut(items.get(), NSTR("/tmp/downloads"));
    ASSERT_EQ(viewer.dragOuts.size(), 1u);
    EXPECT_EQ(viewer.dragOuts[0], "/Users/ann/report.pdf -> /tmp/downloads");
    ASSERT_EQ(viewer.pointer.size(), 1u);
    EXPECT_EQ(viewer.pointer[0].buttons, 0);
}

// ---- pens ----

TEST_F(InputView, APenSampleReachesTheSessionAtItsRemotePoint) {
    bool foreground = true;
    view()->setForegroundTest([&] { return foreground; });
    NGLTabletPointRecord record;
    record.location = NPoint{100, 120};
    record.pointerId = 3;
    record.inContact = 1;
    record.buttons = 1;
    record.pressure = 0.5;
    // Not while the pointer is outside the view.
    view()->pointerLeft();
    EXPECT_FALSE(view()->tabletPoint(record));
    view()->pointerEntered(QPointF(100, 120));
    struct Case {
        const char* name;
        bool foreground, takesPens, handled;
    } cases[] = {
        {"taken", true, true, true},
        {"another window in front", false, true, false},
        {"a session without pens", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foreground = c.foreground;
        viewer.takesPens = c.takesPens;
        viewer.penPoints.clear();
        EXPECT_EQ(view()->tabletPoint(record), c.handled);
        ASSERT_EQ(viewer.penPoints.size(), c.handled ? 1u : 0u);
        if (c.handled) {
            // At 1:1 the widget's point is the remote point.
            EXPECT_DOUBLE_EQ(viewer.penPoints[0].location.x, 100);
            EXPECT_DOUBLE_EQ(viewer.penPoints[0].location.y, 120);
            EXPECT_EQ(viewer.penPoints[0].pointerId, 3u);
            EXPECT_DOUBLE_EQ(viewer.penPoints[0].pressure, 0.5);
        }
    }
    // Qt's pen events on the surface take the same road.
    foreground = true;
    viewer.takesPens = true;
    viewer.penPoints.clear();
    const QPointF at(100, 120);
    QTabletEvent pen(QEvent::TabletMove, at, at, QTabletEvent::Stylus, QTabletEvent::Pen, 0.25, 0, 0, 0, 0, 0,
                     Qt::NoModifier, 11, Qt::NoButton, Qt::NoButton);
    QCoreApplication::sendEvent(window->view->renderWidget()->surface(), &pen);
    ASSERT_EQ(viewer.penPoints.size(), 1u);
    EXPECT_EQ(viewer.penPoints[0].pointerId, 11u);
    // Proximity goes to the session and still to Qt.
    NGLTabletProximityRecord near;
    near.location = NPoint{100, 120};
    near.entering = 1;
    viewer.penProximities.clear();
    EXPECT_FALSE(view()->tabletProximity(near));
    ASSERT_EQ(viewer.penProximities.size(), 1u);
    EXPECT_EQ(viewer.penProximities[0].entering, 1);
}

// ---- the wheel ----

TEST_F(InputView, TheWheelsNotchStreakDecidesThePreciseFlagAndTheUnits) {
    struct Case {
        const char* name;
        std::vector<int> deltas;  // vertical angle deltas, in order
        bool raw;
        bool takesSteps;
        std::vector<bool> precise;  // of each scroll event sent
        std::vector<float> amounts;
        std::vector<int> steps;  // vertical whole steps offered
    } cases[] = {
        {"mouse notches: from the second on",
         {120, 120, 120},
         false,
         false,
         {true, false, false},
         {10, 10, 10},
         {1, 1, 1}},
        {"a touchpad", {15, 30, -15}, false, false, {true, true, true}, {1.25f, 2.5f, -1.25f}, {}},
        {"a touchpad breaks the streak",
         {120, 15, 120, 120},
         false,
         false,
         {true, true, true, false},
         {10, 1.25f, 10, 10},
         {1, 1, 1}},
        {"raw deltas", {120, 120}, true, false, {true, false}, {120, 120}, {1, 1}},
        {"a session that takes whole steps", {120, -240, 15}, false, true, {true}, {1.25f}, {1, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer.rawWheel = c.raw;
        viewer.takesWheelSteps = c.takesSteps;
        // A touchpad delta first resets the streak, so every case starts alike.
        const QPointF at(100, 120);
        {
            QWheelEvent reset(at, at, QPoint(), QPoint(0, 1), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            view()->wheelTurned(&reset);
        }
        viewer.scrollEvents.clear();
        viewer.wheelSteps.clear();
        for (int delta : c.deltas) {
            QWheelEvent wheel(at, at, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            view()->wheelTurned(&wheel);
            EXPECT_FALSE(wheel.isAccepted());
        }
        std::vector<bool> precise;
        std::vector<float> amounts;
        for (const auto& e : viewer.scrollEvents) {
            precise.push_back(e.precise);
            amounts.push_back(e.vertical);
            EXPECT_EQ(e.horizontal, 0.0f);
        }
        EXPECT_EQ(precise, c.precise);
        EXPECT_EQ(amounts, c.amounts);
        std::vector<int> steps;
        for (const auto& s : viewer.wheelSteps) {
            EXPECT_EQ(s.first, 0);
            steps.push_back(s.second);
        }
        EXPECT_EQ(steps, c.steps);
    }
    // A horizontal notch scrolls sideways.
    viewer.takesWheelSteps = false;
    viewer.rawWheel = false;
    viewer.scrollEvents.clear();
    const QPointF at(100, 120);
    QWheelEvent sideways(at, at, QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                         false);
    view()->wheelTurned(&sideways);
    ASSERT_EQ(viewer.scrollEvents.size(), 1u);
    EXPECT_EQ(viewer.scrollEvents[0].horizontal, 10.0f);
    EXPECT_EQ(viewer.scrollEvents[0].vertical, 0.0f);
}

// ---- the player panel ----

class RecordingActions : public MQDToolbarViewer {
public:
    void performAction(NString* action, NObject* param) override {
        std::string line = action ? action->UTF8String() : "";
        if (NNumber* number = ncast<NNumber>(param))
            line += " " + std::to_string(number->floatValue()).substr(0, 4);
        actions.push_back(line);
    }
    void minimize() override {}
    void closeViewer(bool) override {}
    void setToolbarPinned(bool) override {}
    void setFullscreen(bool) override {}
    std::vector<std::string> actions;
};

class PlayerPanelTest : public InputView {
protected:
    NRef<QDPlayerPanel> makePanel() {
        return nnew<QDPlayerPanel>(
            renderer.get(), &actions, [this](const std::string& name) -> NRef<NBitmap> {
                asked.push_back(name);
                std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
                return NRef<NBitmap>(NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{16, 16}, 64,
                                                                    false, pixels.data(), true)
                                         .get());
            });
    }
    static NRef<NDictionary> state(std::initializer_list<std::pair<const char*, NRef<NObject>>> entries) {
        NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
        for (const auto& e : entries)
            d->setObjectForKey(e.second.get(), NString::stringWithUTF8String(e.first).get());
        return NRef<NDictionary>(d.get());
    }
    static NRef<NObject> flag(bool on) { return NRef<NObject>(NNumber::numberWithBool(on).get()); }
    static NRef<NObject> number(double v) { return NRef<NObject>(NNumber::numberWithDouble(v).get()); }
    static NRef<NObject> text(const char* t) { return NRef<NObject>(NString::stringWithUTF8String(t).get()); }

    RecordingActions actions;
    std::vector<std::string> asked;
};

TEST_F(PlayerPanelTest, ThePanelShowsTheStateItIsGiven) {
    NRef<QDPlayerPanel> panel = makePanel();
    // Every picture was asked for, in the table's order, before anything else.
    ASSERT_GE(asked.size(), kQDPlayerImageCount);
    for (size_t i = 0; i < kQDPlayerImageCount; ++i) EXPECT_EQ(asked[i], kQDPlayerImages[i]);
    EXPECT_EQ(panel->playPauseImage(), "PPPlay");
    EXPECT_EQ(panel->muteImage(), "PPUnmute");

    struct Case {
        const char* name;
        NRef<NDictionary> state;
        const char* playImage;
        bool enabled;
        const char* muteImage;
        float position, volume;
    } cases[] = {
        {"playing", state({{"isPlaying", flag(true)}, {"position", number(0.25)}, {"volume", number(0.5)}}),
         "PPPause", true, "PPMute", 0.25f, 0.5f},
        {"paused", state({{"isPlaying", flag(false)}, {"position", number(0.5)}, {"volume", number(0.5)}}),
         "PPPlay", true, "PPMute", 0.5f, 0.5f},
        {"finished while playing", state({{"isPlaying", flag(true)}, {"isFinished", flag(true)}}), "PPPlay",
         false, "PPUnmute", 0, 0},
        {"no position and no volume", state({{"isPlaying", flag(true)}}), "PPPause", true, "PPUnmute", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel->updateWithState(c.state.get());
        EXPECT_EQ(panel->playPauseImage(), c.playImage);
        EXPECT_EQ(panel->playPauseButton()->isEnabled(), c.enabled);
        EXPECT_EQ(panel->muteImage(), c.muteImage);
        EXPECT_FLOAT_EQ(panel->positionSlider()->value(), c.position);
        EXPECT_FLOAT_EQ(panel->volumeSlider()->value(), c.volume);
    }
    panel->updateWithState(
        state(
            {{"speedString", text("2x")}, {"positionString", text("0:10")}, {"durationString", text("1:00")}})
            .get());
    EXPECT_STREQ(panel->speedLabel()->text()->UTF8String(), "2x");
    EXPECT_STREQ(panel->positionLabel()->text()->UTF8String(), "0:10");
    EXPECT_STREQ(panel->durationLabel()->text()->UTF8String(), "1:00");
}

TEST_F(PlayerPanelTest, ButtonsSendTheirActions) {
    NRef<QDPlayerPanel> panel = makePanel();
    panel->restartClicked();
    panel->playPauseClicked();
    panel->updateWithState(state({{"isPlaying", flag(true)}}).get());
    panel->playPauseClicked();
    panel->speedDownClicked();
    panel->speedUpClicked();
    // The speed buttons also answer a double click with one more step.
    panel->speedUpButton()->doubleClickListeners.perform(NRef<NGLControl>(panel->speedUpButton()));
    EXPECT_EQ(actions.actions,
              (std::vector<std::string>{"restart", "play", "pause", "speedDown", "speedUp", "speedUp"}));
}

TEST_F(PlayerPanelTest, MuteRemembersTheLastVolumeAndSlidersSendOnlyChanges) {
    {
        // Before any volume was heard, unmuting sends 0.
        NRef<QDPlayerPanel> fresh = makePanel();
        fresh->muteClicked();
        EXPECT_EQ(actions.actions, (std::vector<std::string>{"volumeSet 0.00"}));
    }
    actions.actions.clear();
    NRef<QDPlayerPanel> panel = makePanel();
    panel->updateWithState(state({{"volume", number(0.6)}}).get());
    panel->muteClicked();
    // The images follow the player's next state, not the click.
    EXPECT_EQ(panel->muteImage(), "PPMute");
    panel->updateWithState(state({{"volume", number(0)}}).get());
    EXPECT_EQ(panel->muteImage(), "PPUnmute");
    panel->muteClicked();
    EXPECT_EQ(actions.actions, (std::vector<std::string>{"volumeSet 0.00", "volumeSet 0.60"}));

    actions.actions.clear();
    NGLSlider* volume = panel->volumeSlider();
    for (float v : {0.3f, 0.3f, 0.5f, 0.5f, 0.0f}) {
        volume->setValue(v);
        panel->volumeChanged();
    }
    EXPECT_EQ(actions.actions,
              (std::vector<std::string>{"volumeSet 0.30", "volumeSet 0.50", "volumeSet 0.00"}));
    // The last volume above 0 from the slider is what unmuting brings back.
    EXPECT_FLOAT_EQ(panel->savedVolume(), 0.5f);

    // While the user holds the knob, the player's volumes do not move it.
    NGLRenderManager* manager = renderer->renderManager();
    ASSERT_NE(manager, nullptr);
    volume->setValue(0.4f);
    manager->setTrackingObject(volume->knob());
    panel->updateWithState(state({{"volume", number(0.9)}}).get());
    EXPECT_FLOAT_EQ(volume->value(), 0.4f);
    manager->setTrackingObject(nullptr);
    panel->updateWithState(state({{"volume", number(0.9)}}).get());
    EXPECT_FLOAT_EQ(volume->value(), 0.9f);
}

}  // namespace
