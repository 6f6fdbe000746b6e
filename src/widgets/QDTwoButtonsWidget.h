// A painted strip with two large buttons side by side, each an icon and a title of up to three small
// lines, separated by a light grey rule and topped by a light grey line. Clicking one (press and release
// on the same button) emits leftButtonTriggered or rightButtonTriggered. Both titles are wrapped to the
// same width; when one needs more lines than the other, a one-line title is split in two so that the
// buttons look alike. GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>

class QFontMetrics;

class QDTwoButtonsWidget : public QWidget {
    Q_OBJECT
public:
    explicit QDTwoButtonsWidget(QWidget* parent = nullptr);

    void setLeftColor(int state, const QColor& color);
    void setRightColor(int state, const QColor& color);
    void setLeftIcon(const QIcon& icon, const QSize& size);
    void setRightIcon(const QIcon& icon, const QSize& size);
    void setLeftTitle(const QString& title);
    void setRightTitle(const QString& title);
    void setLeftTextColor(const QColor& color) { leftTextColor_ = color; }
    void setRightTextColor(const QColor& color) { rightTextColor_ = color; }

    const QStringList& leftLines() const { return leftLines_; }
    const QStringList& rightLines() const { return rightLines_; }
    QRect leftButtonRect() const;
    QRect rightButtonRect() const;
    // The fill state each button shows now: 0 normal, 1 hovered, 2 pressed.
    int leftState() const;
    int rightState() const;

    // A title as lines of at most `width` in the metrics: the title alone when it fits, else words
    // gathered into at most three lines, the third ending in "..." when text was left out, and a word
    // too wide for a line of its own cut and ending in "...".
    static QStringList wrapTitle(const QFontMetrics& metrics, const QString& title, int width);
    // The font the titles are measured and drawn in: the widget's at point size 8.
    QFont titleFont() const;

signals:
    void leftButtonTriggered();
    void rightButtonTriggered();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool hovers(const QRect& button) const;
    void layOutTitles();
    void paintButton(QPainter& painter, const QRect& area, int state, const QMap<int, QColor>& colors,
                     const QIcon& icon, const QSize& iconSize, const QStringList& lines,
                     const QColor& textColor);

    QMap<int, QColor> leftColors_, rightColors_;
    QIcon leftIcon_, rightIcon_;
    QSize leftIconSize_{32, 32}, rightIconSize_{32, 32};
    QString leftTitle_, rightTitle_;
    QStringList leftLines_, rightLines_;
    bool leftPressed_ = false, rightPressed_ = false;
    bool mouseInside_ = false;
    QColor leftTextColor_ = Qt::black, rightTextColor_ = Qt::black;
};
