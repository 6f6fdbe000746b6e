// Buttons, the spinner and the splitter of the widget kit. QDSpinner is a 20 x 20 busy indicator that
// cycles through twelve images; QDSplitter reports once when the user has finished dragging its first
// handle (splitterMoveStopped), so that its owner stores the new sizes once, and fills its handles
// with a colour when given one (no style sheet needed); QDIconPushButton paints an icon centred over
// itself; QDPushButtonWithAnimatedIcon shows a title beside an image that cycles through frames while
// busy; QDStyledPushButtonWithPixmap is drawn as an icon and a title over background images chosen by
// state. GUI thread only; the mutexes guard the frame lists and indexes as the widgets always have,
// and are never taken twice.
#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QMutex>
#include <QPushButton>
#include <QSize>
#include <QSplitter>
#include <QString>

class QTimer;

class QDSpinner : public QLabel {
    Q_OBJECT
public:
    static constexpr int kFrameCount = 12;

    explicit QDSpinner(QWidget* parent = nullptr);
    ~QDSpinner() override;

    // Shows the spinner and starts the animation from the first frame, unless it already runs.
    void start();
    // Hides the spinner and stops the animation.
    void stop();

    int frameIndex() const;
    bool isRunning() const;
    int interval() const;
    const QList<QIcon>& frames() const { return frames_; }

private slots:
    void timerTimeoutSlot();

private:
    mutable QMutex mutex_;
    QList<QIcon> frames_;
    QTimer* timer_ = nullptr;
    int frameIndex_ = 0;
    int cycleDuration_ = 800;
};

class QDSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit QDSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The colour the handles are filled with, over their whole area; an invalid colour (the default)
    // leaves their look to the style.
    void setHandleColor(const QColor& color);
    QColor handleColor() const { return handleColor_; }

signals:
    // The user has let go of the first handle after moving the splitter.
    void splitterMoveStopped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSplitterHandle* createHandle() override;

private slots:
    void splitterMoveSlot(int pos, int index);

private:
    bool moving_ = false;
    QColor handleColor_;
};

class QDIconPushButton : public QPushButton {
public:
    explicit QDIconPushButton(QWidget* parent = nullptr);
    // Shown at the next paint, at the button's icon size.
    void setCenterIcon(const QIcon& icon) { centerIcon_ = icon; }
    QIcon centerIcon() const { return centerIcon_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon centerIcon_;
};

class QDPushButtonWithAnimatedIcon : public QPushButton {
    Q_OBJECT
public:
    explicit QDPushButtonWithAnimatedIcon(QWidget* parent = nullptr);

    void addFrame(const QIcon& icon);
    void addFrameFromFile(const QString& path);
    void addFrames(const QList<QIcon>& icons);
    QList<QIcon> frames() const;
    // 0 or less means 2000 ms.
    void setCycleDuration(int milliseconds);
    int interval() const;

    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setIdleIcon(const QIcon& icon);
    QIcon currentIcon() const { return currentIcon_; }
    void setImageSize(const QSize& size);
    void setImageSize(int width, int height) { setImageSize(QSize(width, height)); }
    void setBackgroundColor(const QColor& color) { backgroundColor_ = color; }
    void setHoveredBackgroundColor(const QColor& color) { hoveredBackgroundColor_ = color; }
    void setPressedBackgroundColor(const QColor& color) { pressedBackgroundColor_ = color; }
    void setLeftMargin(int margin);
    void setRightMargin(int margin);
    void setSpacing(int spacing);
    void setCurrentFrame(int index);
    int currentFrame() const;
    int preferredWidth() const;
    bool isAnimating() const;

public slots:
    void start();
    void pause();
    void stop();

signals:
    void imageSwitchingStarted();
    void imageSwitchingPaused();
    void imageSwitchingStopped();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void timerTimeoutSlot();

private:
    void updateInterval();

    mutable QMutex mutex_;
    QList<QIcon> frames_;
    QTimer* timer_ = nullptr;
    QString title_;
    QIcon currentIcon_;
    QIcon idleIcon_;
    QSize imageSize_{20, 20};
    int leftMargin_ = 10;
    int rightMargin_ = 10;
    int spacing_ = 10;
    QColor backgroundColor_;
    QColor pressedBackgroundColor_;
    QColor hoveredBackgroundColor_;
    int frameIndex_ = 0;
    int cycleDuration_ = 800;
    bool hovered_ = false;
};

class QDStyledPushButtonWithPixmap : public QPushButton {
    Q_OBJECT
public:
    explicit QDStyledPushButtonWithPixmap(QWidget* parent = nullptr);

    void setLeftIcon(const QIcon& icon, const QSize& size) {
        leftIcon_ = icon;
        leftIconSize_ = size;
    }
    void setTitle(const QString& title) { title_ = title; }
    void setLeftIconSize(const QSize& size) { leftIconSize_ = size; }
    void setLeftIconSize(int width, int height) { leftIconSize_ = QSize(width, height); }
    void setNormalBackground(const QIcon& icon) { normalBackground_ = icon; }
    void setHoveredBackground(const QIcon& icon) { hoveredBackground_ = icon; }
    void setPressedBackground(const QIcon& icon) { pressedBackground_ = icon; }
    void setCheckedBackground(const QIcon& icon) { checkedBackground_ = icon; }
    QIcon normalBackground() const { return normalBackground_; }
    QIcon hoveredBackground() const { return hoveredBackground_; }
    QIcon pressedBackground() const { return pressedBackground_; }
    QIcon checkedBackground() const { return checkedBackground_; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QIcon leftIcon_;
    QSize leftIconSize_{-1, -1};
    QIcon normalBackground_, hoveredBackground_, pressedBackground_, checkedBackground_;
    bool hovered_ = false;
};
