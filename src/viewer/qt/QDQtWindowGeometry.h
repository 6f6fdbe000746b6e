// The window system of a viewer window, over Qt: its frame and client geometry, the screens and their
// available areas (QScreen), placement, minimum size and full screen. Device pixels are Qt's logical
// pixels times the application's device pixel ratio.
//
// The frame is the window manager's: it is known once the window manager has taken the shown window
// in, so `windowRect` answers false while the window is hidden and reads as the client area alone
// until the frame is there (the sizing rules use the frame metrics, zero here, in the meantime and
// keep no frame extras that measure zero).
//
// Threading: GUI thread only. Lifetime: owned by the window's sizing driver; the widget outlives it.
#pragma once

#include <QPointer>
#include <QWidget>

#include "viewer/QDViewerWindowSizing.h"

class QDQtWindowGeometry : public MQDWindowGeometry {
public:
    explicit QDQtWindowGeometry(QWidget* window);

    double devicePixelRatio() override;
    bool windowRect(QDWindowRect* rect) override;
    bool clientSize(int* width, int* height) override;
    QDLogicalRect geometry() override;
    QDMonitorInfo monitorNearest(const QDWindowRect& rect) override;
    std::vector<QDWindowRect> monitors() override;
    void frameMetrics(int* captionHeight, int* frameWidth, int* frameHeight) override;
    void setWindowRect(const QDWindowRect& rect, bool raise) override;
    bool normalPlacement(QDWindowRect* rect) override;
    void restorePlacement(const QDWindowRect& rect) override;
    void setMinimumSize(int width, int height) override;
    int minimumWidth() override;
    bool isFullScreen() override;
    void showFullScreen() override;

    // A logical rectangle in device pixels, and back (halves up).
    QDWindowRect toDevice(const QRect& logical);
    QRect toLogical(const QDWindowRect& device);
    // Whether the rectangle is the last one the rules asked for (its resize is not the user's).
    bool isRequested(const QDWindowRect& rect) const { return hasRequested_ && rect == requested_; }

private:
    // The frame around the client area in logical pixels (zero while the window is hidden).
    QMargins frameMargins();

    QPointer<QWidget> window_;
    QDWindowRect requested_;
    bool hasRequested_ = false;
};
