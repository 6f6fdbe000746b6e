// The output window of the RDP control ("OPWindowClass"): draws the session's frame buffer and hands
// the keyboard and the pointer to the session.
//
// The picture is drawn at one scale: with SmartSizing it is stretched to the window, else it is shown
// at the zoom level (100 % without zoom) and the window takes that size inside the control's main
// window, which scrolls. Pointer positions go back through the same scale.
//
// Keys go as RDP scan codes, from the X11 key code through FreeRDP's keyboard helpers; a key without
// one (no X11 key code, as on platforms other than xcb) sends its text as Unicode input. Keys held when
// the window loses the focus are let go on the remote side. GUI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <set>

class MRdpControlHosting;

class NRdpOutputWindow : public QWidget {
    Q_OBJECT
public:
    explicit NRdpOutputWindow(MRdpControlHosting* hosting, QWidget* parent = nullptr);

    // Recomputes the scale and, without SmartSizing, the window's size (after a new desktop size, zoom
    // or SmartSizing).
    void updateGeometryForPicture();
    // The part of the picture that changed, in desktop pixels.
    void pictureChanged(const QRect& desktopArea);
    // Lets go of the control (its container clears it): nothing is drawn or sent afterwards.
    void detach();

    // Desktop coordinates of a point of this window, and the window's rectangle of a desktop area.
    QPoint toDesktop(const QPointF& local) const;
    QRect toWindow(const QRect& desktopArea) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void key(QKeyEvent* event, bool down);
    void button(QMouseEvent* event, bool down);
    QSize desktopSize() const;
    // The scale of the picture for a desktop of that size (without asking the frame buffer).
    QPointF scaleFor(const QSize& desktop) const;
    double scaleX() const;
    double scaleY() const;

    MRdpControlHosting* hosting_;
    std::set<uint32_t> held_;
    int wheelRemainder_ = 0;
};
