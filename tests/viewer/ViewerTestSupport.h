// A scripted window system for the sizing tests: one window with a fixed frame (16 × 39 device pixels
// around the client area) on the screens the test lists, recording what the sizing code asks of it.
#pragma once

#include <string>
#include <vector>

#include "viewer/QDViewerWindowSizing.h"

constexpr int kViewerTestExtraWidth = 16;
constexpr int kViewerTestExtraHeight = 39;

class ScriptedWindowGeometry : public MQDWindowGeometry {
public:
    double dpr = 1.0;
    QDWindowRect window{100, 100, 100 + 816, 100 + 489};
    bool windowReadable = true;
    std::vector<QDMonitorInfo> screens{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
    bool fullScreen = false;
    int minimumWidthSet = 0;
    int minimumHeightSet = 0;
    std::vector<QDWindowRect> moves;  // every setWindowRect and restorePlacement
    bool lastRaise = false;
    bool placementReadable = true;
    bool fullScreenShown = false;

    double devicePixelRatio() override { return dpr; }
    bool windowRect(QDWindowRect* rect) override {
        if (!windowReadable) return false;
        *rect = window;
        return true;
    }
    bool clientSize(int* width, int* height) override {
        if (!windowReadable) return false;
        *width = window.width() - kViewerTestExtraWidth;
        *height = window.height() - kViewerTestExtraHeight;
        return true;
    }
    QDLogicalRect geometry() override {
        return QDLogicalRect{int((window.left + kViewerTestExtraWidth / 2) / dpr),
                             int((window.top + kViewerTestExtraHeight) / dpr),
                             int((window.width() - kViewerTestExtraWidth) / dpr),
                             int((window.height() - kViewerTestExtraHeight) / dpr)};
    }
    QDMonitorInfo monitorNearest(const QDWindowRect& rect) override {
        int x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
        for (const QDMonitorInfo& screen : screens) {
            if (x >= screen.monitor.left && x < screen.monitor.right && y >= screen.monitor.top &&
                y < screen.monitor.bottom) {
                return screen;
            }
        }
        return screens.front();
    }
    std::vector<QDWindowRect> monitors() override {
        std::vector<QDWindowRect> all;
        for (const QDMonitorInfo& screen : screens) all.push_back(screen.monitor);
        return all;
    }
    void frameMetrics(int* captionHeight, int* frameWidth, int* frameHeight) override {
        *captionHeight = 20;
        *frameWidth = 3;
        *frameHeight = 3;
    }
    void setWindowRect(const QDWindowRect& rect, bool raise) override {
        window = rect;
        lastRaise = raise;
        moves.push_back(rect);
    }
    bool normalPlacement(QDWindowRect* rect) override {
        if (!placementReadable) return false;
        *rect = window;
        return true;
    }
    void restorePlacement(const QDWindowRect& rect) override {
        window = rect;
        moves.push_back(rect);
    }
    void setMinimumSize(int width, int height) override {
        minimumWidthSet = width;
        minimumHeightSet = height;
    }
    int minimumWidth() override { return minimumWidthSet; }
    bool isFullScreen() override { return fullScreen; }
    void showFullScreen() override { fullScreenShown = true; }
};

// The viewer's side, as a list of the calls it got.
class RecordingSizingDelegate : public MQDWindowSizingDelegate {
public:
    std::vector<std::string> calls;
    bool byMaximization = false;

    void setFullscreen(bool on) override { calls.push_back(on ? "setFullscreen(1)" : "setFullscreen(0)"); }
    void setAutoRendering(bool on) override {
        calls.push_back(on ? "setAutoRendering(1)" : "setAutoRendering(0)");
    }
    void renderOnPaint() override { calls.push_back("renderOnPaint"); }
    void sizeMoveStarted() override { calls.push_back("sizeMoveStarted"); }
    void sizeMoveEnded() override { calls.push_back("sizeMoveEnded"); }
    bool fullscreenByMaximization() override { return byMaximization; }
};
