#include "ui/mainwindow/QDActionPane.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <cmath>

#include "app/QDServerActions.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "ui/mainwindow/QDMainWindowTheme.h"
#include "ui/serverlist/QDServerListCellData.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"
#include "widgets/QDLineEdits.h"

namespace {

QString actionPaneText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}

QFont actionPaneFont(int pixelSize) {
    QFont font = QApplication::font();
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    return font;
}

// The theme state of an action row's background for its cell state.
uint8_t actionPaneRowThemeState(int cellState) {
    switch (cellState) {
        case kQDActionPaneCellHovered:
            return kQDThemeStateRowHovered;
        case kQDActionPaneCellPressed:
            return kQDThemeStateRowPressed;
        default:
            return kQDThemeStateRowNormal;
    }
}

}  // namespace

// ---- model ----

QDActionPaneModel::QDActionPaneModel(QObject* parent)
    : QAbstractTableModel(parent),
      actions_(NArray::array()),
      headerMetrics_(QApplication::font()),
      actionMetrics_(QApplication::font()) {}

QDActionPaneModel::~QDActionPaneModel() = default;

int QDActionPaneModel::iconTypeForIdentifier(NString* identifier) {
    if (!identifier) return kQDActionPaneIconNone;
    struct Entry {
        NString* identifier;
        int type;
    };
    const Entry table[] = {
        {kQDServerActionObserve, kQDActionPaneIconObserve},
        {kQDServerActionControl, kQDActionPaneIconControl},
        {kQDServerActionCurtain, kQDActionPaneIconCurtain},
        {kQDServerActionMultiView, kQDActionPaneIconMultiView},
        {kQDServerActionChat, kQDActionPaneIconChat},
        {kQDServerActionFileTransfer, kQDActionPaneIconFileTransfer},
        {kQDServerActionHubReports, kQDActionPaneIconHubReports},
        {kQDServerActionHubActions, kQDActionPaneIconHubActions},
        {kQDServerActionHubLaunchApps, kQDActionPaneIconHubLaunch},
        {kQDServerActionEdit, kQDActionPaneIconEdit},
    };
    for (const Entry& entry : table)
        if (identifier->isEqual(entry.identifier)) return entry.type;
    return kQDActionPaneIconNone;
}

void QDActionPaneModel::setActionData(NDictionary* actionData) {
    NRef<NObject> actions = actionData ? actionData->objectForKey(kQDActionDataActions) : NRef<NObject>();
    auto* array = ncast<NArray>(actions.get());
    actions_ = array ? NRef<NArray>(array) : NArray::array();
    auto stringFor = [actionData](NString* key) {
        NRef<NObject> value = actionData ? actionData->objectForKey(key) : NRef<NObject>();
        return NRef<NString>(ncast<NString>(value.get()));
    };
    header_ = stringFor(kQDActionDataHeader);
    emptyMessage_ = stringFor(kQDActionDataEmptyMessage);
    protocols_ = stringFor(kQDActionDataProtocols);
    NRef<NObject> online = actionData ? actionData->objectForKey(kQDActionDataIsOnline) : NRef<NObject>();
    auto* number = ncast<NNumber>(online.get());
    isOnline_ = number && number->boolValue();
    beginResetModel();
    rows_ = buildRows();
    endResetModel();
}

void QDActionPaneModel::setTextWidths(int headerWidth, int actionWidth) {
    headerTextWidth_ = headerWidth;
    actionTextWidth_ = actionWidth;
    refreshRows();
}

void QDActionPaneModel::setFonts(const QFont& headerFont, const QFont& actionFont) {
    headerMetrics_ = QFontMetrics(headerFont);
    actionMetrics_ = QFontMetrics(actionFont);
    refreshRows();
}

void QDActionPaneModel::refreshRows() {
    rows_ = buildRows();
    if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.size() - 1, 0));
}

QList<QVariantMap> QDActionPaneModel::buildRows() const {
    QList<QVariantMap> rows;
    for (uint64_t i = 0, n = actions_ ? actions_->count() : 0; i < n; ++i) {
        auto* action = ncast<QDServerAction>(actions_->objectAtIndexNoRetain(i));
        if (!action) continue;
        NRef<NString> identifier = action->identifier();
        if ((identifier && identifier->isEqual(kQDServerActionFlex)) || action->isMenuOnly()) continue;
        NRef<NString> title = QDServerActions::actionTitle(action);
        QVariantMap row;
        row.insert(kQDActionPaneKeyText, actionMetrics_.elidedText(NStringQt::toQString(title.get()),
                                                                   Qt::ElideRight, actionTextWidth_));
        row.insert(kQDActionPaneKeyIndex, QVariant::fromValue<quint64>(i));
        row.insert(kQDActionPaneKeyType, iconTypeForIdentifier(identifier.get()));
        rows.append(row);
    }
    if (header_ && header_->length() > 0 && !rows.isEmpty()) {
        QVariantMap row;
        row.insert(kQDActionPaneKeyIsHeader, true);
        row.insert(kQDActionPaneKeyText, headerMetrics_.elidedText(NStringQt::toQString(header_.get()),
                                                                   Qt::ElideRight, headerTextWidth_));
        row.insert(kQDActionPaneKeyIsOnline, isOnline_);
        row.insert(kQDActionPaneKeyProtocols,
                   protocols_ ? NStringQt::toQString(protocols_.get()) : QString(""));
        rows.prepend(row);
    }
    return rows;
}

int QDActionPaneModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

int QDActionPaneModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant QDActionPaneModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size()) return QVariant();
    return rows_.at(index.row());
}

QVariant QDActionPaneModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Vertical || role != Qt::SizeHintRole) return QVariant();
    const bool header =
        section >= 0 && section < rows_.size() && rows_.at(section).value(kQDActionPaneKeyIsHeader).toBool();
    return QSize(
        -1, qdMainWindowMetric(header ? kQDThemeMetricActionHeaderRowHeight : kQDThemeMetricActionRowHeight));
}

void QDActionPaneModel::setCellState(const QModelIndex& index, int state) {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return;
    rows_[index.row()].insert(kQDActionPaneKeyCellState, state);
    emit dataChanged(index, index);
}

void QDActionPaneModel::setHoveredIndex(const QModelIndex& index) {
    const int row = index.isValid() ? index.row() : -1;
    if (row >= rows_.size()) return;
    if (row == hoveredRow_) return;
    if (hoveredRow_ != -1) resetCellState(this->index(hoveredRow_, 0));
    hoveredRow_ = row;
    if (row >= 0) setCellState(this->index(row, 0), kQDActionPaneCellHovered);
}

void QDActionPaneModel::emitActionForRow(const QVariantMap& row) {
    if (row.contains(kQDActionPaneKeyIndex))
        emit actionRequested(row.value(kQDActionPaneKeyIndex).toULongLong());
}

// ---- delegate ----

QDActionPaneItemDelegate::QDActionPaneItemDelegate(QObject* parent)
    : QItemDelegate(parent),
      iconWidth_(qdMainWindowMetric(kQDThemeMetricActionIconSize)),
      iconHeight_(qdMainWindowMetric(kQDThemeMetricActionIconSize)) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QSize pixels(static_cast<int>(std::lround(iconWidth_ * ratio)),
                       static_cast<int>(std::lround(iconHeight_ * ratio)));
    int type = 0;
    for (const char* name : kQDActionIconNames) {
        QIcon icon = qdIconNamed(QString::fromLatin1(name), QString::fromLatin1(kQDActionListFolder));
        QPixmap pixmap = icon.pixmap(pixels, QIcon::Normal, QIcon::Off)
                             .scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
        pixmaps_.insert(type++, pixmap);
    }
}

QFont QDActionPaneItemDelegate::headerFont() {
    return actionPaneFont(qdMainWindowMetric(kQDThemeMetricActionHeaderFontSize));
}

QFont QDActionPaneItemDelegate::actionFont() {
    return actionPaneFont(qdMainWindowMetric(kQDThemeMetricActionItemFontSize));
}

int QDActionPaneItemDelegate::headerTextWidth(int rowWidth) {
    return rowWidth - qdMainWindowMetric(kQDThemeMetricActionLeftMargin) -
           qdMainWindowMetric(kQDThemeMetricActionRightMargin);
}

int QDActionPaneItemDelegate::actionTextWidth(int rowWidth) const {
    return headerTextWidth(rowWidth) - iconWidth_ - qdMainWindowMetric(kQDThemeMetricActionIconSpacing);
}

QSize QDActionPaneItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const bool header = index.data().toMap().value(kQDActionPaneKeyIsHeader).toBool();
    return QSize(-1, header ? kQDActionPaneHeaderRowHeight : kQDActionPaneActionRowHeight);
}

void QDActionPaneItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QVariantMap row = index.data().toMap();
    painter->save();
    painter->setClipRect(option.rect, Qt::ReplaceClip);
    if (row.value(kQDActionPaneKeyIsHeader).toBool())
        paintHeader(painter, option.rect, row);
    else
        paintAction(painter, option.rect, row);
    painter->restore();
}

void QDActionPaneItemDelegate::paintHeader(QPainter* painter, const QRect& rect,
                                           const QVariantMap& row) const {
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillRect(rect, qdMainWindowColor(kQDThemeColorActionHeaderBackground));
    QRect inner = rect;
    inner.setLeft(inner.left() + qdMainWindowMetric(kQDThemeMetricActionLeftMargin));
    inner.setRight(inner.right() - qdMainWindowMetric(kQDThemeMetricActionRightMargin));
    const QFont titleFont = headerFont();
    painter->setFont(titleFont);
    painter->setPen(qdMainWindowColor(kQDThemeColorActionHeaderTitle));
    const QString title = row.value(kQDActionPaneKeyText).toString();
    const QString protocols = row.value(kQDActionPaneKeyProtocols).toString();
    const bool online = row.value(kQDActionPaneKeyIsOnline).toBool();
    if (protocols.isEmpty() && !online) {
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, title);
        return;
    }
    QFont detailFont = painter->font();
    const int detailSize = qdMainWindowMetric(kQDThemeMetricActionHeaderDetailFontSize);
    if (detailSize > 0) detailFont.setPixelSize(detailSize);
    const QFontMetrics titleMetrics(titleFont), detailMetrics(detailFont);
    const int h1 = titleMetrics.height(), h2 = detailMetrics.height();
    const int gap = qdMainWindowMetric(kQDThemeMetricActionHeaderSpacing);
    const int height = inner.bottom() - inner.top() + 1;
    const int top = inner.top() - 2 + (height - h1 - gap - h2) / 2;
    painter->drawText(QPoint(inner.left(), top + h1), title);
    const int detailBaseline = top + h1 + gap + h2;
    if (!protocols.isEmpty()) {
        painter->setFont(detailFont);
        painter->setPen(qdMainWindowColor(kQDThemeColorActionHeaderDetail));
        painter->drawText(QPoint(inner.left(), detailBaseline), protocols);
    }
    if (online) {
        const QColor dot = qdMainWindowColor(kQDThemeColorActionOnlineIndicator);
        const int r = qdMainWindowMetric(kQDThemeMetricActionOnlineIndicatorSize) / 2;
        painter->setPen(dot);
        painter->setBrush(QBrush(dot, Qt::SolidPattern));
        painter->drawEllipse(QPoint(inner.right() - r, detailBaseline - detailMetrics.xHeight()), r, r);
    }
}

void QDActionPaneItemDelegate::paintAction(QPainter* painter, const QRect& rect,
                                           const QVariantMap& row) const {
    painter->fillRect(
        rect, qdMainWindowColor(kQDThemeColorActionRowBackground,
                                actionPaneRowThemeState(row.value(kQDActionPaneKeyCellState).toInt())));
    QRect inner = rect;
    inner.setLeft(inner.left() + qdMainWindowMetric(kQDThemeMetricActionLeftMargin));
    inner.setRight(inner.right() - qdMainWindowMetric(kQDThemeMetricActionRightMargin));
    const int type = row.value(kQDActionPaneKeyType, kQDActionPaneIconNone).toInt();
    if (type != kQDActionPaneIconNone) {
        const QPixmap pixmap = pixmaps_.value(type);
        painter->drawPixmap(
            QPoint(inner.left(), inner.top() + (inner.bottom() - iconHeight_ - inner.top() + 1) / 2), pixmap);
        inner.setLeft(inner.left() + iconWidth_ + qdMainWindowMetric(kQDThemeMetricActionIconSpacing));
    }
    painter->setFont(actionFont());
    painter->setPen(qdMainWindowColor(kQDThemeColorActionRowText));
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, row.value(kQDActionPaneKeyText).toString());
}

bool QDActionPaneItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    auto* pane = qobject_cast<QDActionPaneModel*>(model);
    if (!pane || !index.isValid()) return false;
    const QVariantMap row = pane->row(index.row());
    if (row.value(kQDActionPaneKeyIsHeader).toBool()) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pane->setCellState(
            index, mouse->button() == Qt::RightButton ? kQDActionPaneCellHovered : kQDActionPaneCellPressed);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        int state = kQDActionPaneCellHovered;
        if (mouse->button() == Qt::LeftButton &&
            row.value(kQDActionPaneKeyCellState).toInt() == kQDActionPaneCellPressed) {
            pane->emitActionForRow(row);
            if (option.widget)
                state = option.rect.contains(option.widget->mapFromGlobal(QCursor::pos()))
                            ? kQDActionPaneCellHovered
                            : kQDActionPaneCellNormal;
        }
        pane->setCellState(index, state);
    }
    return false;
}

// ---- table view ----

QDActionPaneTableView::QDActionPaneTableView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("actionPaneTable"));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setShowGrid(false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setAutoScroll(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(true);
}

QDActionPaneModel* QDActionPaneTableView::paneModel() const {
    return qobject_cast<QDActionPaneModel*>(model());
}

void QDActionPaneTableView::mouseMoveEvent(QMouseEvent* event) {
    if (QDActionPaneModel* pane = paneModel()) pane->setHoveredIndex(indexAt(event->pos()));
    QTableView::mouseMoveEvent(event);
}

void QDActionPaneTableView::leaveEvent(QEvent* event) {
    if (QDActionPaneModel* pane = paneModel()) pane->setHoveredIndex(QModelIndex());
    QTableView::leaveEvent(event);
}

void QDActionPaneTableView::resizeEvent(QResizeEvent* event) {
    if (QDActionPaneModel* pane = paneModel()) {
        auto* paneDelegate = dynamic_cast<QDActionPaneItemDelegate*>(itemDelegate());
        const int width = viewport()->width();
        const int iconWidth =
            paneDelegate ? paneDelegate->iconWidth() : qdMainWindowMetric(kQDThemeMetricActionIconSize);
        pane->setTextWidths(QDActionPaneItemDelegate::headerTextWidth(width),
                            QDActionPaneItemDelegate::headerTextWidth(width) - iconWidth -
                                qdMainWindowMetric(kQDThemeMetricActionIconSpacing));
    }
    QTableView::resizeEvent(event);
}

void QDActionPaneTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    QDActionPaneModel* pane = paneModel();
    if (!pane || pane->rowCount() > 0) return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.setPen(qdMainWindowColor(kQDThemeColorActionPaneSeparator));
    painter.drawLine(area.left(), area.top(), area.right(), area.top());
    QFont font = painter.font();
    const int size = qdMainWindowMetric(kQDThemeMetricActionMessageFontSize);
    if (size > 0) font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(qdMainWindowColor(kQDThemeColorActionPaneMessage));
    NRef<NString> message = pane->emptyMessage();
    painter.drawText(area, Qt::AlignCenter, message ? NStringQt::toQString(message.get()) : QString());
}

// ---- controller ----

QDActionPaneController::QDActionPaneController(QObject* parent) : QObject(parent) {
    model_ = new QDActionPaneModel(this);
    const QColor paneColour = qdMainWindowColor(kQDThemeColorActionRowBackground, kQDThemeStateRowNormal);

    baseWidget_ = new QDMainWindowBackground(paneColour);
    auto* layout = new QVBoxLayout(baseWidget_);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    baseWidget_->setObjectName(QStringLiteral("baseWidget"));
    baseWidget_->setMinimumWidth(150);

    filterField_ = new QDLineEditWithClearButton(baseWidget_);
    filterField_->setObjectName(QStringLiteral("searchField"));
    filterField_->setPlaceholderText(actionPaneText("Filter", "[qt] Main Window - placeholder"));
    filterField_->setToolTip(actionPaneText("To search, start typing a word.", "[qt] Main Window - tooltip"));
    const int iconMargin = qdMainWindowMetric(kQDThemeMetricActionLeftMargin);
    filterField_->setIconMargins(iconMargin, iconMargin);
    filterField_->setTextPaddings(qdMainWindowMetric(kQDThemeMetricFilterTextMarginLeft),
                                  qdMainWindowMetric(kQDThemeMetricFilterTextMarginRight));
    filterField_->setMaxLength(kQDActionPaneFilterMaxLength);

    tableView_ = new QDActionPaneTableView(baseWidget_);
    tableView_->setModel(model_);
    tableView_->setFrameShape(QFrame::NoFrame);
    qdMainWindowFill(tableView_, paneColour);
    qdMainWindowFill(tableView_->viewport(), paneColour);
    qdMainWindowKeepPartColours(tableView_);

    delegate_ = new QDActionPaneItemDelegate(tableView_);
    tableView_->setItemDelegate(delegate_);
    model_->setFonts(QDActionPaneItemDelegate::headerFont(), QDActionPaneItemDelegate::actionFont());

    layout->addWidget(filterField_);
    layout->addWidget(tableView_);

    connect(model_, &QDActionPaneModel::actionRequested, this,
            &QDActionPaneController::processRequestedAction);
    connect(filterField_, &QLineEdit::textChanged, this, &QDActionPaneController::searchStringChanged);
}

QDActionPaneController::~QDActionPaneController() {
    // A base widget nobody placed goes with the controller; a placed one goes with its parent.
    if (baseWidget_ && !baseWidget_->parent()) delete baseWidget_;
}

void QDActionPaneController::reload(NDictionary* actionData) {
    model_->setActionData(actionData);
    tableView_->resizeRowsToContents();
}

void QDActionPaneController::focusSearchField() {
    filterField_->setFocus(Qt::OtherFocusReason);
}

void QDActionPaneController::setSearchText(const QString& text) {
    filterField_->setText(text);
}

void QDActionPaneController::processRequestedAction(quint64 index) {
    emit actionRequested(index);
    const QPoint local = tableView_->viewport()->mapFromGlobal(QCursor::pos());
    model_->setHoveredIndex(tableView_->indexAt(local));
}
