// The window of an RDP session: the RDP control's container (platform/rdpcontrol/qt/NRdpControlWidget.h)
// made for the control's class id, as the top-level window the user sees. It tells its delegate (the
// viewer, MSRDPViewer.h) about the window changes that matter: a maximise request (which the viewer
// turns into full screen instead), minimise and restore, size changes, and the entries chosen in the
// window menu. The window manager moves and sizes the window itself, so no end of a move or size loop
// is told: every size change comes as it happens. Every delegate call is
// skipped once the delegate is cleared (`clear` clears it before the control goes).
//
// GUI thread only. Log tag "AxViewerWidget".
#pragma once

#include <QSize>

#include "platform/rdpcontrol/qt/NRdpControlWidget.h"

class AxViewerWidgetDelegate {
public:
    virtual void processWindowMaximization() = 0;
    virtual void processWindowNormalization() = 0;
    virtual void windowDidMinimize() = 0;
    virtual void windowDidRestore() = 0;
    virtual void windowDidResize(const QSize& size) = 0;
    // An entry of the window menu was chosen.
    virtual void handleSystemCommand(uint32_t id) = 0;

protected:
    ~AxViewerWidgetDelegate() = default;
};

class AxViewerWidget : public NRdpControlWidget {
    Q_OBJECT
public:
    AxViewerWidget(const QString& classId, AxViewerWidgetDelegate* delegate, QWidget* parent);
    ~AxViewerWidget() override;

    // Lets the delegate go, then the control.
    void clear() override;
    void clearDelegate() { delegate_ = nullptr; }

    // The wanted client size; the window is never made larger (0: no limit).
    void setContentSize(const QSize& size);
    QSize contentSize() const { return contentSize_; }

protected:
    void systemCommand(uint32_t id) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AxViewerWidgetDelegate* delegate_;
    QSize contentSize_;
    bool minimized_ = false;
};
