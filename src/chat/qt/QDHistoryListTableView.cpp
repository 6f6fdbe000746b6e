// The history pane's table and cell painter (QDHistoryListTableView.h).
#include "chat/qt/QDHistoryListTableView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <cmath>
#include <cstdlib>

#include "chat/QDChatHub.h"
#include "chat/qt/QDBottomToTopHeaderView.h"
#include "chat/qt/QDHistoryListModel.h"
#include "foundation/qt/NLocalizeQt.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

constexpr int kQDHistoryErrorIconKey = 103;
constexpr int kQDHistoryTypingRowHeight = 40;
constexpr int kQDHistoryDayRowHeight = 10;
// Rows built beyond the view's edges, so that a step of scrolling finds them measured.
constexpr int kQDHistoryBuildMargin = 4;
// Building stops after this many rounds of measured heights bringing unbuilt rows into view.
constexpr int kQDHistoryBuildRounds = 8;
// The time one round of building between events may take, well inside a frame.
constexpr int kQDHistoryBackgroundBuildMs = 4;
// Dragging a selection past an edge scrolls this far every interval.
constexpr int kQDHistoryAutoScrollStep = 15;
constexpr int kQDHistoryAutoScrollInterval = 100;

QFont historyApplicationFont(double points) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    return font;
}

struct HistoryStateLook {
    const char* background;
    const char* text;
    int icon;  // 0 none, 1 spinner, 2 error
    int iconSize;
};

HistoryStateLook historyLookForState(int state) {
    switch (state) {
        case kQDChatStatusSent:
        case kQDChatStatusDelivered:
            return {"#f7f7f8", "#8e9498", 0, 0};
        case kQDChatStatusPending:
            return {"#f7f7f8", "#8e9498", 1, 14};
        case kQDChatStatusFailed:
            return {"#ffeeee", "#e24538", 2, 12};
        default:
            return {"#ffffff", "#606060", 0, 0};
    }
}

}  // namespace

// ---- the delegate ----

QDHistoryListDelegateList::QDHistoryListDelegateList(QObject* parent)
    : QItemDelegate(parent), typingText_(nlocalizeQString("Typing...", "[Qt] chat - label")) {
    icons_.insert(kQDHistoryErrorIconKey, qdIconNamed(kQDChatErrorIconName, kQDChatImagesFolder));
    const QString spinnerName = QString::fromLatin1(kQDChatSpinnerName);
    for (int frame = 1; frame <= kQDChatSpinnerFrameCount; ++frame)
        spinnerFrames_.append(qdIconNamed(spinnerName.arg(frame), kQDChatSpinnerFolder, qdIsHighDpi()));
}

QFont QDHistoryListDelegateList::textFont() {
    return historyApplicationFont(8);
}

QFont QDHistoryListDelegateList::headerFont() {
    return historyApplicationFont(9);
}

QFont QDHistoryListDelegateList::timeFont() {
    return historyApplicationFont(6);
}

QFont QDHistoryListDelegateList::dayFont() {
    return historyApplicationFont(6);
}

int QDHistoryListDelegateList::lineHeight() {
    return QFontMetrics(textFont()).height();
}

int QDHistoryListDelegateList::headerMargin() {
    return QFontMetrics(timeFont()).horizontalAdvance(QStringLiteral("99:99")) + 82;
}

int QDHistoryListDelegateList::textTopWithHeader() {
    return int(QFontMetrics(headerFont()).height() + 14 + 8.0);
}

QSize QDHistoryListDelegateList::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QVariantMap row = index.data(Qt::DisplayRole).toMap();
    if (row.value(QStringLiteral("isMessageType")).toBool())
        return QSize(-1, row.value(QStringLiteral("height")).toInt());
    if (row.value(QStringLiteral("isTypingType")).toBool()) return QSize(-1, kQDHistoryTypingRowHeight);
    return QSize(-1, kQDHistoryDayRowHeight);
}

void QDHistoryListDelegateList::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const QVariantMap row = index.data(Qt::DisplayRole).toMap();
    painter->save();
    painter->setClipRect(option.rect);
    if (row.value(QStringLiteral("isMessageType")).toBool())
        paintMessage(painter, option.rect, row);
    else if (row.value(QStringLiteral("isTypingType")).toBool())
        paintTyping(painter, option.rect, row);
    else
        paintDay(painter, option.rect, row);
    painter->restore();
}

void QDHistoryListDelegateList::paintMessage(QPainter* painter, const QRect& rect,
                                             const QVariantMap& row) const {
    const int L = rect.left();
    const int T = rect.top();
    const int R = rect.right();
    const HistoryStateLook look = historyLookForState(row.value(QStringLiteral("state")).toInt());
    painter->fillRect(rect, QColor(look.background));
    const int timeRight = R - 16;
    int y = T + 8;
    const QFont text = textFont();
    const QFontMetrics textMetrics(text);
    int refHeight;
    int refBaseline;
    if (row.value(QStringLiteral("isFirstMessage")).toBool()) {
        const QFont header = headerFont();
        const int hH = QFontMetrics(header).height();
        painter->setFont(header);
        painter->setPen(QColor("#1f77aa"));
        painter->drawText(QPoint(L + 20, T + 8 + hH), row.value(QStringLiteral("header")).toString());
        refHeight = hH;
        refBaseline = T + 8 + hH;
        y = T + 8 + hH + 14;
    } else {
        refHeight = textMetrics.height();
        refBaseline = T + 8 + textMetrics.height() - textMetrics.descent() + 1;
    }

    painter->setFont(text);
    painter->setPen(QColor(look.text));
    const QStringList lines = row.value(QStringLiteral("trimmedLines")).toStringList();
    const int textWidth = row.value(QStringLiteral("textWidth")).toInt();
    const int top = row.value(QStringLiteral("topSelectedLine"), -1).toInt();
    const int bottom = row.value(QStringLiteral("bottomSelectedLine"), -1).toInt();
    for (int k = 0; k < lines.size(); ++k) {
        const QString& line = lines.at(k);
        QTextLayout layout(line, text, painter->device());
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        if (textLine.isValid()) textLine.setLineWidth(textWidth);
        layout.endLayout();
        QVector<QTextLayout::FormatRange> formats;
        if (top >= 0 && top <= k && k <= bottom) {
            QTextLayout::FormatRange range;
            range.format.setBackground(QBrush(Qt::black));
            range.format.setForeground(QBrush(Qt::white));
            const int topFirst = row.value(QStringLiteral("topSelectedLine_firstChar"), -1).toInt();
            const int topLast = row.value(QStringLiteral("topSelectedLine_lastChar"), -1).toInt();
            const int bottomFirst = row.value(QStringLiteral("bottomSelectedLine_firstChar"), -1).toInt();
            const int bottomLast = row.value(QStringLiteral("bottomSelectedLine_lastChar"), -1).toInt();
            if (k == top && topFirst >= 0 && topLast >= 0) {
                range.start = topFirst;
                range.length = std::min(topLast, line.size() - 1) - topFirst + 1;
            } else if (k == bottom && bottomFirst >= 0 && bottomLast >= 0) {
                range.start = bottomFirst;
                range.length = std::min(bottomLast, line.size() - 1) - bottomFirst + 1;
            } else {
                range.start = 0;
                range.length = line.size();
            }
            formats.append(range);
        }
        layout.draw(painter, QPointF(L + 30, y), formats);
        y += textMetrics.height() + 1;
    }

    const QFont timeFontValue = timeFont();
    const QFontMetrics timeMetrics(timeFontValue);
    const int tH = timeMetrics.height();
    const int yTime = refBaseline - std::abs(refHeight - tH - 2) / 2;
    const QString time = row.value(QStringLiteral("time")).toString();
    painter->setFont(timeFontValue);
    painter->setPen(QColor("#9ea0af"));
    painter->drawText(QPoint(timeRight - timeMetrics.horizontalAdvance(time), yTime), time);

    QIcon icon;
    if (look.icon == 1) {
        const int frame = row.value(QStringLiteral("spinnerState")).toInt();
        if (frame >= 0 && frame < spinnerFrames_.size()) icon = spinnerFrames_.at(frame);
    } else if (look.icon == 2) {
        icon = icons_.value(kQDHistoryErrorIconKey);
    }
    if (icon.isNull()) return;
    const double ratio = qdDevicePixelRatio();
    const int side = int(std::lround(look.iconSize * ratio));
    QPixmap pixmap = icon.pixmap(side, side, QIcon::Normal, QIcon::Off)
                         .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    const int w = int(pixmap.width() / ratio);
    const int h = int(pixmap.height() / ratio);
    const int x =
        std::abs(14 - w) / 2 + timeRight - timeMetrics.horizontalAdvance(QStringLiteral("99:99")) - 30;
    painter->drawPixmap(x, yTime - (h + tH - 4) / 2, pixmap);
}

void QDHistoryListDelegateList::paintTyping(QPainter* painter, const QRect& rect,
                                            const QVariantMap& row) const {
    painter->fillRect(rect, QColor("#ffffff"));
    if (!row.value(QStringLiteral("isTyping")).toBool()) return;
    painter->setFont(historyApplicationFont(8.0));
    painter->setPen(QColor("#9ea0af"));
    painter->drawText(rect.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, typingText_);
}

void QDHistoryListDelegateList::paintDay(QPainter* painter, const QRect& rect, const QVariantMap& row) const {
    const int L = rect.left();
    const int T = rect.top();
    const int R = rect.right();
    const int B = rect.bottom();
    painter->fillRect(rect, QColor("#ffffff"));
    const QFont font = dayFont();
    const QFontMetrics metrics(font);
    const int fH = metrics.height();
    const QString text = row.value(QStringLiteral("text")).toString();
    const int boxWidth = metrics.horizontalAdvance(text) + 10;
    const int boxX = L + (R - L + 1 - boxWidth) / 2;
    const int boxY = (B - T - 3 - fH) / 2 + T + 2;
    const double lineY = (B - T - 3) / 2 + T + 2 + 0.5;
    painter->setPen(QColor("#e2e2e2"));
    painter->drawLine(QPointF(L, lineY), QPointF(boxX, lineY));
    painter->drawLine(QPointF(boxX + boxWidth, lineY), QPointF(R, lineY));
    painter->setFont(font);
    painter->setPen(QColor("#9ea0af"));
    painter->drawText(QRect(boxX, boxY, boxWidth, fH), Qt::AlignCenter, text);
}

bool QDHistoryListDelegateList::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem&, const QModelIndex&) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            rightPress_ = mouse->button() == Qt::RightButton ? mouse->pos() : QPoint(-1, -1);
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton && mouse->pos() == rightPress_) {
                if (auto* history = qobject_cast<QDHistoryListModel*>(model))
                    history->emitContextMenuRequested(mouse->pos());
            }
            rightPress_ = QPoint(-1, -1);
            break;
        }
        case QEvent::Leave:
            rightPress_ = QPoint(-1, -1);
            break;
        default:
            break;
    }
    return false;
}

// ---- the table ----

QDHistoryListTableView::QDHistoryListTableView(QWidget* parent)
    : QTableView(parent),
      delegate_(new QDHistoryListDelegateList(this)),
      header_(new QDBottomToTopHeaderView(this)) {
    setVerticalHeader(header_);
    // Day rows are 10 px: the header's style-given minimum must not raise them.
    header_->setMinimumSectionSize(1);
    connect(header_, &QDBottomToTopHeaderView::sectionOrderChanged, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    setMouseTracking(true);
    setShowGrid(false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setItemDelegate(delegate_);
    backgroundBuild_.setSingleShot(true);
    backgroundBuild_.setInterval(0);
    connect(&backgroundBuild_, &QTimer::timeout, this, &QDHistoryListTableView::buildInBackground);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &QDHistoryListTableView::verticalScrollBarValueChanged);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &QDHistoryListTableView::verticalScrollBarRangeChanged);
    autoScrollTimer_.setParent(this);
    autoScrollTimer_.setInterval(kQDHistoryAutoScrollInterval);
    copyAction_ = new QAction(nlocalizeQString("Copy", "[Qt] Chat - context menu"), this);
    connect(copyAction_, &QAction::triggered, this, &QDHistoryListTableView::copySelection);
    addAction(copyAction_);
}

QDHistoryListTableView::~QDHistoryListTableView() {
    if (QDHistoryListModel* history = historyModel()) history->setViewGeometry(nullptr);
}

int QDHistoryListTableView::historyScrollValue() const {
    return verticalScrollBar()->value();
}

int QDHistoryListTableView::historyRowViewportTop(int row) const {
    return rowViewportPosition(row);
}

int QDHistoryListTableView::historyRowHeight(int row) const {
    return rowHeight(row);
}

int QDHistoryListTableView::historyContentLength() const {
    return header_->length();
}

// ---- the text selection's mouse handling ----

void QDHistoryListTableView::leftPress(QMouseEvent* event) {
    const int scroll = verticalScrollBar()->value();
    pressPoint_ = QPoint(event->pos().x(), event->pos().y() + scroll);
    lastY_ = event->pos().y() + scroll;
    pressed_ = true;
    moved_ = false;
    if (QDHistoryListModel* history = historyModel())
        history->setPressPoint(pressPoint_, rowAt(event->pos().y()));
    setFocus(Qt::OtherFocusReason);
}

void QDHistoryListTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftPress(event);
    QTableView::mousePressEvent(event);
}

void QDHistoryListTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftPress(event);
    QTableView::mouseDoubleClickEvent(event);
}

void QDHistoryListTableView::mouseMoveEvent(QMouseEvent* event) {
    if (event->type() != QEvent::MouseMove) return;
    moved_ = true;
    const int scroll = verticalScrollBar()->value();
    const int y = event->pos().y();
    if (pressed_) {
        if (QDHistoryListModel* history = historyModel())
            history->setCurrentPoint(QPoint(event->pos().x(), y + scroll), rowAt(y));
        const int margin = autoScrollMargin();
        const bool movedUp = lastY_ > y + scroll;
        if (y < 2 * margin && movedUp)
            startAutoScroll(true);
        else if (y > height() - 2 * margin && !movedUp)
            startAutoScroll(false);
        else if (rect().contains(mapFromGlobal(QCursor::pos())))
            stopAutoScroll();
    }
    lastY_ = y + scroll;
}

void QDHistoryListTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressPoint_ = QPoint(-1, -1);
        lastY_ = -1;
        pressed_ = false;
        stopAutoScroll();
        // A plain click clears the selection.
        if (!moved_) {
            if (QDHistoryListModel* history = historyModel()) history->clearPointsAndSelection();
        }
    }
    QTableView::mouseReleaseEvent(event);
}

void QDHistoryListTableView::startAutoScroll(bool up) {
    if (autoScrollTimer_.isActive()) return;
    autoScrollConnection_ =
        connect(&autoScrollTimer_, &QTimer::timeout, this,
                up ? &QDHistoryListTableView::scrollUp : &QDHistoryListTableView::scrollDown);
    autoScrollTimer_.start();
}

void QDHistoryListTableView::stopAutoScroll() {
    disconnect(autoScrollConnection_);
    autoScrollTimer_.stop();
}

void QDHistoryListTableView::scrollUp() {
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    bar->setValue(value <= kQDHistoryAutoScrollStep ? 0 : value - kQDHistoryAutoScrollStep);
    if (bar->value() <= 0) stopAutoScroll();
}

void QDHistoryListTableView::scrollDown() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::min(bar->value() + kQDHistoryAutoScrollStep, bar->maximum()));
    if (bar->value() >= bar->maximum()) stopAutoScroll();
}

QDHistoryListModel* QDHistoryListTableView::historyModel() const {
    return qobject_cast<QDHistoryListModel*>(model());
}

void QDHistoryListTableView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (hint == EnsureVisible) return;  // a click does not make the history jump
    QTableView::scrollTo(index, hint);
}

void QDHistoryListTableView::updateGeometries() {
    QTableView::updateGeometries();
    verticalScrollBar()->setSingleStep(10);
}

void QDHistoryListTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (QDHistoryListModel* history = historyModel()) {
        history->setAvailableWidth(viewport()->width());
        history->setViewHeight(event->size().height());
    }
    relayoutRows();
    setColumnWidth(0, viewport()->width());
    // The text may have wrapped anew: the selection keeps its characters.
    if (QDHistoryListModel* history = historyModel()) history->refitSelection();
}

int QDHistoryListTableView::typingRowHeight() {
    return kQDHistoryTypingRowHeight;
}

int QDHistoryListTableView::dayRowHeight() {
    return kQDHistoryDayRowHeight;
}

void QDHistoryListTableView::relayoutRows() {
    QDHistoryListModel* history = historyModel();
    if (!history) {
        resizeRowsToContents();
        return;
    }
    // Every section from the model's heights, without a repaint per section: the sections not built
    // yet mostly have the estimate, which becomes the default size.
    const int count = history->rowCount();
    const int estimate = history->estimatedMessageHeight();
    adjusting_ = true;
    header_->setUpdatesEnabled(false);
    if (estimate > 0 && header_->defaultSectionSize() != estimate) header_->setDefaultSectionSize(estimate);
    for (int r = 0; r < count; ++r) {
        const int height = history->rowHeight(r);
        if (header_->sectionSize(r) != height) header_->resizeSection(r, height);
    }
    header_->setUpdatesEnabled(true);
    history->setContentHeight(header_->length());
    if (reloading_) {
        // After a reload the rows below the view kept their heights: the view keeps its distance from
        // the bottom (older rows came in above), or stays at the bottom.
        QScrollBar* bar = verticalScrollBar();
        updateGeometries();
        bar->setValue(reloadAtBottom_ ? bar->maximum() : header_->length() - reloadDistanceFromBottom_);
        reloading_ = false;
        adjusting_ = false;
        history->noteScrollRange(bar->maximum());
        history->scrollValueChanged(bar->value());
    } else {
        adjusting_ = false;
        // The new range goes to the model, which keeps the view's place or stays at the bottom.
        updateGeometries();
    }
    buildRowsInView();
}

void QDHistoryListTableView::setModel(QAbstractItemModel* newModel) {
    disconnect(aboutToReset_);
    if (QDHistoryListModel* old = historyModel()) old->setViewGeometry(nullptr);
    QTableView::setModel(newModel);
    if (QDHistoryListModel* history = historyModel()) history->setViewGeometry(this);
    if (newModel)
        aboutToReset_ = connect(newModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            // The scroll bar follows the reset's interim layout until the rows are laid out again.
            QScrollBar* bar = verticalScrollBar();
            reloadAtBottom_ = bar->maximum() <= 0 || bar->value() >= bar->maximum();
            reloadDistanceFromBottom_ = header_->length() - bar->value();
            reloading_ = true;
            adjusting_ = true;
        });
}

void QDHistoryListTableView::buildRowsInView() {
    QDHistoryListModel* history = historyModel();
    if (!history || adjusting_ || history->rowCount() == 0) return;
    const int viewHeight = viewport()->height();
    for (int round = 0; round < kQDHistoryBuildRounds; ++round) {
        // Bottom to top: the lowest row index stands at the bottom of the view. Rows that fill less
        // than the view stand at its top, the bottom of the view then below the last one.
        int lowest = rowAt(viewHeight - 1);
        if (lowest < 0) lowest = 0;
        int highest = rowAt(0);
        if (highest < 0) highest = history->rowCount() - 1;
        const QVector<int> changed =
            history->buildRows(lowest - kQDHistoryBuildMargin, highest + kQDHistoryBuildMargin);
        if (changed.isEmpty()) break;
        applyRowHeights(changed);
    }
    if (!backgroundBuild_.isActive()) backgroundBuild_.start();
}

void QDHistoryListTableView::buildInBackground() {
    QDHistoryListModel* history = historyModel();
    if (!history || history->rowCount() == 0) return;
    const int viewHeight = viewport()->height();
    const int lowest = std::max(0, rowAt(viewHeight - 1));
    int highest = rowAt(0);
    if (highest < 0) highest = history->rowCount() - 1;
    QVector<int> changed;
    const bool more = history->buildNearest(lowest, highest, kQDHistoryBackgroundBuildMs, &changed);
    if (!changed.isEmpty()) applyRowHeights(changed);
    if (more) backgroundBuild_.start();
}

void QDHistoryListTableView::applyModelHeightChanges() {
    QDHistoryListModel* history = historyModel();
    if (!history) return;
    const QVector<int> changed = history->takeHeightChanges();
    if (!changed.isEmpty()) applyRowHeights(changed);
    buildRowsInView();
}

void QDHistoryListTableView::applyRowHeights(const QVector<int>& rows) {
    QDHistoryListModel* history = historyModel();
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    const int anchor = rowAt(viewport()->height() - 1);
    const int anchorBottom = anchor >= 0 ? rowViewportPosition(anchor) + rowHeight(anchor) : 0;
    adjusting_ = true;
    header_->setUpdatesEnabled(false);
    for (int r : rows)
        if (r >= 0 && r < header_->count()) header_->resizeSection(r, history->rowHeight(r));
    header_->setUpdatesEnabled(true);
    history->setContentHeight(header_->length());
    updateGeometries();
    if (atBottom)
        bar->setValue(bar->maximum());
    else if (anchor >= 0)
        bar->setValue(header_->sectionPosition(anchor) + rowHeight(anchor) - anchorBottom);
    adjusting_ = false;
    history->noteScrollRange(bar->maximum());
    history->scrollValueChanged(bar->value());
    viewport()->update();
}

void QDHistoryListTableView::showContextMenu(const QPoint& position) {
    QDHistoryListModel* history = historyModel();
    copyAction_->setEnabled(history && history->hasSelection());
    QMenu menu(this);
    menu.addActions(actions());
    menu.exec(viewport()->mapToGlobal(position));
}

void QDHistoryListTableView::verticalScrollBarValueChanged(int) {
    if (adjusting_) return;
    if (pressed_) {
        // The selection follows the scrolling: the pointer's move is replayed where it stands.
        QMouseEvent move(QEvent::MouseMove, viewport()->mapFromGlobal(QCursor::pos()), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        mouseMoveEvent(&move);
    }
    buildRowsInView();  // may move the value to keep the view in place
    if (QDHistoryListModel* history = historyModel())
        history->scrollValueChanged(verticalScrollBar()->value());
}

void QDHistoryListTableView::verticalScrollBarRangeChanged(int, int maximum) {
    QDHistoryListModel* history = historyModel();
    if (!history) return;
    if (adjusting_) {
        history->noteScrollRange(maximum);
        return;
    }
    history->setContentHeight(header_->length());
    history->scrollRangeChanged(maximum);
    buildRowsInView();
}
