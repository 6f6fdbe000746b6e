// A push button drawn as its icon inside a nine-patch frame (four corner images and four stretched
// edges, plain or blue), with one of four overlays over it: nothing, an animation, a play sign, or a
// pause sign with the animation; each sign in a normal, hovered and pressed form. The button's icon is
// the content and its icon size the frame's outer size. GUI thread only.
#pragma once

#include <QList>
#include <QPixmap>
#include <QPushButton>

class QTimer;

class QDPushButtonWithPlayPause : public QPushButton {
    Q_OBJECT
public:
    enum Mode { kModeNone = 0, kModeAnimation = 1, kModePlay = 2, kModePause = 3 };

    explicit QDPushButtonWithPlayPause(QWidget* parent = nullptr);

    void showNone();
    void showAnimation();
    void showPlay();
    void showPause();
    int mode() const { return mode_; }

    void setAnimationInterval(int milliseconds);
    int animationInterval() const;
    bool isAnimating() const;
    void setAnimationFrames(const QList<QPixmap>& frames) { animationFrames_ = frames; }
    int frameIndex() const { return frameIndex_; }

    void setPlayPixmap(const QPixmap& pixmap);
    void setPlayHoveredPixmap(const QPixmap& pixmap);
    void setPlayPressedPixmap(const QPixmap& pixmap);
    void setPausePixmap(const QPixmap& pixmap);
    void setPauseHoveredPixmap(const QPixmap& pixmap);
    void setPausePressedPixmap(const QPixmap& pixmap);

    // Shows at the next paint.
    void setBlue(bool blue) { blue_ = blue; }
    bool isBlue() const { return blue_; }

    // The sign the overlay shows now (mode 2: a play form, mode 3: a pause form; null otherwise):
    // pressed while the button is down, hovered while the mouse is over an enabled button, else normal.
    QPixmap currentSign() const;
    // The frame image of a piece ("left_top", ...) as the next paint loads it.
    QPixmap framePiece(int index) const;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void timerTimeoutSlot();

private:
    int mode_ = kModeNone;
    QPixmap playPixmap_, playHoveredPixmap_, playPressedPixmap_;
    QPixmap pausePixmap_, pauseHoveredPixmap_, pausePressedPixmap_;
    QTimer* timer_ = nullptr;
    QList<QPixmap> animationFrames_;
    int frameIndex_ = 0;
    bool blue_ = false;
    bool hovered_ = false;
};
