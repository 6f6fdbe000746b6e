// Drives a viewer window's sizing rules from its Qt events.
//
// The driver filters the window's events: resizes the window did not make itself become resize bursts
// (size command, enter, sizing messages, and the exit after a short quiet time on the driver's clock);
// the window manager's maximise and restore become size messages; the platform window's exposures and
// geometry changes let a new window's placement settle once the window manager has framed it
// (QDViewerWindowSizing::settleInitialPlacement). On X11 the window manager resizes
// the window before telling it, so the aspect rectangle the sizing messages compute is applied once,
// when the burst ends, before the exit message runs its own correction. Everything the rules do to the
// window goes through the geometry facade over QScreen and the frame geometry.
//
// Threading: GUI thread only. Lifetime: a child of the window; the delegate outlives it or is cleared
// with setDelegate(nullptr).
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "viewer/QDResizeBurst.h"
#include "viewer/QDViewerWindowSizing.h"
#include "viewer/qt/QDQtWindowGeometry.h"

class QWidget;
class QWindow;

// Monotonic microseconds; tests give their own.
class MQDSizingClock {
public:
    virtual ~MQDSizingClock() = default;
    virtual int64_t nowMicroseconds() = 0;
};

class QDViewerWindowSizingQt : public QObject {
    Q_OBJECT
public:
    // Without a clock the system's monotonic clock is used.
    QDViewerWindowSizingQt(QWidget* window, MQDSizingClock* clock = nullptr);
    ~QDViewerWindowSizingQt() override;

    void setDelegate(MQDWindowSizingDelegate* delegate) { sizing_.setDelegate(delegate); }
    QDViewerWindowSizing& sizing() { return sizing_; }
    QDQtWindowGeometry& geometry() { return geometry_; }
    QDResizeBurst& burst() { return burst_; }

    // Sends one message to the rules (what the window's events do; tests send any).
    bool send(QDSizingMessage& message);
    // Runs the burst's timer now, as the timer does when it fires.
    void checkBurst();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dispatch(std::vector<QDSizingMessage>& messages);
    void settlePlacement();
    void scheduleBurst();
    int64_t now();

    QWidget* window_;
    QPointer<QWindow> platformWindow_;  // the window's platform window, watched once shown
    MQDSizingClock* clock_;
    QDQtWindowGeometry geometry_;
    QDViewerWindowSizing sizing_;
    QDResizeBurst burst_;
    QTimer burstTimer_;
    QDWindowRect lastRect_;
    bool haveLastRect_ = false;
    // The aspect rectangle of the burst's last sizing message.
    QDWindowRect burstTarget_;
    bool haveBurstTarget_ = false;
    bool wasMaximized_ = false;
};
