// The remote cursor on the local screen: a session's cursor bitmap turned into a QCursor scaled for the
// screen and the session's scale, and the widget side of a render view's cursor rules (the remote
// cursor, the arrow, or the blank cursor while the process's system-cursor count hides it).
//
// Threading: GUI thread only. Lifetime: the sink belongs to its render view; the widget outlives it.
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "foundation/containers/NGeometry.h"
#include "viewer/QDViewCursorState.h"

class NBitmap;

struct QDConvertedCursor {
    // Scaled for the screen, at the device pixel ratio; the hot spot in logical pixels.
    QPixmap pixmap;
    QPoint hotSpot;
    // What the renderer's cursor sprite gets: the unscaled bitmap's hot spot and scale.
    NIntPoint spriteHotSpot{0, 0};
    double spriteScale = 1.0;

    QCursor cursor() const { return QCursor(pixmap, hotSpot.x(), hotSpot.y()); }
};

// Converts a cursor bitmap of format RGBA32 or BGRA32 taken at `scale` remote pixels per local pixel,
// for a screen scale factor and device pixel ratio. False, with a log line, for another pixel format,
// an empty or inconsistent bitmap, or a scale that is not a positive number; `converted` is then left
// as it was.
bool qdConvertCursor(NBitmap* bitmap, NIntPoint hotSpot, double scale, double screenScaleFactor,
                     double devicePixelRatio, QDConvertedCursor* converted);

// Shows a render view's cursor choice on its widget.
class QDViewCursorWidgetSink : public MQDViewCursorSink {
public:
    explicit QDViewCursorWidgetSink(QWidget* widget);

    void setRemoteCursor(const QCursor& cursor);
    void showViewCursor(bool remote) override;
    void systemCursorChanged() override;

private:
    void apply();

    QPointer<QWidget> widget_;
    QCursor remoteCursor_{Qt::ArrowCursor};
    bool haveRemoteCursor_ = false;
    bool remote_ = false;
};
