// What the viewer window tests share: one private X display (1920 x 1080) with Mesa's llvmpipe and one
// QApplication for the whole program, a scripted viewer (the windows' and views' delegate and the
// views' session link, recording what reaches it), frame buffers painted in four known quadrants, and
// the viewer's part of making a window for each renderer of a holder (what the Qt viewer does).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "peers/XvfbDisplay.h"
#include "viewer/qt/QDViewerWindowDelegate.h"
#include "viewer/qt/QDViewerWindowSizingQt.h"

class NDictionary;
class NError;
class QDGLRenderer;
class QDGLRendererHolder;
class QDQtViewerWindowController;
class QDRendererView;
class QDViewerWindow;
class RFBFramebuffer;

namespace viewergui {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// The display of the program; null before the environment is up.
peers::XvfbDisplay* display();

// Colours as 0xRRGGBB.
using Quadrants = std::array<uint32_t, 4>;  // top left, top right, bottom left, bottom right

// A frame buffer of the size in four coloured quadrants (halves rounded down go left and up).
NRef<RFBFramebuffer> quadrantFrameBuffer(int width, int height, const Quadrants& colours);
// Paints the frame buffer's quadrants anew and marks the whole of it updated.
void paintQuadrants(RFBFramebuffer* frameBuffer, const Quadrants& colours);

struct PointerEvent {
    uint8_t buttons;
    int64_t x, y;
    bool move;
};

class ScriptedViewer : public QDViewerWindowDelegate, public QDRendererViewConnection {
public:
    // ---- QDViewerWindowDelegate ----
    void windowActivated(QDViewerWindow*) override { ++activated; }
    void windowDeactivated(QDViewerWindow*) override { ++deactivated; }
    void windowShown(QDViewerWindow*) override { ++shown; }
    void windowHidden(QDViewerWindow*) override { ++hidden; }
    void windowClosed(QDViewerWindow*) override { ++closed; }
    int32_t shouldConfirmClose() override { return closeReason; }
    void setFullscreen(bool on) override { fullscreenRequests.push_back(on); }
    void setAutoRendering(bool on) override { autoRendering.push_back(on); }
    void renderOnPaint() override {}
    void sizeMoveStarted() override {}
    void sizeMoveEnded() override {}
    void sendMouseMoveAtCursor() override {}
    NIntSize frameBufferSize() override { return NIntSize{0, 0}; }
    bool fullscreenByMaximization() override { return false; }
    bool isPlayback() override { return false; }
    void showObserveNotice() override { ++observeNotices; }
    void setZoomActionsState(bool actual, bool fit) override {
        actualSizeEnabled = actual;
        fitEnabled = fit;
    }
    void reportError(NError* error) override;
    bool fitWindowsToActualSize() override;

    // ---- QDRendererViewConnection ----
    void sendPointerEvent(uint8_t buttons, int64_t x, int64_t y, bool move) override {
        pointer.push_back(PointerEvent{buttons, x, y, move});
    }
    bool sendWheelSteps(int32_t horizontal, int32_t vertical, int64_t, int64_t) override {
        wheelSteps.push_back({horizontal, vertical});
        return takesWheelSteps;
    }
    bool prefersRawWheelDeltas() override { return rawWheel; }
    void sendScrollEvent(int64_t, int64_t, float horizontal, float vertical, bool precise) override {
        ++scrolls;
        scrollEvents.push_back(ScrollEvent{horizontal, vertical, precise});
    }
    void rendererViewScaleChanged(float, int32_t) override {}
    void rendererViewRequestsFocus(int64_t, int64_t) override {}
    void rendererViewRelinquishesFocus() override {}
    void rendererViewDragStarted() override { ++dragStarts; }
    NRef<QDClipboard> dragClipboard() override { return takesDrops ? clipboard : nullptr; }
    int32_t beginDrop(QDClipboard* dropped) override {
        ++dropsBegun;
        EXPECT_EQ(dropped, clipboard.get());
        return dropResult;
    }
    void dragLeft() override { ++dragsLeft; }
    void finishDragOut(NArray* items, NString* target) override;
    bool supportsTabletEvents() override { return takesPens; }
    void sendTabletPointEvent(const NGLTabletPointRecord& record) override { penPoints.push_back(record); }
    void sendTabletProximityEvent(const NGLTabletProximityRecord& record) override {
        penProximities.push_back(record);
    }

    struct ScrollEvent {
        float horizontal, vertical;
        bool precise;
    };
    std::vector<ScrollEvent> scrollEvents;
    std::vector<std::pair<int32_t, int32_t>> wheelSteps;
    bool takesWheelSteps = false;
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    bool takesDrops = true;
    int32_t dropResult = 0;
    int dropsBegun = 0, dragsLeft = 0, dragStarts = 0;
    std::vector<std::string> dragOuts;  // "<items, comma separated> -> <target>"
    bool takesPens = true;
    std::vector<NGLTabletPointRecord> penPoints;
    std::vector<NGLTabletProximityRecord> penProximities;

    int activated = 0, deactivated = 0, shown = 0, hidden = 0, closed = 0, observeNotices = 0;
    int32_t closeReason = 0;
    std::vector<bool> fullscreenRequests, autoRendering;
    bool actualSizeEnabled = false, fitEnabled = false;
    std::vector<std::string> errors;
    std::vector<PointerEvent> pointer;
    bool rawWheel = false;
    int scrolls = 0;
    std::vector<QDQtViewerWindowController*> controllers;  // for fitWindowsToActualSize
};

// One viewer window over a renderer, as the Qt viewer makes it: window, view, controller, the view
// bound to the renderer, the window sized from the stored record (or its initial geometry), shown and
// rendering.
struct ViewerWindow {
    NRef<QDQtViewerWindowController> controller;
    QDViewerWindow* window = nullptr;
    QDRendererView* view = nullptr;
    int32_t initResult = -1;
    std::string error;

    // Tears the controller down (hides and deletes the window later).
    void close();
};

// A clock the test moves (microseconds).
class HandClock : public MQDSizingClock {
public:
    int64_t nowMicroseconds() override { return now; }
    int64_t now = 1000000;
};

// With a clock, the window's resize bursts and the view's toolbar timers run on it.
std::unique_ptr<ViewerWindow> openWindow(ScriptedViewer& viewer, QDGLRenderer* renderer, NDictionary* stored,
                                         int preferredContextKind = 0, bool show = true,
                                         MQDSizingClock* clock = nullptr);

// The render widget's rectangle on the screen (device pixels = logical pixels here).
QRect screenRect(QDRendererView* view);

// Pumps the event loop until a screenshot holds, at every point, the colour given (within a small
// tolerance); false when that did not come within the limit. `found` gets the last colours read.
struct Probe {
    int x, y;  // on the screen
    uint32_t colour;
};
bool waitForPixels(const std::vector<Probe>& probes, std::vector<uint32_t>* found = nullptr,
                   double seconds = 60.0);
// The same with the points worked out anew for every screenshot, after the events before it: for a
// window that a window manager may still move or resize after the state a test waited for (its last
// configure comes later), so points taken once would look at where the window no longer is.
bool waitForPixels(const std::function<std::vector<Probe>()>& probes, std::vector<uint32_t>* found = nullptr,
                   double seconds = 60.0);

bool nearColour(uint32_t a, uint32_t b, int tolerance = 3);

}  // namespace viewergui
