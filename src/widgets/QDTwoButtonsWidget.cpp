#include "widgets/QDTwoButtonsWidget.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "widgets/QDImageHelpers.h"

namespace {

const QColor& qdTwoButtonsRuleColor() {
    static const QColor rule(QStringLiteral("#eaeaea"));
    return rule;
}

// The characters of `word` that fit after `line` (and a blank when the line has words) with "..."
// behind them, then "...". Without a character that fits, the line's words end in "..." directly.
QString qdTwoButtonsCutWord(const QFontMetrics& metrics, const QString& line, const QString& word,
                            int width) {
    static const QString dots = QStringLiteral("...");
    QString base = line.isEmpty() ? QString() : line + QLatin1Char(' ');
    QString taken;
    for (QChar c : word) {
        if (metrics.horizontalAdvance(base + taken + c + dots) > width) break;
        taken += c;
    }
    return (taken.isEmpty() ? line : base + taken) + dots;
}

// The one-line title in two at a blank, when it has one (see layOutTitles).
bool qdTwoButtonsSplit(const QString& title, QStringList* lines) {
    int blanks = title.count(QLatin1Char(' '));
    if (blanks == 0) return false;
    int at = title.indexOf(QLatin1Char(' '));
    do {
        int next = title.indexOf(QLatin1Char(' '), at + 1);
        if (next < 0) next = title.indexOf(QLatin1Char(' '));
        at = next;
    } while (at < (blanks - 1) / 2);
    *lines = QStringList{title.left(at), title.mid(at + 1)};
    return true;
}

}  // namespace

QDTwoButtonsWidget::QDTwoButtonsWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
}

QStringList QDTwoButtonsWidget::wrapTitle(const QFontMetrics& metrics, const QString& title, int width) {
    if (metrics.horizontalAdvance(title) <= width) return QStringList{title};
    QStringList lines;
    const QStringList words = title.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    QString line;
    for (int i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(candidate) <= width) {
            line = candidate;
        } else if (lines.size() == 2) {
            lines.append(qdTwoButtonsCutWord(metrics, line, word, width));
            return lines;
        } else if (!line.isEmpty()) {
            lines.append(line);
            line.clear();
            --i;  // the same word again, on the new line
        } else {
            lines.append(qdTwoButtonsCutWord(metrics, QString(), word, width));
        }
    }
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

QFont QDTwoButtonsWidget::titleFont() const {
    QFont titles = font();
    titles.setPointSize(8);
    return titles;
}

QRect QDTwoButtonsWidget::leftButtonRect() const {
    int s = (width() - 1) / 2;
    return QRect(0, 0, s, height());
}

QRect QDTwoButtonsWidget::rightButtonRect() const {
    int s = (width() - 1) / 2;
    return QRect(s + 1, 0, s + 1, height());
}

bool QDTwoButtonsWidget::hovers(const QRect& button) const {
    if (!mouseInside_) return false;
    return button.contains(mapFromGlobal(QCursor::pos()));
}

int QDTwoButtonsWidget::leftState() const {
    bool hovered = hovers(leftButtonRect());
    if (leftPressed_ && hovered) return 2;
    if (hovered && !rightPressed_) return 1;
    return 0;
}

int QDTwoButtonsWidget::rightState() const {
    bool hovered = hovers(rightButtonRect());
    if (rightPressed_ && hovered) return 2;
    if (hovered && !leftPressed_) return 1;
    return 0;
}

void QDTwoButtonsWidget::setLeftColor(int state, const QColor& color) {
    leftColors_.insert(state, color);
    update();
}

void QDTwoButtonsWidget::setRightColor(int state, const QColor& color) {
    rightColors_.insert(state, color);
    update();
}

void QDTwoButtonsWidget::setLeftIcon(const QIcon& icon, const QSize& size) {
    if (size.width() >= 0 && size.height() >= 0) leftIconSize_ = size;
    leftIcon_ = icon;
    layOutTitles();
}

void QDTwoButtonsWidget::setRightIcon(const QIcon& icon, const QSize& size) {
    if (size.width() >= 0 && size.height() >= 0) rightIconSize_ = size;
    rightIcon_ = icon;
    layOutTitles();
}

void QDTwoButtonsWidget::setLeftTitle(const QString& title) {
    leftTitle_ = title;
    layOutTitles();
}

void QDTwoButtonsWidget::setRightTitle(const QString& title) {
    rightTitle_ = title;
    layOutTitles();
}

void QDTwoButtonsWidget::layOutTitles() {
    int leftRoom = qMax(0, leftButtonRect().width() - leftIconSize_.width() - 30);
    int rightRoom = qMax(0, rightButtonRect().width() - rightIconSize_.width() - 30);
    int room = qMin(leftRoom, rightRoom);
    QFontMetrics metrics(titleFont());
    leftLines_ = wrapTitle(metrics, leftTitle_, room);
    rightLines_ = wrapTitle(metrics, rightTitle_, room);
    bool leftSingle = leftLines_.size() == 1, rightSingle = rightLines_.size() == 1;
    if (leftSingle && !rightSingle)
        qdTwoButtonsSplit(leftTitle_, &leftLines_);
    else if (rightSingle && !leftSingle)
        qdTwoButtonsSplit(rightTitle_, &rightLines_);
    update();
}

void QDTwoButtonsWidget::mouseMoveEvent(QMouseEvent* event) {
    update();
    QWidget::mouseMoveEvent(event);
}

void QDTwoButtonsWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    leftPressed_ = hovers(leftButtonRect());
    rightPressed_ = hovers(rightButtonRect());
    update();
}

void QDTwoButtonsWidget::mouseReleaseEvent(QMouseEvent*) {
    if (leftPressed_ && hovers(leftButtonRect())) {
        leftPressed_ = rightPressed_ = false;
        update();
        emit leftButtonTriggered();
    } else if (rightPressed_ && hovers(rightButtonRect())) {
        leftPressed_ = rightPressed_ = false;
        update();
        emit rightButtonTriggered();
    } else {
        leftPressed_ = rightPressed_ = false;
        update();
    }
}

void QDTwoButtonsWidget::enterEvent(QEvent* event) {
    mouseInside_ = true;
    update();
    QWidget::enterEvent(event);
}

void QDTwoButtonsWidget::leaveEvent(QEvent* event) {
    mouseInside_ = false;
    update();
    QWidget::leaveEvent(event);
}

void QDTwoButtonsWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutTitles();
}

void QDTwoButtonsWidget::paintButton(QPainter& painter, const QRect& area, int state,
                                     const QMap<int, QColor>& colors, const QIcon& icon,
                                     const QSize& iconSize, const QStringList& lines,
                                     const QColor& textColor) {
    painter.save();
    painter.fillRect(area, colors.value(state));
    double ratio = qdDevicePixelRatio();
    QSize pixels(qRound(iconSize.width() * ratio), qRound(iconSize.height() * ratio));
    QPixmap pixmap;
    if (!icon.isNull() && !pixels.isEmpty()) {
        pixmap = icon.pixmap(pixels, QIcon::Normal, QIcon::Off);
        if (!pixmap.isNull()) pixmap = pixmap.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
    }
    int x = area.left() + 10;
    if (!pixmap.isNull()) {
        painter.drawPixmap(QPoint(x, area.top() + (area.bottom() - iconSize.height() - area.top() + 1) / 2),
                           pixmap);
        x += 10 + iconSize.width();
    }
    painter.setFont(titleFont());
    int lineHeight = painter.fontMetrics().height();
    int n = lines.size();
    int y = area.top() - 1 + (area.bottom() - n * (lineHeight + 2) - area.top() + 1) / 2;
    painter.setPen(textColor);
    for (const QString& line : lines) {
        y += lineHeight;
        painter.drawText(QPoint(x, y), line);
        y += n <= 2 ? 2 : 1;
    }
    painter.restore();
}

void QDTwoButtonsWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::transparent);
    QRect left = leftButtonRect();
    if (!left.isEmpty())
        paintButton(painter, left, leftState(), leftColors_, leftIcon_, leftIconSize_, leftLines_,
                    leftTextColor_);
    int s = (width() - 1) / 2;
    painter.fillRect(QRect(s, 0, 1, height()), qdTwoButtonsRuleColor());
    QRect right = rightButtonRect();
    if (!right.isEmpty())
        paintButton(painter, right, rightState(), rightColors_, rightIcon_, rightIconSize_, rightLines_,
                    rightTextColor_);
    painter.save();
    painter.setPen(qdTwoButtonsRuleColor());
    painter.drawLine(event->rect().left(), 0, event->rect().right() + 1, 0);
    painter.restore();
}
