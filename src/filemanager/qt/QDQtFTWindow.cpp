// The File Transfers window, its list model, view and row painter (QDQtFTWindow.h).
#include "filemanager/qt/QDQtFTWindow.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "filemanager/QDFileTransferSupervisor.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

constexpr char kQDQtFTWindowTag[] = "FTModel";
constexpr int kQDFTIconSide = 24;
constexpr int kQDFTRowHeight = 50;
// The result codes of a session's "errorCode" (low 16 bits).
constexpr int kQDFTResultOK = 0;
constexpr int kQDFTResultNotAllowed = 1;
constexpr int kQDFTResultItemNotAvailable = 2;
constexpr int kQDFTResultCannotWrite = 3;
constexpr int kQDFTResultDiskFull = 4;
constexpr int kQDFTResultAccessDenied = 1000;
// The buttons' interaction states.
constexpr int kQDFTButtonNormal = 0;
constexpr int kQDFTButtonHover = 1;
constexpr int kQDFTButtonPressed = 2;

const QString kQDFTLookupKey = QStringLiteral("_lookupButton");
const QString kQDFTStopKey = QStringLiteral("_stopButton");

NNumber* ftNumber(NDictionary* record, NString* key) {
    return record ? ncast<NNumber>(record->objectForKeyNoRetain(key)) : nullptr;
}

QString ftString(NDictionary* record, NString* key) {
    NString* value = record ? ncast<NString>(record->objectForKeyNoRetain(key)) : nullptr;
    return value ? NStringQt::toQString(value) : QString();
}

QString ftStatusText(const char* text) {
    return nlocalizeQString(text, "FT Window - status text");
}

int ftButtonState(const QVariantMap& row, const QString& key) {
    return row.value(key).toInt();
}

}  // namespace

// ---- the model ----

QDFTListModel::QDFTListModel(QDFileTransferSupervisor* supervisor, QObject* parent)
    : QAbstractTableModel(parent), supervisor_(supervisor) {}

int QDFTListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int QDFTListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant QDFTListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return QVariant();
    return rows_.at(index.row());
}

void QDFTListModel::reload() {
    beginResetModel();
    refreshRows();
    endResetModel();
}

void QDFTListModel::update() {
    const int before = rows_.size();
    // Rows that come or go must be announced before they change; a changed count takes a reset.
    QList<QVariantMap> saved = rows_;
    refreshRows();
    if (rows_.size() != before) {
        nlog(kQDQtFTWindowTag, this, kNLogLevelDebug, "warning: itemCount in update() does not match!");
        QList<QVariantMap> fresh = rows_;
        rows_ = saved;
        beginResetModel();
        rows_ = fresh;
        endResetModel();
        return;
    }
    if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.size() - 1, 0));
}

void QDFTListModel::refreshRows() {
    NRef<NMutableArray> records = supervisor_ ? supervisor_->sessionsArray() : nullptr;
    const uint64_t count = records ? records->count() : 0;
    const auto sameKey = [](const QVariantMap& row, NDictionary* record) {
        NNumber* session = ftNumber(record, kQDFTKeySessionID);
        NNumber* manager = ftNumber(record, kQDFTKeyManagerID);
        return session && manager &&
               row.value(QStringLiteral("sessionID")).toLongLong() == session->longLongValue() &&
               row.value(QStringLiteral("managerID")).toLongLong() == manager->longLongValue();
    };
    for (int r = rows_.size() - 1; r >= 0; --r) {
        bool found = false;
        for (uint64_t i = 0; i < count && !found; ++i)
            found = sameKey(rows_.at(r), ncast<NDictionary>(records->objectAtIndexNoRetain(i)));
        if (!found) rows_.removeAt(r);
    }
    for (uint64_t i = 0; i < count; ++i) {
        NDictionary* record = ncast<NDictionary>(records->objectAtIndexNoRetain(i));
        if (!record) continue;
        bool filled = false;
        for (QVariantMap& row : rows_) {
            if (!sameKey(row, record)) continue;
            fillRow(row, record, false);
            filled = true;
            break;
        }
        if (filled) continue;
        QVariantMap row;
        fillRow(row, record, true);
        rows_.append(row);
    }
}

void QDFTListModel::fillRow(QVariantMap& row, NDictionary* record, bool withIdentity) {
    NNumber* transmitterNumber = ftNumber(record, kQDFTKeyIsTransmitter);
    if (withIdentity) {
        NNumber* session = ftNumber(record, kQDFTKeySessionID);
        NNumber* manager = ftNumber(record, kQDFTKeyManagerID);
        row.insert(QStringLiteral("sessionID"), qlonglong(session ? session->longLongValue() : 0));
        row.insert(QStringLiteral("managerID"), qlonglong(manager ? manager->longLongValue() : 0));
        row.insert(QStringLiteral("isTransmitter"),
                   transmitterNumber ? transmitterNumber->boolValue() : false);
        row.insert(kQDFTLookupKey, kQDFTButtonNormal);
        row.insert(kQDFTStopKey, kQDFTButtonNormal);
    }
    const bool transmitter = row.value(QStringLiteral("isTransmitter")).toBool();
    NNumber* stateNumber = ftNumber(record, kQDFTKeyState);
    const int state = stateNumber ? stateNumber->intValue() : 0;
    row.insert(QStringLiteral("state"), state);
    const QString format =
        transmitter ? nlocalizeQString("%1 to %2", "File Transfer - cell text; file name, server name")
                    : nlocalizeQString("%1 from %2", "File Transfer - cell text; file name, server name");
    row.insert(QStringLiteral("transferDescribeString"),
               format.arg(ftString(record, kQDFTKeyName), ftString(record, kQDFTKeyServerName)));
    row.insert(QStringLiteral("statusText"), statusText(record, transmitter));
    double fraction = -2;
    if (state >= kQDFTSessionStateProgress) fraction = progressFraction(record);
    row.insert(QStringLiteral("progressValue"), fraction * 100);
    row.insert(QStringLiteral("showProgressBar"), fraction > -2);
    row.insert(QStringLiteral("isProgressBarIndeterminate"), fraction == -1);

    const bool startIcon = state == kQDFTSessionStateCreated &&
                           !row.value(QStringLiteral("obtainedIconAtStartedPhase")).toBool();
    const bool doneIcon =
        state == kQDFTSessionStateFinished && !row.value(QStringLiteral("obtainedIconAtDonePhase")).toBool();
    const QString path = ftString(record, kQDFTKeyRevealPath);
    if ((startIcon || doneIcon) && !path.isEmpty()) {
        const double ratio = qdDevicePixelRatio();
        const int side = int(kQDFTIconSide * ratio);
        QFileIconProvider provider;
        QPixmap pixmap = provider.icon(QFileInfo(path)).pixmap(side, side, QIcon::Normal, QIcon::Off);
        if (pixmap.isNull())
            pixmap = provider.icon(QFileIconProvider::File).pixmap(side, side, QIcon::Normal, QIcon::Off);
        pixmap.setDevicePixelRatio(ratio);
        row.insert(startIcon ? QStringLiteral("obtainedIconAtStartedPhase")
                             : QStringLiteral("obtainedIconAtDonePhase"),
                   true);
        row.insert(QStringLiteral("hasIconPixmap"), !pixmap.isNull());
        if (!pixmap.isNull()) row.insert(QStringLiteral("iconPixmap"), pixmap);
    }
}

double QDFTListModel::progressFraction(NDictionary* record) {
    NNumber* state = ftNumber(record, kQDFTKeyState);
    NNumber* size = ftNumber(record, kQDFTKeyTransmissionSize);
    if (!state || state->intValue() != kQDFTSessionStateProgress || !size ||
        size->unsignedLongLongValue() == 0)
        return -2;
    NNumber* sent = ftNumber(record, kQDFTKeyBytesSent);
    const uint64_t done = sent ? sent->unsignedLongLongValue() : 0;
    return double(done) / double(size->unsignedLongLongValue());
}

QString QDFTListModel::sizeText(uint64_t bytes) {
    QString number;
    QString unit;
    if (bytes < 1048576ull) {
        number = QString::number(double(bytes) / 1024.0, 'f', 1);
        unit = QStringLiteral("KB");
    } else if (bytes < 1073741824ull) {
        number = QString::number(double(bytes) / 1048576.0, 'f', 1);
        unit = QStringLiteral("MB");
    } else {
        number = QString::number(double(bytes) / 1073741824.0, 'f', 2);
        unit = QStringLiteral("GB");
    }
    return QStringLiteral("%1 %2").arg(number, unit);
}

QString QDFTListModel::resultText(int code, bool transmitter) {
    const char* comment = "FT Window - session status";
    switch (code) {
        case kQDFTResultOK:
            return transmitter ? nlocalizeQString("Sent", comment) : nlocalizeQString("Received", comment);
        case kQDFTResultNotAllowed:
            return nlocalizeQString("File transfer not allowed.", comment);
        case kQDFTResultItemNotAvailable:
            return nlocalizeQString("Item not available", comment);
        case kQDFTResultCannotWrite:
            return nlocalizeQString("Unable to write to destination", comment);
        case kQDFTResultDiskFull:
            return nlocalizeQString("Disk full", comment);
        case kQDFTResultAccessDenied:
            return nlocalizeQString("Access denied", comment);
        default:
            return nlocalizeQString("File transfer failed", comment);
    }
}

QString QDFTListModel::statusText(NDictionary* record, bool transmitter) {
    NNumber* stateNumber = ftNumber(record, kQDFTKeyState);
    NNumber* errorNumber = ftNumber(record, kQDFTKeyErrorCode);
    const int code = errorNumber ? int(errorNumber->unsignedIntValue() & 0xffffu) : 0;
    switch (stateNumber ? stateNumber->intValue() : 0) {
        case kQDFTSessionStateCreated:
            return ftStatusText("Starting...");
        case kQDFTSessionStateTransmitterStarted:
            return ftStatusText("Calculating size...");
        case kQDFTSessionStateProgress: {
            NNumber* sent = ftNumber(record, kQDFTKeyBytesSent);
            NNumber* size = ftNumber(record, kQDFTKeyTransmissionSize);
            return nlocalizeQString("%1 of %2", "FT Window - status text; % - size in kbytes")
                .arg(sizeText(sent ? sent->unsignedLongLongValue() : 0),
                     sizeText(size ? size->unsignedLongLongValue() : 0));
        }
        case kQDFTSessionStateFailed:
            return code != 0 ? resultText(code, transmitter) : ftStatusText("Cancelled");
        case kQDFTSessionStateFinished:
            return resultText(code, transmitter);
        default:
            return QString();
    }
}

void QDFTListModel::setRowButtonStates(int row, int column, const QVariantMap& changes) {
    if (row < 0 || row >= rows_.size()) return;
    QVariantMap& map = rows_[row];
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        if (it.key().startsWith(QLatin1Char('_'))) map.insert(it.key(), it.value());
    emit dataChanged(index(row, column), index(row, column));
}

void QDFTListModel::clearRowButtonStates(int row, int column) {
    if (row < 0 || row >= rows_.size()) return;
    QVariantMap& map = rows_[row];
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.key().startsWith(QLatin1Char('_'))) it.value() = kQDFTButtonNormal;
    emit dataChanged(index(row, column), index(row, column));
}

int QDFTListModel::recordIndexOfRow(int row) const {
    if (!supervisor_ || row < 0 || row >= rows_.size()) return -1;
    const QVariantMap& map = rows_.at(row);
    return supervisor_->indexOfSession(map.value(QStringLiteral("managerID")).toLongLong(),
                                       map.value(QStringLiteral("sessionID")).toLongLong());
}

bool QDFTListModel::revealAtRow(int row) {
    const int index = recordIndexOfRow(row);
    return index >= 0 && supervisor_->revealAndReport(index);
}

void QDFTListModel::stopAtRow(int row) {
    const int index = recordIndexOfRow(row);
    if (index >= 0) emit stopButtonAction(index);
}

// ---- the row painter ----

QDFTListDelegateList::QDFTListDelegateList(QObject* parent) : QItemDelegate(parent) {
    const QString folder = QString::fromLatin1(kQDFTWindowImagesFolder);
    const char* stopNames[3] = {kQDFTStopButtonName, kQDFTStopButtonHoverName, kQDFTStopButtonPressName};
    const char* lookupNames[3] = {kQDFTLookupButtonName, kQDFTLookupButtonHoverName,
                                  kQDFTLookupButtonPressName};
    for (int i = 0; i < 3; ++i) {
        stop_[i] = qdPixmapNamed(QString::fromLatin1(stopNames[i]), folder);
        lookup_[i] = qdPixmapNamed(QString::fromLatin1(lookupNames[i]), folder);
    }
    const double ratio = qdDevicePixelRatio();
    stopWidthExact_ = stop_[0].width() / ratio;
    stopHeightExact_ = stop_[0].height() / ratio;
    lookupWidthExact_ = lookup_[0].width() / ratio;
    lookupHeightExact_ = lookup_[0].height() / ratio;
    stopWidth_ = qRound(stopWidthExact_);
    stopHeight_ = qRound(stopHeightExact_);
    lookupWidth_ = qRound(lookupWidthExact_);
    lookupHeight_ = qRound(lookupHeightExact_);
}

QFont QDFTListDelegateList::titleFont(const QFont& base) {
    QFont font = base;
    font.setPointSize(9);
    return font;
}

QFont QDFTListDelegateList::statusFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

bool QDFTListDelegateList::showsLookupButton(const QVariantMap& row) {
    return row.value(QStringLiteral("isTransmitter")).toBool() ||
           row.value(QStringLiteral("state")).toInt() == kQDFTSessionStateFinished;
}

bool QDFTListDelegateList::showsStopButton(const QVariantMap& row) {
    return row.value(QStringLiteral("state")).toInt() < kQDFTSessionStateFailed;
}

QPoint QDFTListDelegateList::stopButtonOrigin(const QRect& rect) const {
    return QPoint(rect.right() - stopWidth_ - lookupWidth_ - 20,
                  rect.top() + 4 + (rect.bottom() - rect.top() - stopHeight_ - 7) / 2);
}

QPoint QDFTListDelegateList::lookupButtonOrigin(const QRect& rect) const {
    return QPoint(rect.right() - 15 - lookupWidth_,
                  rect.top() + 4 + (rect.bottom() - rect.top() - lookupHeight_ - 7) / 2);
}

bool QDFTListDelegateList::hitsButton(double cornerX, double height, const QRect& rect,
                                      const QPoint& point) const {
    const int radius = int(height / 2);
    const double cornerY = (rect.bottom() - rect.top() - 7 - height) / 2 + rect.top() + 4;
    const int centreX = int(cornerX + radius);
    const int centreY = int(cornerY + radius);
    const qint64 dx = point.x() - centreX;
    const qint64 dy = point.y() - centreY;
    return dx * dx + dy * dy <= qint64(radius) * radius;
}

bool QDFTListDelegateList::hitsLookupButton(const QRect& rect, const QPoint& point) const {
    return hitsButton(rect.right() - 15 - lookupWidthExact_, lookupHeightExact_, rect, point);
}

bool QDFTListDelegateList::hitsStopButton(const QRect& rect, const QPoint& point) const {
    return hitsButton(rect.right() - 15 - lookupWidthExact_ - 5 - stopWidthExact_, stopHeightExact_, rect,
                      point);
}

QVariantMap QDFTListDelegateList::hoverChanges(const QVariantMap& row, const QRect& rect,
                                               const QPoint& point) const {
    QVariantMap changes;
    const auto hover = [&](const QString& key, bool shown, bool hit) {
        const int state = ftButtonState(row, key);
        changes.insert(
            key, shown && hit ? (state == kQDFTButtonNormal ? kQDFTButtonHover : state) : kQDFTButtonNormal);
    };
    hover(kQDFTLookupKey, showsLookupButton(row), hitsLookupButton(rect, point));
    hover(kQDFTStopKey, showsStopButton(row), hitsStopButton(rect, point));
    return changes;
}

QString QDFTListDelegateList::fittedTitle(const QString& title, const QRect& rect,
                                          const QFontMetrics& metrics) const {
    const int room = rect.right() - stopWidth_ - lookupWidth_ - rect.left() - 92;
    if (metrics.horizontalAdvance(title) <= room) return title;
    const QString dots = QStringLiteral("...");
    QString taken;
    for (const QChar c : title) {
        if (metrics.horizontalAdvance(taken + c + dots) >= room) break;
        taken.append(c);
    }
    return taken + dots;
}

void QDFTListDelegateList::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QVariantMap row = index.data(Qt::DisplayRole).toMap();
    const QRect& rect = option.rect;
    const int L = rect.left();
    const int T = rect.top();
    const int R = rect.right();
    const int B = rect.bottom();
    painter->save();
    painter->setClipRect(rect);
    if (index.row() % 2 == 1) painter->fillRect(rect, QColor(243, 246, 250));
    if (row.value(QStringLiteral("hasIconPixmap")).toBool()) {
        QPixmap icon = row.value(QStringLiteral("iconPixmap")).value<QPixmap>();
        const double ratio = qdDevicePixelRatio();
        icon.setDevicePixelRatio(ratio);
        const int w = int(icon.width() / ratio);
        const int h = int(icon.height() / ratio);
        painter->drawPixmap(L + 20 + (30 - w) / 2, T + (B - T - h + 1) / 2, icon);
    }
    const QFont title = titleFont(painter->font());
    const QFont status = statusFont();
    const QFontMetrics titleMetrics(title);
    const QFontMetrics statusMetrics(status);
    const int Ht = titleMetrics.height();
    const int Hs = statusMetrics.height();
    const bool progress = row.value(QStringLiteral("showProgressBar")).toBool();
    painter->setFont(title);
    painter->drawText(
        QPoint(L + 61, progress ? T + Ht + 1 : T + Ht + 5),
        fittedTitle(row.value(QStringLiteral("transferDescribeString")).toString(), rect, titleMetrics));
    painter->setFont(status);
    painter->drawText(QPoint(L + 61, progress ? B - 3 : B - 9),
                      row.value(QStringLiteral("statusText")).toString());
    if (progress) {
        QStyleOptionProgressBar bar;
        bar.rect = QRect(QPoint(L + 61, B - Hs - 15), QPoint(R - stopWidth_ - lookupWidth_ - 32, B - Hs - 4));
        bar.textVisible = false;
        bar.minimum = 0;
        const bool busy = row.value(QStringLiteral("isProgressBarIndeterminate")).toBool();
        bar.maximum = busy ? 0 : 100;
        bar.progress = busy ? 0 : int(std::ceil(row.value(QStringLiteral("progressValue")).toDouble()));
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.palette = option.palette;
        painter->setPen(QColor(77, 77, 77));
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
    const double ratio = qdDevicePixelRatio();
    const auto drawButton = [&](const QPixmap* images, int state, const QPoint& at, int w, int h) {
        const QPixmap& image = images[state == kQDFTButtonHover ? 1 : state == kQDFTButtonPressed ? 2 : 0];
        if (image.isNull()) return;
        QPixmap scaled =
            image.scaled(int(w * ratio), int(h * ratio), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        painter->drawPixmap(at, scaled);
    };
    if (showsStopButton(row))
        drawButton(stop_, ftButtonState(row, kQDFTStopKey), stopButtonOrigin(rect), stopWidth_, stopHeight_);
    if (showsLookupButton(row))
        drawButton(lookup_, ftButtonState(row, kQDFTLookupKey), lookupButtonOrigin(rect), lookupWidth_,
                   lookupHeight_);
    painter->restore();
}

bool QDFTListDelegateList::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option, const QModelIndex& index) {
    auto* list = qobject_cast<QDFTListModel*>(model);
    const QEvent::Type type = event->type();
    if (!list || !index.isValid() || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease))
        return false;
    const QPoint point = static_cast<QMouseEvent*>(event)->pos();
    const QVariantMap row = index.data(Qt::DisplayRole).toMap();
    const bool lookupHit = showsLookupButton(row) && hitsLookupButton(option.rect, point);
    const bool stopHit = showsStopButton(row) && hitsStopButton(option.rect, point);
    QVariantMap changes;
    if (type == QEvent::MouseButtonPress) {
        if (lookupHit)
            changes.insert(kQDFTLookupKey, ftButtonState(row, kQDFTLookupKey) == kQDFTButtonHover
                                               ? kQDFTButtonPressed
                                               : kQDFTButtonHover);
        if (stopHit)
            changes.insert(kQDFTStopKey, ftButtonState(row, kQDFTStopKey) == kQDFTButtonHover
                                             ? kQDFTButtonPressed
                                             : kQDFTButtonHover);
        list->setRowButtonStates(index.row(), index.column(), changes);
        return false;
    }
    if (lookupHit) {
        if (ftButtonState(row, kQDFTLookupKey) == kQDFTButtonPressed)
            changes.insert(kQDFTLookupKey,
                           list->revealAtRow(index.row()) ? kQDFTButtonNormal : kQDFTButtonHover);
    } else {
        changes.insert(kQDFTLookupKey, kQDFTButtonNormal);
    }
    if (stopHit) {
        if (ftButtonState(row, kQDFTStopKey) == kQDFTButtonPressed) {
            list->stopAtRow(index.row());
            changes.insert(kQDFTStopKey, kQDFTButtonHover);
        }
    } else {
        changes.insert(kQDFTStopKey, kQDFTButtonNormal);
    }
    list->setRowButtonStates(index.row(), index.column(), changes);
    return false;
}

// ---- the list ----

QDFTListTableView::QDFTListTableView(QWidget* parent)
    : QTableView(parent), delegate_(new QDFTListDelegateList(this)) {
    setItemDelegate(delegate_);
    verticalHeader()->setDefaultSectionSize(kQDFTRowHeight);
    setMouseTracking(true);
    setShowGrid(false);
}

void QDFTListTableView::mouseMoveEvent(QMouseEvent* event) {
    auto* list = qobject_cast<QDFTListModel*>(model());
    const QModelIndex index = indexAt(event->pos());
    const int row = index.isValid() ? index.row() : -1;
    if (row != hoveredRow_) {
        if (list && hoveredRow_ >= 0) list->clearRowButtonStates(hoveredRow_, 0);
        hoveredRow_ = row;
    }
    if (!list || !index.isValid()) return;
    list->setRowButtonStates(
        row, index.column(),
        delegate_->hoverChanges(index.data(Qt::DisplayRole).toMap(), visualRect(index), event->pos()));
}

void QDFTListTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    setColumnWidth(0, viewport()->width());
}

// ---- the window ----

QDQtFTWindow::QDQtFTWindow(QDFileTransferSupervisor* supervisor, QWidget* parent)
    : QWidget(parent), supervisor_(supervisor) {
    setWindowTitle(nlocalizeQString("File Transfers", "FT Window - title"));
    setMinimumSize(340, 260);

    listContainer_ = new QWidget(this);
    auto* containerLayout = new QVBoxLayout(listContainer_);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    listView_ = new QDFTListTableView(listContainer_);
    containerLayout->addWidget(listView_);
    listView_->horizontalHeader()->hide();
    listView_->verticalHeader()->hide();
    listView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::NoSelection);
    listView_->setAutoScroll(true);

    listModel_ = new QDFTListModel(supervisor_, this);
    listView_->setModel(listModel_);
    connect(listModel_, &QDFTListModel::stopButtonAction, this, &QDQtFTWindow::stopButtonClicked);

    clearButton_ = new QPushButton(nlocalizeQString("Clear", "FT Window - button"), this);
    clearButton_->setFixedWidth(100);
    connect(clearButton_, &QPushButton::clicked, this, &QDQtFTWindow::clearButtonClicked);
    statusLabel_ = new QLabel(this);
    statusLabel_->setAlignment(Qt::AlignCenter);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(7, 3, 7, 3);
    bottom->addWidget(clearButton_);
    bottom->addWidget(statusLabel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(listContainer_);
    layout->addLayout(bottom);

    updateSessions(true);
    installEventFilter(this);
}

void QDQtFTWindow::updateSessions(bool reload) {
    if (reload)
        listModel_->reload();
    else
        listModel_->update();
    statusLabel_->setText(
        nlocalizeQString("Transfers: %d", "Qt FT Window - status bar")
            .replace(QStringLiteral("%d"), QString::number(supervisor_ ? supervisor_->sessionCount() : 0)));
}

void QDQtFTWindow::clearButtonClicked() {
    if (supervisor_) supervisor_->clearFinished();
    updateSessions(true);
}

void QDQtFTWindow::stopButtonClicked(int index) {
    if (supervisor_) supervisor_->stopSessionAtIndex(index);
}

bool QDQtFTWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) close();
                break;
            }
            case QEvent::Close:
                savedGeometry_ = geometry();
                break;
            case QEvent::Show:
                resize(savedGeometry_.width(), savedGeometry_.height());
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
