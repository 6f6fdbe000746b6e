// The floating toolbar on a real renderer in a shown window: what a model builds, updates in place
// against rebuilds, disabled models, the lock pair, clicks on the scene's buttons by their position
// on the screen (through the view's mapping) reaching a recording viewer, the sliders' rounding and
// moves, the recording label and the double tap.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "OneDisplayTest.h"
#include "ViewerGuiSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLDiscreteSlider.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLToolbar.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/overlays/QDGLToolbar.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/QtTestSupport.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewOverlayHost.h"
#include "viewer/qt/QDViewerWindow.h"
#include "viewer/qt/toolbar/QDViewerToolbarController.h"

using namespace viewergui;

namespace {

constexpr int kToolbarWidth = 1280;
constexpr int kToolbarHeight = 720;
const Quadrants kToolbarColours = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xE6E6E6};

// Every picture exists: a small opaque square.
class PictureStore : public MQDViewOverlayHost {
public:
    bool loadImage(const std::string& path) override {
        if (!images.count(path)) {
            std::vector<uint8_t> grey(16 * 16 * 4, 0xC0);
            images[path] = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{16, 16}, 64, false,
                                                          grey.data(), true);
        }
        return true;
    }
    void useHighResolutionImages(bool) override {}
    NRef<NBitmap> cachedImage(const std::string& path) override {
        auto found = images.find(path);
        return found == images.end() ? nullptr : NRef<NBitmap>(found->second.get());
    }
    NRef<NString> inputPermissionHelpAddress() override { return nullptr; }
    void openLink(NString*) override {}
    void copyConnectionInfo() override {}
    std::map<std::string, NRef<NBitmapGeneric>> images;
};

// What reaches the viewer, as text: "action" or "action:param", "minimize", "close:1", "pin:0", ...
class RecordingViewer : public MQDToolbarViewer {
public:
    void performAction(NString* action, NObject* param) override {
        std::string line = action ? action->UTF8String() : "<null>";
        if (param) {
            NRef<NString> text = param->description();
            line += std::string(":") + (text ? text->UTF8String() : "?");
        }
        calls.push_back(line);
    }
    void minimize() override { calls.push_back("minimize"); }
    void closeViewer(bool confirm) override {
        calls.push_back(std::string("close:") + (confirm ? "1" : "0"));
    }
    void setToolbarPinned(bool pinned) override {
        calls.push_back(std::string("pin:") + (pinned ? "1" : "0"));
    }
    void setFullscreen(bool on) override { calls.push_back(std::string("fullscreen:") + (on ? "1" : "0")); }
    std::vector<std::string> calls;
};

NString* s(const char* text) {
    return NString::constantStringNoRetain(text);
}

NRef<NMutableDictionary> entry(const char* action, const char* title, bool active = false,
                               NObject* param = nullptr) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(NString::stringWithUTF8String(action).get(), s("action"));
    d->setObjectForKey(NString::stringWithUTF8String(title).get(), s("title"));
    d->setObjectForKey(NNumber::numberWithBool(active).get(), s("isActive"));
    if (param) d->setObjectForKey(param, s("param"));
    return d;
}

NRef<NMutableDictionary> item(const char* type, std::vector<NRef<NMutableDictionary>> subItems) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(NString::stringWithUTF8String(type).get(), s("type"));
    NRef<NMutableArray> list = NMutableArray::array();
    for (auto& sub : subItems) list->addObject(sub.get());
    d->setObjectForKey(list.get(), s("items"));
    return d;
}

NRef<NMutableDictionary> slider(const char* type, int selected, bool disabled = false) {
    NRef<NMutableDictionary> d = item(type, {});
    d->setObjectForKey(NNumber::numberWithInt(0).get(), s("valueMin"));
    d->setObjectForKey(NNumber::numberWithInt(2).get(), s("valueMax"));
    d->setObjectForKey(NNumber::numberWithInt(selected).get(), s("valueSelected"));
    d->setObjectForKey(NNumber::numberWithBool(disabled).get(), s("isDisabled"));
    NRef<NMutableArray> values = NMutableArray::array();
    const char* titles[] = {"Low", "Medium", "High"};
    for (int i = 0; i < 3; ++i)
        values->addObject(
            entry("tarnQualitySet", titles[i], false, NNumber::numberWithInt(i * 10).get()).get());
    d->setObjectForKey(values.get(), s("values"));
    return d;
}

NRef<NDictionary> model(std::vector<NRef<NMutableDictionary>> items, bool disabled = false) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    NRef<NMutableArray> list = NMutableArray::array();
    for (auto& i : items) list->addObject(i.get());
    d->setObjectForKey(list.get(), s("items"));
    d->setObjectForKey(NNumber::numberWithBool(disabled).get(), s("isDisabled"));
    return NRef<NDictionary>(d.get());
}

// A session's toolbar: modes, zoom, lock, file transfer, a flexible gap, connection information,
// the quality slider and the recording label.
NRef<NDictionary> sessionModel(bool controlActive, const char* ftTitle = "File transfer",
                               bool disabled = false, int quality = 1) {
    return model(
        {item("controlObserveButtons", {entry("controlMode", "Control", controlActive),
                                        entry("observeMode", "Observe", !controlActive)}),
         // The zoom entries name their window (the program gives the window's link).
         item("zoomButtons",
              {entry("zoomFit", "Fit", false, NString::stringWithUTF8String("window-1").get()),
               entry("zoomActual", "1:1", false, NString::stringWithUTF8String("window-1").get())}),
         item("lockButtons", {entry("screenLock", "Lock", false), entry("screenUnlock", "Unlock", true)}),
         item("ftButton", {entry("fileTransfer", ftTitle, false, NString::stringWithUTF8String("ft").get())}),
         item("flex", {}), item("connectionInfoButton", {entry("connectionInfoShow", "Info")}),
         slider("qualitySlider", quality), item("recLabel", {})},
        disabled);
}

class Toolbar : public OneDisplayTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(display());
        makeHolder(kToolbarWidth, kToolbarHeight, kToolbarColours);
        if (HasFatalFailure()) return;
        openPlaced(kToolbarColours);
        if (HasFatalFailure()) return;
        view()->setOverlayHost(&pictures);
        view()->setToolbarPinned(true, true);
        controller = nnew<QDViewerToolbarController>(view(), &recorder);
    }
    void TearDown() override {
        controller = nullptr;
        OneDisplayTest::TearDown();
    }
    QDRendererView* view() const { return window->view; }
    void draw() {
        QCoreApplication::processEvents();
        view()->renderFrame();
    }
    // The centre of a scene object on the render surface (widget points; scene y grows upwards).
    QPointF centreOf(NGLSceneObject* object) {
        const NGLBBox box = object->worldBounds();
        return QPointF(box.x + box.width / 2, view()->widget()->height() - (box.y + box.height / 2));
    }
    // Waits until the toolbar is laid out with the object placed.
    bool placed(NGLSceneObject* object) {
        return pumpUntil(
            [&] {
                draw();
                const NGLBBox box = object->worldBounds();
                return box.width > 0 && box.height > 0 && object->appliedSceneEnabled() &&
                       object->isVisible();
            },
            60.0);
    }
    void click(QPointF at) {
        RenderSurface* surface = view()->renderWidget()->surface();
        QEnterEvent enter(at, at, surface->mapToGlobal(at.toPoint()));
        QCoreApplication::sendEvent(surface, &enter);
        draw();
        for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, at, surface->mapToGlobal(at.toPoint()),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(surface, &event);
            draw();
        }
    }

    // Presses the left button at `from`, moves to `to` in a few steps and releases it there.
    void drag(QPointF from, QPointF to) {
        RenderSurface* surface = view()->renderWidget()->surface();
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, at, surface->mapToGlobal(at.toPoint()), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(surface, &event);
            draw();
        };
        QEnterEvent enter(from, from, surface->mapToGlobal(from.toPoint()));
        QCoreApplication::sendEvent(surface, &enter);
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, from + (to - from) * (step / 4.0), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    PictureStore pictures;
    RecordingViewer recorder;
    NRef<QDViewerToolbarController> controller;
};

TEST(ToolbarSliderIndex, RoundsHalvesUp) {
    const struct {
        double value;
        int64_t index;
    } cases[] = {{0, 0}, {0.49, 0}, {0.5, 1}, {1.49, 1}, {1.5, 2}, {2, 2}, {NAN, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(QDViewerToolbarController::sliderIndex(c.value), c.index) << c.value;
}

TEST_F(Toolbar, SameItemTypesUpdateInPlaceAndAnotherItemRebuilds) {
    controller->setModel(sessionModel(true).get());
    ASSERT_TRUE(controller->toolbar());
    EXPECT_EQ(renderer->toolbar(), controller->toolbar());
    EXPECT_EQ(controller->buildCount(), 1);
    // Items and separators: none after "flex" and none after the last item.
    std::vector<std::string> row;
    for (NGLSceneObject* child : controller->rowChildren()) {
        if (controller->isSeparator(child)) {
            row.push_back("|");
            continue;
        }
        const char* names[] = {"controlMode", "observeMode",  "zoomFit",  "zoomActual",
                               "screenLock",  "screenUnlock", "ftButton", "connectionInfoButton"};
        std::string name = "?";
        for (const char* n : names)
            if (controller->control(n) == child) name = n;
        if (controller->slider("qualitySlider") && child->children() && child->children()->count() == 5)
            name = "slider";
        if (controller->recordingLabel() && child->children() && child->children()->count() == 1)
            name = "rec";
        row.push_back(name);
    }
    EXPECT_EQ(row, (std::vector<std::string>{"controlMode", "observeMode", "|", "zoomFit", "zoomActual", "|",
                                             "screenLock", "screenUnlock", "|", "ftButton", "|",
                                             "connectionInfoButton", "|", "slider", "|", "rec"}));
    // Right after a build the active mode button is selected and enabled; the active lock state hides.
    NGLButton* control = controller->button("controlMode");
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->isSelected());
    EXPECT_TRUE(control->isEnabled());
    EXPECT_TRUE(controller->button("screenLock")->isVisible());
    EXPECT_FALSE(controller->button("screenUnlock")->isVisible());

    // Same types: the same objects, new titles, the active mode selected but not clickable.
    NGLButton* ft = controller->button("ftButton");
    controller->setModel(sessionModel(false, "Files").get());
    EXPECT_EQ(controller->buildCount(), 1);
    EXPECT_EQ(controller->button("ftButton"), ft);
    EXPECT_EQ(std::string(ft->title()->UTF8String()), "Files");
    NGLButton* observe = controller->button("observeMode");
    EXPECT_TRUE(observe->isSelected());
    EXPECT_FALSE(observe->isEnabled());
    EXPECT_FALSE(controller->button("controlMode")->isSelected());

    // An equal model changes nothing; one more item rebuilds everything.
    controller->setModel(sessionModel(false, "Files").get());
    EXPECT_EQ(controller->buildCount(), 1);
    NRef<NDictionary> bigger = model(
        {item("controlObserveButtons", {entry("controlMode", "Control", true)}),
         item("zoomButtons", {entry("zoomFit", "Fit")}), item("lockButtons", {entry("screenLock", "Lock")}),
         item("ftButton", {}), item("flex", {}), item("connectionInfoButton", {}), slider("qualitySlider", 1),
         item("recLabel", {}), item("chatButton", {})});
    controller->setModel(bigger.get());
    EXPECT_EQ(controller->buildCount(), 2);
    EXPECT_NE(controller->button("ftButton"), ft);
    EXPECT_EQ(renderer->toolbar(), controller->toolbar());
}

TEST_F(Toolbar, ADisabledModelDisablesItsControlsButNotTheWindowButtons) {
    NRef<NMutableDictionary> selector = item("scaleSelector", {});
    controller->setModel(model({item("zoomButtons", {entry("zoomFit", "Fit")}), selector,
                                item("chatButton", {entry("chat", "Chat")}), slider("bppSlider", 0)},
                               true)
                             .get());
    for (const char* name : {"zoomFit", "scaleSelector", "chatButton"}) {
        ASSERT_TRUE(controller->button(name)) << name;
        EXPECT_FALSE(controller->button(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(controller->slider("bppSlider")->isEnabled());
    for (const char* name : {"__pintoolbar__", "__more__", "__minimize__", "__fullscreen__", "__close__"}) {
        ASSERT_TRUE(controller->button(name)) << name;
        EXPECT_TRUE(controller->button(name)->isEnabled()) << name;
    }
    // A disabled model's slider moves perform nothing.
    controller->slider("bppSlider")->setValue(2);
    controller->sliderChanged(controller->slider("bppSlider"));
    EXPECT_TRUE(recorder.calls.empty());
    // Enabled again by an update in place.
    controller->setModel(model({item("zoomButtons", {entry("zoomFit", "Fit")}), selector,
                                item("chatButton", {entry("chat", "Chat")}), slider("bppSlider", 0)})
                             .get());
    EXPECT_EQ(controller->buildCount(), 1);
    EXPECT_TRUE(controller->slider("bppSlider")->isEnabled());
    EXPECT_TRUE(controller->button("zoomFit")->isEnabled());
}

TEST_F(Toolbar, ClicksOnTheButtonsOnScreenReachTheViewer) {
    controller->setModel(sessionModel(true).get());
    const struct {
        const char* key;
        std::vector<std::string> calls;
    } cases[] = {
        {"zoomFit", {"zoomFit:window-1"}},
        {"zoomActual", {"zoomActual:window-1"}},
        {"observeMode", {"observeMode"}},
        {"screenLock", {"screenLock"}},
        {"ftButton", {"fileTransfer:ft"}},
        {"connectionInfoButton", {"connectionInfoShow"}},
        {"connectionInfoButton", {"connectionInfoHide"}},
        {"__fullscreen__", {"fullscreen:1"}},
        {"__pintoolbar__", {"pin:0"}},
        {"__minimize__", {"minimize"}},
        {"__close__", {"close:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        NGLButton* target = controller->button(c.key);
        ASSERT_TRUE(target);
        ASSERT_TRUE(placed(target));
        recorder.calls.clear();
        click(centreOf(target));
        EXPECT_EQ(recorder.calls, c.calls);
    }
}

TEST_F(Toolbar, TheSliderShowsTheSelectedValueAndAMovePerformsTheNearestValue) {
    controller->setModel(sessionModel(true).get());
    NGLTickedSlider* bar = controller->slider("qualitySlider");
    ASSERT_TRUE(bar);
    ASSERT_TRUE(placed(bar));
    EXPECT_FLOAT_EQ(bar->position(), 0.5f);
    EXPECT_EQ(std::string(bar->title()->UTF8String()), "Medium");
    EXPECT_EQ(bar->stepCount(), 3);
    // Moved to the right end: the third value with its parameter.
    bar->setValue(2);
    draw();
    controller->sliderChanged(bar);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"tarnQualitySet:20"});
    // An update in place moves the knob and the title to the model's value.
    controller->setModel(sessionModel(true, "File transfer", false, 0).get());
    EXPECT_EQ(controller->buildCount(), 1);
    EXPECT_FLOAT_EQ(bar->position(), 0.0f);
    EXPECT_EQ(std::string(bar->title()->UTF8String()), "Low");
}

// Each kind of slider is reported where it is drawn: its entry of the placement line (what tools
// driving the program click by) lies on the toolbar, and the toolbar's bounds, whose lower edge the
// view's hide rule compares the pointer with, end at the toolbar's own lower edge. The slider's
// ticks layer (no ticks, so no pixels) once stretched both down to the view's lower left corner.
TEST_F(Toolbar, EverySliderIsPlacedOnTheToolbarAndTheToolbarEndsAtItsOwnEdge) {
    for (const char* type : {"qualitySlider", "ssQualitySlider", "bppSlider"}) {
        SCOPED_TRACE(type);
        controller->setModel(model({item("controlObserveButtons", {entry("controlMode", "Control", true),
                                                                   entry("observeMode", "Observe", false)}),
                                    slider(type, 1)})
                                 .get());
        NGLTickedSlider* bar = controller->slider(type);
        ASSERT_TRUE(bar);
        ASSERT_TRUE(placed(bar));
        const double height = view()->widget()->height();
        const NGLBBox own = controller->toolbar()->worldBoundingBox();
        const NGLBBox all = controller->toolbar()->worldBounds();
        EXPECT_DOUBLE_EQ(all.y, own.y) << "the toolbar's bounds reach down to " << height - all.y;

        // "view x y w h 1; ...; <type> x y w h 1; ..." in global points; taken to the view's points.
        const std::string line = controller->placements();
        int viewX = 0, viewY = 0, x = 0, y = 0, w = 0, h = 0, live = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "view %d %d", &viewX, &viewY), 2) << line;
        const size_t at = line.find(std::string("; ") + type + " ");
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_EQ(
            std::sscanf(line.c_str() + at + 3 + std::strlen(type), "%d %d %d %d %d", &x, &y, &w, &h, &live),
            5)
            << line;
        x -= viewX;
        y -= viewY;
        EXPECT_EQ(live, 1) << line;
        EXPECT_GE(w, 72) << line;
        EXPECT_GE(x, std::lround(own.x)) << line;
        EXPECT_LE(x + w, std::lround(own.x + own.width)) << line;
        EXPECT_GE(y, std::lround(height - own.y - own.height)) << line;
        EXPECT_LE(y + h, std::lround(height - own.y)) << line;
    }
}

// The knob dragged by the pointer from the middle value to a place on the track: the value nearest
// to where it was let go (halves up) reaches the viewer.
TEST_F(Toolbar, AKnobDraggedByThePointerPerformsTheNearestValue) {
    const struct {
        float position;  // where on the track the knob is let go, 0 to 1
        const char* call;
    } cases[] = {
        {1.0f, "tarnQualitySet:20"},  {0.0f, "tarnQualitySet:0"},  {0.70f, "tarnQualitySet:10"},
        {0.80f, "tarnQualitySet:20"}, {0.20f, "tarnQualitySet:0"}, {0.30f, "tarnQualitySet:10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        // An equal model changes nothing: another value first, then the middle one again.
        controller->setModel(sessionModel(true, "File transfer", false, 0).get());
        controller->setModel(sessionModel(true, "File transfer", false, 1).get());
        NGLTickedSlider* bar = controller->slider("qualitySlider");
        ASSERT_TRUE(bar);
        ASSERT_TRUE(placed(bar));
        ASSERT_TRUE(pumpUntil(
            [&] {
                draw();
                return std::fabs(bar->appliedPosition() - 0.5f) < 1e-6f &&
                       bar->knob()->worldBounds().width > 0;
            },
            60.0));
        // The scene x the track maps to the position (the mapping grows along the track).
        const NGLBBox track = bar->worldBounds();
        double low = track.x, high = track.x + track.width;
        for (int i = 0; i < 40; ++i) {
            const double middle = (low + high) / 2;
            (bar->positionForX(middle) < c.position ? low : high) = middle;
        }
        const QPointF knob = centreOf(bar->knob());
        recorder.calls.clear();
        drag(knob, QPointF(low, knob.y()));
        EXPECT_EQ(recorder.calls, std::vector<std::string>{c.call});
    }
}

TEST_F(Toolbar, TheRecordingLabelTakesItsTextAndADoubleTapTogglesFullScreen) {
    controller->setRecordingTime(NString::stringWithUTF8String("REC: 0:00:01").get());  // no toolbar yet
    controller->setModel(sessionModel(true).get());
    NGLTextLabel* label = controller->recordingLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(std::string(label->text()->UTF8String()), "REC: 0:00:00");
    // Laid out in the row as wide as its text, and wider with a longer text.
    ASSERT_TRUE(placed(label));
    const double shortWidth = label->worldBounds().width;
    controller->setRecordingTime(NString::stringWithUTF8String("REC: 1234:56:07").get());
    EXPECT_EQ(std::string(label->text()->UTF8String()), "REC: 1234:56:07");
    EXPECT_TRUE(pumpUntil(
        [&] {
            draw();
            return label->worldBounds().width > shortWidth;
        },
        60.0))
        << "the label stayed " << label->worldBounds().width << " wide";
    // An update in place leaves the label alone.
    controller->setModel(sessionModel(false).get());
    EXPECT_EQ(controller->recordingLabel(), label);
    EXPECT_EQ(std::string(label->text()->UTF8String()), "REC: 1234:56:07");

    controller->toolbarDoubleTapped();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"fullscreen:1"});
    controller->button("__fullscreen__")->setSelected(true);
    controller->toolbarDoubleTapped();
    EXPECT_EQ(recorder.calls.back(), "fullscreen:0");
}

}  // namespace

namespace {

TEST_F(Toolbar, AClickOnASelectorOpensItsMenuAndAChoiceReachesTheViewer) {
    NRef<NMutableDictionary> scale = item("scaleSelector", {});
    scale->setObjectForKey(NString::stringWithUTF8String("Scale").get(), s("title"));
    NRef<NMutableArray> children = NMutableArray::array();
    NRef<NMutableDictionary> half = entry("scaleSet", "50%", false, NNumber::numberWithInt(50).get());
    half->setObjectForKey(NString::stringWithUTF8String("menuitem").get(), s("type"));
    children->addObject(half.get());
    scale->setObjectForKey(children.get(), s("children"));
    controller->setModel(model({item("zoomButtons", {entry("zoomFit", "Fit")}), scale}).get());
    NGLButton* selector = controller->button("scaleSelector");
    ASSERT_TRUE(selector);
    ASSERT_TRUE(placed(selector));
    click(centreOf(selector));
    ASSERT_TRUE(pumpUntil([&] { return controller->isMenuShown(); }, 60.0));
    auto* qtMenus = static_cast<QDViewerToolbarQtMenus*>(controller->menus());
    QMenu* menu = qtMenus->menus().selectorMenu(1);
    ASSERT_TRUE(menu);
    ASSERT_FALSE(menu->actions().isEmpty());
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_TRUE(pumpUntil([&] { return !controller->isMenuShown(); }, 60.0));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"scaleSet:50"});
    // Its closing unselects the selector.
    EXPECT_FALSE(selector->isSelected());
}

}  // namespace
