// The history pane's rows (QDHistoryListModel.h).
#include "chat/qt/QDHistoryListModel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "chat/QDChat.h"
#include "chat/QDChatHub.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NDateFormatterQt.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"

namespace {

constexpr char kQDHistoryListModelTag[] = "HistoryListModel";
constexpr int kQDHistorySpinnerInterval = 50;
constexpr int kQDHistorySpinnerFrames = 12;
constexpr int kQDHistoryPagingDistance = 60;

// A message value of class T under a hub key, through the key's interned string (no string is made per
// lookup: rows are built ten thousand at a time).
template <class T>
NRef<T> historyValue(NDictionary* message, const char* key) {
    return message ? ncast<T>(message->objectForKey(NString::constantStringNoRetain(key))) : nullptr;
}

QString historyNumberText(NNumber* number) {
    return number ? QString::number(number->longLongValue()) : QString();
}

// The key of a message in the row map and the spinner memory: its server id, or its temporary id
// marked as such. Server ids and temporary ids are separate number spaces (the own message with
// temporary id 2 and a received message with id 2 may stand side by side), so they never share a key.
QString historyMessageKey(const QString& uid, const QString& tmpuid) {
    if (!uid.isEmpty()) return uid;
    return tmpuid.isEmpty() ? QString() : QStringLiteral("~") + tmpuid;
}

// A message opens a run of its sender's messages (and is drawn with a header) when the row older than
// it is no message or one of another sender.
bool historyOpensRun(NDictionary* message, NDictionary* older) {
    NRef<NString> key = QDChatDialog::senderKey(message);
    if (!key || !older) return true;
    NRef<NString> olderKey = QDChatDialog::senderKey(older);
    return !olderKey || !olderKey->isEqual(key.get());
}

QString historyTrimmedRight(const QString& line) {
    int end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) --end;
    return line.left(end);
}

}  // namespace

QDHistoryListModel::QDHistoryListModel(QDChatSelectorBridge* bridge, QObject* parent)
    : QAbstractTableModel(parent), bridge_(bridge) {
    if (bridge_) bridge_->setHistoryModel(this);
    NRef<NDateFormatterQt> dateFormatter = nnew<NDateFormatterQt>();
    dateFormatter->setDateFormat(NSTR("dd MMMM"));
    dateFormatter->setFormatsTime(false);
    dateFormatter_ = dateFormatter;
    NRef<NDateFormatterQt> timeFormatter = nnew<NDateFormatterQt>();
    timeFormatter->setDateFormat(NSTR("HH:mm"));
    timeFormatter_ = timeFormatter;
    spinnerTimer_.setParent(this);
    connect(&spinnerTimer_, &QTimer::timeout, this, &QDHistoryListModel::spinnerTimerFired);
    spinnerTimer_.start(kQDHistorySpinnerInterval);
}

QDHistoryListModel::~QDHistoryListModel() {
    if (bridge_) {
        bridge_->setHistoryModel(nullptr);
        bridge_->setCurrentDialog(nullptr);
    }
}

int QDHistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int QDHistoryListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant QDHistoryListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return QVariant();
    const int r = index.row();
    if (rows_.at(r).map.isEmpty()) {
        // Asked for before the view built it (the view builds the rows it shows before painting them):
        // built now, the model's own cache filled on a const read.
        auto* self = const_cast<QDHistoryListModel*>(this);
        if (self->buildRowAt(r)) self->noteHeightChange(r);
    }
    return rows_.at(r).map;
}

// ---- the dialog ----

void QDHistoryListModel::setDialog(QDChatDialog* dialog) {
    // A selection belongs to the dialog it was made in.
    clearPointsAndSelection();
    previousTop_ = QDHistoryRowSelection();
    previousBottom_ = QDHistoryRowSelection();
    dialog_ = NRef<QDChatDialog>(dialog);
    if (bridge_) bridge_->setCurrentDialog(dialog);
    if (dialog_) emitTitleSubtitle(dialog);
    scrollValue_ = 0;
    historyRequested_ = false;
    headerUids_.clear();
    headerTmpuids_.clear();
    reloadAll();
    requestHistoryIfNeeded(kPagingFill);
}

void QDHistoryListModel::sendText(const QString& text) {
    if (!dialog_) return;
    NRef<NString> string = NStringQt::stringWithQString(QString(text));
    (void)dialog_->sendText(string.get());  // a dropped tail comes back through dialogDroppedText
}

void QDHistoryListModel::userIsTyping() {
    if (dialog_) dialog_->sendTyping();
}

void QDHistoryListModel::emitTitleSubtitle(QDChatDialog* dialog) {
    NRef<NString> subtitle = dialog->secondaryTitle();
    if (!subtitle || !subtitle->length()) subtitle = dialog->subtitle();
    emit dialogChangedTitleSubtitle(NStringQt::toQString(dialog->title().get()),
                                    NStringQt::toQString(subtitle.get()));
}

// ---- metrics ----

void QDHistoryListModel::setAvailableWidth(int width) {
    if (width == availableWidth_) return;
    availableWidth_ = width;
    updateWidths();
}

void QDHistoryListModel::setWidthMargins(int headerMargin, int textMargin) {
    if (headerMargin == headerMargin_ && textMargin == textMargin_) return;
    headerMargin_ = headerMargin;
    textMargin_ = textMargin;
    updateWidths();
}

void QDHistoryListModel::setVerticalMetrics(int plainTop, int firstTop, int bottom) {
    textTopPlain_ = plainTop;
    textTopFirst_ = firstTop;
    bottomSpace_ = bottom;
    extraHeightPlain_ = plainTop + bottom;
    extraHeightFirst_ = firstTop + bottom;
}

void QDHistoryListModel::setContentHeight(int height) {
    contentHeight_ = height;
}

void QDHistoryListModel::scrollValueChanged(int value) {
    if (value == scrollValue_) return;
    scrollValue_ = value;
    requestHistoryIfNeeded(kPagingScroll);
}

void QDHistoryListModel::scrollRangeChanged(int maximum) {
    const int old = scrollMaximum_;
    // What the content grew by since the last range: it came in above the rows in view.
    const int grown = contentHeight_ - rangeContentHeight_;
    scrollMaximum_ = maximum;
    rangeContentHeight_ = contentHeight_;
    if (old > 0 && scrollValue_ != old)
        emit scrollToPosition(scrollValue_ + grown);
    else
        emit scrollToBottomRequested();
}

void QDHistoryListModel::noteScrollRange(int maximum) {
    scrollMaximum_ = maximum;
    rangeContentHeight_ = contentHeight_;
}

void QDHistoryListModel::updateWidths() {
    if (availableWidth_ <= 0) return;
    headerWidth_ = availableWidth_ - headerMargin_;
    textWidth_ = availableWidth_ - textMargin_;
    relayout();
}

// ---- rows ----

void QDHistoryListModel::reloadAll() {
    beginResetModel();
    reloadRows();
    endResetModel();
    reapplySelection();
    emit updateLayout();
}

void QDHistoryListModel::relayout() {
    // The wrapping changes with the width: every row is built again when it is next needed, its old
    // height standing as its estimate until then.
    if (rows_.size() <= 1) return;
    elidedHeaders_.clear();
    for (int i = 1; i < rows_.size(); ++i) rows_[i].map = QVariantMap();
    spinningRows_.clear();
    emit dataChanged(index(0, 0), index(rows_.size() - 1, 0));
}

void QDHistoryListModel::setFixedRowHeights(int typing, int day) {
    typingRowHeight_ = typing;
    dayRowHeight_ = day;
}

int QDHistoryListModel::estimatedMessageHeight() const {
    if (measuredHeightCount_ > 0) return int(measuredHeightSum_ / measuredHeightCount_);
    return lineHeight_ + extraHeightPlain_;
}

NObject* QDHistoryListModel::olderObjectOf(int row) const {
    return row + 1 < rows_.size() ? rows_.at(row + 1).object.get() : nullptr;
}

// A kept row still shows its message as it is: the dialog changes a message's status and server id in
// place (the update that follows rebuilds the row, but a reload may come first).
bool QDHistoryListModel::builtRowIsCurrent(const HistoryRow& row) const {
    NDictionary* message = ncast<NDictionary>(row.object.get());
    if (!message) return true;
    NRef<NNumber> status = historyValue<NNumber>(message, kQDChatKeyStatus);
    if ((status ? int(status->longLongValue()) : 0) != row.map.value(QStringLiteral("state")).toInt())
        return false;
    return historyNumberText(historyValue<NNumber>(message, kQDChatKeyUID).get()) ==
           row.map.value(QStringLiteral("messageUid")).toString();
}

void QDHistoryListModel::reloadRows() {
    messageIdsCurrent_ = false;
    rowByMessageId_.clear();
    if (!dialog_) {
        rows_.clear();
        spinningRows_.clear();
        return;
    }
    elidedHeaders_.clear();  // the names may have changed
    // The rows built before, by the item they show.
    QHash<const NObject*, int> previous;
    for (int i = 1; i < rows_.size(); ++i)
        if (!rows_.at(i).map.isEmpty()) previous.insert(rows_.at(i).object.get(), i);

    const int count = int(dialog_->rowCount());
    const int estimate = estimatedMessageHeight();
    QVector<HistoryRow> rows(count + 1);
    rows[0].map = QVariantMap{{QStringLiteral("isTypingType"), true},
                              {QStringLiteral("isTyping"), dialog_->isTyping()}};
    rows[0].height = typingRowHeight_;
    for (int i = 0; i < count; ++i) {
        HistoryRow& row = rows[i + 1];
        row.object = dialog_->rowAtIndex(uint64_t(i));
        row.height = ncast<NDictionary>(row.object.get()) ? estimate : dayRowHeight_;
    }
    for (int r = 1; !previous.isEmpty() && r <= count; ++r) {
        auto found = previous.constFind(rows.at(r).object.get());
        if (found == previous.constEnd()) continue;
        const HistoryRow& old = rows_.at(found.value());
        const NObject* older = r < count ? rows.at(r + 1).object.get() : nullptr;
        if (old.older != older || !builtRowIsCurrent(old)) continue;
        rows[r].map = old.map;
        rows[r].older = older;
        rows[r].height = old.height;
    }
    rows_ = std::move(rows);
    // The oldest message has nothing above it: it opens with its header, and keeps it when older
    // history arrives later, as every message shown with a header does.
    if (count > 0) {
        NDictionary* oldest = ncast<NDictionary>(rows_.at(count).object.get());
        const QString uid = historyNumberText(historyValue<NNumber>(oldest, kQDChatKeyUID).get());
        const QString tmpuid = historyNumberText(historyValue<NNumber>(oldest, kQDChatKeyTmpUID).get());
        if (!uid.isEmpty())
            headerUids_.insert(uid);
        else if (!tmpuid.isEmpty())
            headerTmpuids_.insert(tmpuid);
    }
    collectSpinningRows();
}

int QDHistoryListModel::builtRowCount() const {
    int built = 0;
    for (const HistoryRow& row : rows_) built += row.map.isEmpty() ? 0 : 1;
    return built;
}

QVector<int> QDHistoryListModel::buildRows(int first, int last) {
    QVector<int> changed;
    first = std::max(first, 1);
    last = std::min(last, int(rows_.size()) - 1);
    for (int r = first; r <= last; ++r)
        if (rows_.at(r).map.isEmpty() && buildRowAt(r)) changed.append(r);
    return changed;
}

bool QDHistoryListModel::buildNearest(int lowest, int highest, int budgetMs, QVector<int>* changed) {
    QElapsedTimer clock;
    clock.start();
    const int count = int(rows_.size());
    if (count <= 1) return false;
    lowest = std::max(1, std::min(lowest, count - 1));
    highest = std::max(lowest, std::min(highest, count - 1));
    int built = 0;
    const auto build = [&](int r) {
        if (!rows_.at(r).map.isEmpty()) return false;
        if (buildRowAt(r)) changed->append(r);
        // The clock is read every few rows: a row takes some microseconds.
        return ++built % 8 == 0 && clock.elapsed() >= budgetMs;
    };
    for (int r = lowest; r <= highest; ++r)
        if (build(r)) return true;
    for (int below = lowest - 1, above = highest + 1; below >= 1 || above < count; --below, ++above) {
        if (above < count && build(above)) return true;
        if (below >= 1 && build(below)) return true;
    }
    return false;
}

bool QDHistoryListModel::buildRowAt(int r) {
    HistoryRow& row = rows_[r];
    const QVariantMap old = row.map;
    row.map = buildRow(r);
    row.older = olderObjectOf(r);
    markRow(r);
    const bool message = row.map.contains(QStringLiteral("isMessageType"));
    int height = dayRowHeight_;
    if (message) {
        height = row.map.value(QStringLiteral("height")).toInt();
        measuredHeightSum_ += height;
        ++measuredHeightCount_;
        int state = 0;
        if (!old.isEmpty()) {
            const QString uid = row.map.value(QStringLiteral("messageUid")).toString();
            const QString tmpuid = row.map.value(QStringLiteral("messageTmpuid")).toString();
            if ((!uid.isEmpty() && uid == old.value(QStringLiteral("messageUid")).toString()) ||
                (!tmpuid.isEmpty() && tmpuid == old.value(QStringLiteral("messageTmpuid")).toString()))
                state = old.value(QStringLiteral("spinnerState")).toInt();
        }
        row.map.insert(QStringLiteral("spinnerState"), state);
        if (row.map.value(QStringLiteral("state")).toInt() == kQDChatStatusPending &&
            !spinningRows_.contains(r))
            spinningRows_.append(r);
    }
    const bool changed = height != row.height;
    row.height = height;
    return changed;
}

void QDHistoryListModel::noteHeightChange(int row) {
    if (!heightChanges_.contains(row)) heightChanges_.append(row);
    if (heightSignalQueued_) return;
    heightSignalQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            heightSignalQueued_ = false;
            if (!heightChanges_.isEmpty()) emit rowHeightsChanged();
        },
        Qt::QueuedConnection);
}

QVector<int> QDHistoryListModel::takeHeightChanges() {
    QVector<int> changes;
    changes.swap(heightChanges_);
    return changes;
}

int QDHistoryListModel::rowForMessageId(const QString& id) const {
    ensureMessageIds();
    return rowByMessageId_.value(id, -1);
}

void QDHistoryListModel::ensureMessageIds() const {
    if (messageIdsCurrent_) return;
    rowByMessageId_.clear();
    for (int r = 1; r < rows_.size(); ++r) {
        const HistoryRow& row = rows_.at(r);
        QString key;
        if (!row.map.isEmpty()) {
            if (!row.map.contains(QStringLiteral("isMessageType"))) continue;
            key = historyMessageKey(row.map.value(QStringLiteral("messageUid")).toString(),
                                    row.map.value(QStringLiteral("messageTmpuid")).toString());
        } else {
            NDictionary* message = ncast<NDictionary>(row.object.get());
            if (!message) continue;
            key =
                historyMessageKey(historyNumberText(historyValue<NNumber>(message, kQDChatKeyUID).get()),
                                  historyNumberText(historyValue<NNumber>(message, kQDChatKeyTmpUID).get()));
        }
        if (!key.isEmpty()) rowByMessageId_.insert(key, r);
    }
    messageIdsCurrent_ = true;
}

void QDHistoryListModel::collectSpinningRows() {
    spinningRows_.clear();
    for (int i = 1; i < rows_.size(); ++i)
        if (!rows_.at(i).map.isEmpty() &&
            rows_.at(i).map.value(QStringLiteral("state"), -1).toInt() == kQDChatStatusPending)
            spinningRows_.append(i);
}

QVariantMap QDHistoryListModel::buildRow(int r) {
    // From the item the row noted at the last reload (the dialog may have moved on; its news arrive
    // queued and reload the rows), and its older neighbour there.
    NObject* object = rows_.at(r).object.get();
    NDictionary* message = ncast<NDictionary>(object);
    if (!message) {
        NDate* day = ncast<NDate>(object);
        NRef<NString> text = day ? dateFormatter_->stringFromDate(day) : nullptr;
        return QVariantMap{{QStringLiteral("text"), NStringQt::toQString(text.get())}};
    }
    const QString uid = historyNumberText(historyValue<NNumber>(message, kQDChatKeyUID).get());
    const QString tmpuid = historyNumberText(historyValue<NNumber>(message, kQDChatKeyTmpUID).get());
    const bool first = historyOpensRun(message, ncast<NDictionary>(olderObjectOf(r))) ||
                       (!uid.isEmpty() && headerUids_.contains(uid)) ||
                       (!tmpuid.isEmpty() && headerTmpuids_.contains(tmpuid));
    if (first) {
        if (!uid.isEmpty())
            headerUids_.insert(uid);
        else if (!tmpuid.isEmpty())
            headerTmpuids_.insert(tmpuid);
    }
    NRef<NString> bodyString = historyValue<NString>(message, kQDChatKeyBody);
    const QString body = NStringQt::toQString(bodyString.get());
    const QStringList lines = wrapText(body, textWidth_, textFont_);
    QStringList trimmed;
    trimmed.reserve(lines.size());
    for (const QString& line : lines) trimmed.append(historyTrimmedRight(line));

    QString sender;
    NRef<NString> from = historyValue<NString>(message, kQDChatKeyFrom);
    NRef<QDChat> chat = QDChat::shared();
    NRef<NString> self = chat ? chat->selfUID() : nullptr;
    if (from && self && from->isEqual(self.get())) {
        sender = nlocalizeQString("You", "[Qt] chat - label");
    } else {
        NRef<NString> name = from ? dialog_->displayNameForUID(from.get()) : nullptr;
        sender = NStringQt::toQString((name && name->length() ? name : from).get());
    }
    const int n = lines.size();
    const int textHeight = n * lineHeight_ + std::max(0, n - 1) * lineSpacing_;
    NRef<NNumber> status = historyValue<NNumber>(message, kQDChatKeyStatus);
    NRef<NDate> ts = historyValue<NDate>(message, kQDChatKeyTimestamp);
    NRef<NString> time = ts ? timeFormatter_->stringFromDate(ts.get()) : nullptr;

    QVariantMap row;
    row.insert(QStringLiteral("isMessageType"), true);
    row.insert(QStringLiteral("messageUid"), uid);
    row.insert(QStringLiteral("messageTmpuid"), tmpuid);
    row.insert(QStringLiteral("lines"), lines);
    row.insert(QStringLiteral("body"), body);
    row.insert(QStringLiteral("trimmedLines"), trimmed);
    auto elided = elidedHeaders_.constFind(sender);
    if (elided == elidedHeaders_.constEnd())
        elided = elidedHeaders_.insert(sender, elideText(sender, headerWidth_, QFontMetrics(headerFont_)));
    row.insert(QStringLiteral("header"), elided.value());
    row.insert(QStringLiteral("isFirstMessage"), first);
    row.insert(QStringLiteral("textHeight"), textHeight);
    row.insert(QStringLiteral("textWidth"), textWidth_);
    row.insert(QStringLiteral("height"), textHeight + (first ? extraHeightFirst_ : extraHeightPlain_));
    row.insert(QStringLiteral("state"), status ? int(status->longLongValue()) : 0);
    row.insert(QStringLiteral("time"), NStringQt::toQString(time.get()));
    for (const char* key :
         {"topSelectedLine", "bottomSelectedLine", "topSelectedLine_firstChar", "topSelectedLine_lastChar",
          "bottomSelectedLine_firstChar", "bottomSelectedLine_lastChar"})
        row.insert(QString::fromLatin1(key), -1);
    return row;
}

// ---- text ----

QStringList QDHistoryListModel::wrapText(const QString& text, int width, const QFont& font) {
    return wrapText(text, width, QFontMetrics(font));
}

QStringList QDHistoryListModel::wrapText(const QString& text, int width, const QFontMetrics& metrics) {
    // A text of n characters is no wider than n of the font's widest: such a text fits without being
    // shaped (most chat messages are short; shaping every one is most of the cost of opening a chat).
    const bool surelyFits = qint64(text.size()) * metrics.maxWidth() <= width;
    if (surelyFits || metrics.horizontalAdvance(text) <= width) return text.split(QLatin1Char('\n'));
    QStringList lines;
    const int n = text.size();
    int start = 0;
    int acc = 0;
    int lastSpace = 0;
    bool afterBreak = false;
    for (int j = 0; j < n; ++j) {
        const QChar c = text.at(j);
        acc += metrics.horizontalAdvance(c);
        if (c == QLatin1Char(' ')) lastSpace = j;
        if ((acc > width && c != QLatin1Char(' ') && c != QLatin1Char('\n')) || afterBreak) {
            if (lastSpace <= start || afterBreak) {
                lines.append(text.mid(start, j - start));
                start = j;
                acc = metrics.horizontalAdvance(c);
            } else {
                lines.append(text.mid(start, lastSpace - start + 1));
                start = lastSpace + 1;
                acc = metrics.horizontalAdvance(text.mid(start, j - start + 1));
            }
            lastSpace = start;
        }
        afterBreak = c == QLatin1Char('\n');
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

QString QDHistoryListModel::elideText(const QString& text, int width, const QFontMetrics& metrics) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString dots = QStringLiteral("...");
    const int dotsWidth = metrics.horizontalAdvance(dots);
    QString result;
    for (const QChar c : text) {
        if (metrics.horizontalAdvance(result + c) + dotsWidth > width) break;
        result.append(c);
    }
    return result + dots;
}

// ---- spinner and paging ----

void QDHistoryListModel::spinnerTimerFired() {
    for (int row : qAsConst(spinningRows_)) {
        if (row >= rows_.size() || rows_.at(row).map.isEmpty()) continue;
        QVariantMap& map = rows_[row].map;
        if (map.value(QStringLiteral("state")).toInt() != kQDChatStatusPending) continue;
        const int state = map.value(QStringLiteral("spinnerState")).toInt();
        if (state == -1) continue;
        map.insert(QStringLiteral("spinnerState"), state + 1 < kQDHistorySpinnerFrames ? state + 1 : 0);
        emit dataChanged(index(row, 0), index(row, 0));
    }
}

void QDHistoryListModel::requestHistoryIfNeeded(PagingMode mode) {
    if (!dialog_) return;
    if (dialog_->rowCount() == 0) {
        nlog(kQDHistoryListModelTag, this, kNLogLevelDebug, "requesting history.");
        dialog_->requestHistory();
        return;
    }
    if (mode == kPagingScroll ? scrollValue_ >= kQDHistoryPagingDistance : contentHeight_ >= viewHeight_) {
        historyRequested_ = false;
        return;
    }
    if (historyRequested_) return;
    historyRequested_ = true;
    nlog(kQDHistoryListModelTag, this, kNLogLevelDebug, "history is requested by scrolling.");
    nlog(kQDHistoryListModelTag, this, kNLogLevelDebug, "requesting history.");
    dialog_->requestHistory();
}

// ---- the bridge's calls ----

void QDHistoryListModel::dialogUsersChanged(QDChatDialog* dialog) {
    if (dialog) emitTitleSubtitle(dialog);
}

void QDHistoryListModel::dialogTypingChanged(QDChatDialog*, bool typing) {
    if (!dialog_ || rows_.isEmpty()) return;
    rows_[0].map.insert(QStringLiteral("isTyping"), typing);
    emit dataChanged(index(0, 0), index(0, 0));
}

void QDHistoryListModel::dialogDidInsertRows() {
    nlog(kQDHistoryListModelTag, this, kNLogLevelDebug, "dialog did insert rows.");
    reloadAll();
}

void QDHistoryListModel::dialogDidUpdateRows(QDChatDialog*, NIndexSet* changed, NDictionary* tmpuidToUID) {
    nlog(kQDHistoryListModelTag, this, kNLogLevelDebug, "dialog did update rows.");
    NRef<NArray> keys = tmpuidToUID ? tmpuidToUID->allKeys() : nullptr;
    if (keys && keys->count()) ensureMessageIds();
    for (uint64_t i = 0; keys && i < keys->count(); ++i) {
        NNumber* tmpNumber = ncast<NNumber>(keys->objectAtIndexNoRetain(i));
        NNumber* uidNumber =
            ncast<NNumber>(tmpuidToUID->objectForKeyNoRetain(keys->objectAtIndexNoRetain(i)));
        if (!tmpNumber || !uidNumber) continue;
        const QString tmpuid = historyNumberText(tmpNumber);
        const QString uid = historyNumberText(uidNumber);
        if (headerTmpuids_.remove(tmpuid)) headerUids_.insert(uid);
        const QString tmpKey = historyMessageKey(QString(), tmpuid);
        // The selection names the message by its new id from now on.
        for (QDHistoryRowSelection* record :
             {&selectionTop_, &selectionBottom_, &previousTop_, &previousBottom_})
            if (record->messageId == tmpKey) record->messageId = uid;
        auto found = rowByMessageId_.find(tmpKey);
        if (found == rowByMessageId_.end()) continue;
        const int row = found.value();
        if (row >= 0 && row < rows_.size() && !rows_.at(row).map.isEmpty())
            rows_[row].map.insert(QStringLiteral("messageUid"), uid);
        rowByMessageId_.remove(tmpKey);
        rowByMessageId_.insert(uid, row);
    }
    if (!dialog_ || !changed) return;
    int lowest = -1;
    int highest = -1;
    for (uint64_t k = changed->firstIndex(); k != NNotFound; k = changed->indexGreaterThanIndex(k)) {
        const int row = int(k + 1);
        if (k >= dialog_->rowCount() || row >= rows_.size()) continue;
        rows_[row].object = dialog_->rowAtIndex(k);
        // A row not built yet is built from the dialog when it is needed.
        if (rows_.at(row).map.isEmpty()) continue;
        if (buildRowAt(row)) noteHeightChange(row);
        if (lowest < 0) lowest = row;
        highest = row;
    }
    collectSpinningRows();
    if (lowest >= 0) emit dataChanged(index(lowest, 0), index(highest, 0));
}

void QDHistoryListModel::dialogDroppedText(QDChatDialog*, uint64_t units) {
    emit textDropped(qulonglong(units));
}

// ---- text selection ----

namespace {

const QString kQDHistoryTopLineKey = QStringLiteral("topSelectedLine");
const QString kQDHistoryBottomLineKey = QStringLiteral("bottomSelectedLine");
const QString kQDHistoryTopFirstKey = QStringLiteral("topSelectedLine_firstChar");
const QString kQDHistoryTopLastKey = QStringLiteral("topSelectedLine_lastChar");
const QString kQDHistoryBottomFirstKey = QStringLiteral("bottomSelectedLine_firstChar");
const QString kQDHistoryBottomLastKey = QStringLiteral("bottomSelectedLine_lastChar");
// The last line of a row fully inside the selection: beyond any row's lines.
constexpr int kQDHistoryWholeRowLastLine = 100000000;
constexpr int kQDHistoryPartNone = 0;
constexpr int kQDHistoryPartUpper = 1;
constexpr int kQDHistoryPartLower = 2;

}  // namespace

QString QDHistoryListModel::messageIdOf(const QVariantMap& map) {
    return historyMessageKey(map.value(QStringLiteral("messageUid")).toString(),
                             map.value(QStringLiteral("messageTmpuid")).toString());
}

const QVariantMap& QDHistoryListModel::builtRow(int row) {
    if (rows_.at(row).map.isEmpty() && buildRowAt(row)) noteHeightChange(row);
    return rows_.at(row).map;
}

bool QDHistoryListModel::isMessageRow(int row) {
    return row >= 1 && row < rows_.size() && builtRow(row).contains(QStringLiteral("isMessageType"));
}

int QDHistoryListModel::rowTop(int row) const {
    return geometry_->historyScrollValue() + geometry_->historyRowViewportTop(row);
}

int QDHistoryListModel::rowBottom(int row) const {
    return rowTop(row) + geometry_->historyRowHeight(row);
}

void QDHistoryListModel::clearMarks(QVariantMap& map) {
    for (const QString* key : {&kQDHistoryTopLineKey, &kQDHistoryBottomLineKey, &kQDHistoryTopFirstKey,
                               &kQDHistoryTopLastKey, &kQDHistoryBottomFirstKey, &kQDHistoryBottomLastKey})
        map.insert(*key, -1);
}

void QDHistoryListModel::markWhole(QVariantMap& map) {
    clearMarks(map);
    map.insert(kQDHistoryTopLineKey, 0);
    map.insert(kQDHistoryBottomLineKey, kQDHistoryWholeRowLastLine);
}

void QDHistoryListModel::writeRecord(QVariantMap& map, const QDHistoryRowSelection& record) const {
    map.insert(kQDHistoryTopLineKey, record.firstLine);
    map.insert(kQDHistoryBottomLineKey, record.lastLine);
    if (record.firstLine == record.lastLine) {
        int first;
        int last;
        if (record.firstLineHasRange && !record.lastLineHasRange) {
            first = record.firstLineFirstChar;
            last = record.firstLineLastChar;
        } else if (!record.firstLineHasRange && record.lastLineHasRange) {
            first = record.lastLineFirstChar;
            last = record.lastLineLastChar;
        } else {
            first = std::min(record.firstLineFirstChar, record.lastLineLastChar);
            last = std::max(record.firstLineFirstChar, record.lastLineLastChar);
        }
        map.insert(kQDHistoryTopFirstKey, first);
        map.insert(kQDHistoryTopLastKey, last);
        return;
    }
    map.insert(kQDHistoryTopFirstKey, record.firstLineHasRange ? record.firstLineFirstChar : -1);
    map.insert(kQDHistoryTopLastKey, record.firstLineHasRange ? record.firstLineLastChar : -1);
    map.insert(kQDHistoryBottomFirstKey, record.lastLineHasRange ? record.lastLineFirstChar : -1);
    map.insert(kQDHistoryBottomLastKey, record.lastLineHasRange ? record.lastLineLastChar : -1);
}

void QDHistoryListModel::markRow(int row) {
    QVariantMap& map = rows_[row].map;
    if (!map.contains(QStringLiteral("isMessageType"))) return;
    clearMarks(map);
    if (selectionTop_.isEmpty() || selectionBottom_.isEmpty()) return;
    const int top = rowForMessageId(selectionTop_.messageId);
    const int bottom = rowForMessageId(selectionBottom_.messageId);
    if (top < 0 || bottom < 0) return;
    if (row == top)
        writeRecord(map, selectionTop_);
    else if (row == bottom)
        writeRecord(map, selectionBottom_);
    else if (row > bottom && row < top)
        markWhole(map);
}

void QDHistoryListModel::setPressPoint(const QPoint& point, int row) {
    pressPoint_ = point;
    pressRow_ = row;
}

void QDHistoryListModel::setCurrentPoint(const QPoint& point, int row) {
    currentPoint_ = point;
    currentRow_ = row;
    updateSelection();
}

void QDHistoryListModel::clearPointsAndSelection() {
    clearSelection(true);
    pressPoint_ = currentPoint_ = QPoint(-1, -1);
    pressRow_ = currentRow_ = -1;
}

bool QDHistoryListModel::hasSelection() const {
    return !selectionTop_.isEmpty() && !selectionBottom_.isEmpty() &&
           rowForMessageId(selectionTop_.messageId) >= 0 && rowForMessageId(selectionBottom_.messageId) >= 0;
}

void QDHistoryListModel::clearSelection(bool notify) {
    const int top = selectionTop_.isEmpty() ? -1 : rowForMessageId(selectionTop_.messageId);
    const int bottom = selectionBottom_.isEmpty() ? -1 : rowForMessageId(selectionBottom_.messageId);
    if (top >= 0 && bottom >= 0) {
        for (int r = bottom; r <= top; ++r)
            if (!rows_.at(r).map.isEmpty() && rows_.at(r).map.contains(QStringLiteral("isMessageType")))
                clearMarks(rows_[r].map);
        previousTop_ = selectionTop_;
        previousBottom_ = selectionBottom_;
        selectionTop_ = QDHistoryRowSelection();
        selectionBottom_ = QDHistoryRowSelection();
        if (notify) emit dataChanged(index(bottom, 0), index(top, 0));
        return;
    }
    if (selectionTop_.isEmpty() && selectionBottom_.isEmpty()) return;
    // An end row is gone: the selection ends, and no row keeps a mark of it.
    selectionTop_ = QDHistoryRowSelection();
    selectionBottom_ = QDHistoryRowSelection();
    for (HistoryRow& row : rows_)
        if (row.map.contains(QStringLiteral("isMessageType"))) clearMarks(row.map);
    if (notify && !rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.size() - 1, 0));
}

void QDHistoryListModel::reapplySelection() {
    if (selectionTop_.isEmpty() && selectionBottom_.isEmpty()) return;
    if (!hasSelection()) {
        clearSelection(true);
        return;
    }
    const QDHistoryRowSelection top = selectionTop_;
    const QDHistoryRowSelection bottom = selectionBottom_;
    applySelection(top, bottom);
}

void QDHistoryListModel::applySelection(const QDHistoryRowSelection& top,
                                        const QDHistoryRowSelection& bottom) {
    const int topRow = rowForMessageId(top.messageId);
    const int bottomRow = rowForMessageId(bottom.messageId);
    clearSelection(false);
    if (topRow < 0 || bottomRow < 0) return;
    int previousTopRow = previousTop_.isEmpty() ? -1 : rowForMessageId(previousTop_.messageId);
    int previousBottomRow = previousBottom_.isEmpty() ? -1 : rowForMessageId(previousBottom_.messageId);
    if (previousTopRow < 0) previousTopRow = topRow;
    if (previousBottomRow < 0) previousBottomRow = bottomRow;
    selectionTop_ = top;
    selectionBottom_ = bottom;
    // Rows not built yet take their marks when they are built (markRow).
    for (int r = bottomRow; r <= topRow; ++r)
        if (!rows_.at(r).map.isEmpty()) markRow(r);
    emit dataChanged(index(std::min(bottomRow, previousBottomRow), 0),
                     index(std::max(topRow, previousTopRow), 0));
}

void QDHistoryListModel::lineAt(SelectionEnd& end, bool downward) {
    const QVariantMap& map = builtRow(end.row);
    const int textTop =
        rowTop(end.row) +
        (map.value(QStringLiteral("isFirstMessage")).toBool() ? textTopFirst_ : textTopPlain_);
    const int n = map.value(QStringLiteral("lines")).toStringList().size();
    const int step = lineHeight_ + lineSpacing_;
    end.part = kQDHistoryPartNone;
    if (end.point.y() <= textTop) {
        end.line = -1;
        return;
    }
    end.line = n;
    for (int k = 0; k < n; ++k) {
        if (end.point.y() > textTop + (k + 1) * step) continue;
        end.line = k;
        const int bandTop = textTop + k * step;
        const double threshold =
            downward ? std::ceil(lineHeight_ / 3.0) : std::ceil(lineHeight_ * 9.0 / 10.0);
        end.part = end.point.y() < int(threshold + bandTop) ? kQDHistoryPartUpper : kQDHistoryPartLower;
        return;
    }
}

QDHistoryListModel::CharRange QDHistoryListModel::charRange(int row, int line, int x, bool isTop,
                                                            bool singleLine) {
    const QVariantMap& map = builtRow(row);
    const QStringList lines = map.value(QStringLiteral("lines")).toStringList();
    CharRange range;
    if (line < 0 || line >= lines.size()) return range;
    const QString trimmed = historyTrimmedRight(lines.at(line));
    const int lineLen = trimmed.size();
    const auto whole = [&] {
        range.has = true;
        range.first = 0;
        range.last = lineLen - 1;
    };
    if (x <= textLeft_) {
        if (isTop || singleLine) whole();
        return range;
    }
    int cursor = lineLen;
    if (x < textLeft_ + textWidth_) {
        QTextLayout layout(trimmed, textFont_);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        if (textLine.isValid()) {
            textLine.setLineWidth(textWidth_);
            cursor = textLine.xToCursor(x - textLeft_);
        }
        layout.endLayout();
    }
    if (cursor >= lineLen) {
        if (!isTop || singleLine) whole();
        return range;
    }
    range.has = true;
    range.first = isTop ? cursor : 0;
    range.last = isTop ? lineLen - 1 : cursor;
    return range;
}

QVector<int> QDHistoryListModel::lineBodyStarts(const QVariantMap& map) {
    const QStringList lines = map.value(QStringLiteral("lines")).toStringList();
    const QString body = map.value(QStringLiteral("body")).toString();
    QVector<int> starts;
    starts.reserve(lines.size());
    int position = 0;
    for (const QString& line : lines) {
        // A line break that the lines dropped lies between two lines.
        if (position < body.size() && body.at(position) == QLatin1Char('\n') &&
            !line.startsWith(QLatin1Char('\n')) && !starts.isEmpty())
            ++position;
        starts.append(std::min(position, int(body.size())));
        position += line.size();
    }
    return starts;
}

// Fills the offsets and the body span of a record whose lines and character ranges are set.
void QDHistoryListModel::finishRecord(QDHistoryRowSelection& record, int row, bool wholeBodyEnd,
                                      bool wholeBodyStart) {
    const QVariantMap& map = builtRow(row);
    record.messageId = messageIdOf(map);
    const QStringList lines = map.value(QStringLiteral("lines")).toStringList();
    const QString body = map.value(QStringLiteral("body")).toString();
    const QVector<int> starts = lineBodyStarts(map);
    const int n = lines.size();
    QVector<int> offsets(n + 1, 0);
    for (int k = 0; k < n; ++k) offsets[k + 1] = offsets[k] + lines.at(k).size();
    const auto offsetBase = [&](int line) { return offsets[std::max(0, std::min(line, n))]; };
    const auto trimmedLength = [&](int line) {
        return line >= 0 && line < n ? int(historyTrimmedRight(lines.at(line)).size()) : 0;
    };
    const int firstBase = offsetBase(record.firstLine);
    const int lastBase = offsetBase(record.lastLine);
    record.firstLineFirstOffset = firstBase + (record.firstLineHasRange ? record.firstLineFirstChar : 0);
    record.firstLineLastOffset = firstBase + (record.firstLineHasRange ? record.firstLineLastChar
                                                                       : trimmedLength(record.firstLine) - 1);
    record.lastLineFirstOffset = lastBase + (record.lastLineHasRange ? record.lastLineFirstChar : 0);
    record.lastLineLastOffset =
        lastBase + (record.lastLineHasRange ? record.lastLineLastChar : trimmedLength(record.lastLine) - 1);

    // The same characters in the body, as the marks show them.
    const int first = std::max(0, record.firstLine);
    const int last = std::min(n - 1, record.lastLine);
    if (n == 0 || first > last ||
        (record.firstLine == record.lastLine && (record.firstLine < 0 || record.firstLine >= n))) {
        record.bodyStart = 0;
        record.bodyEnd = -1;
        return;
    }
    int startChar = 0;
    int endChar = trimmedLength(last) - 1;
    if (record.firstLine == record.lastLine) {
        if (record.firstLineHasRange && !record.lastLineHasRange) {
            startChar = record.firstLineFirstChar;
            endChar = record.firstLineLastChar;
        } else if (!record.firstLineHasRange && record.lastLineHasRange) {
            startChar = record.lastLineFirstChar;
            endChar = record.lastLineLastChar;
        } else if (record.firstLineHasRange) {
            startChar = std::min(record.firstLineFirstChar, record.lastLineLastChar);
            endChar = std::max(record.firstLineFirstChar, record.lastLineLastChar);
        }
    } else {
        if (record.firstLineHasRange && first == record.firstLine) startChar = record.firstLineFirstChar;
        if (record.lastLineHasRange && last == record.lastLine) endChar = record.lastLineLastChar;
    }
    record.bodyStart =
        wholeBodyStart ? 0 : std::min(int(body.size()), starts.at(first) + std::max(0, startChar));
    record.bodyEnd =
        wholeBodyEnd ? int(body.size()) - 1 : std::min(int(body.size()) - 1, starts.at(last) + endChar);
}

void QDHistoryListModel::updateSelection() {
    const int count = rows_.size();
    if (currentPoint_ == pressPoint_ || !geometry_ || count == 0) {
        clearSelection(true);
        return;
    }
    SelectionEnd press{pressPoint_, pressRow_};
    SelectionEnd current{currentPoint_, currentRow_};
    const int topEdge = rowTop(count - 1);
    const int length = geometry_->historyContentLength();
    if (press.point.y() < topEdge && current.point.y() < topEdge) {
        clearSelection(true);
        return;
    }
    for (SelectionEnd* end : {&press, &current}) {
        if (end->row >= 0 && end->row < count) continue;
        end->row = -1;
        if (end->point.y() < topEdge) {
            end->row = count - 1;
            end->point.setY(topEdge);
        } else if (end == &press ? end->point.y() > length : end->point.y() >= length) {
            end->row = 0;
            end->point.setY(length);
        }
        if (end->row < 0) {
            clearSelection(true);
            return;
        }
    }
    const bool downward = press.point.y() <= current.point.y();
    SelectionEnd top = downward ? press : current;
    SelectionEnd bottom = downward ? current : press;

    if (!isMessageRow(top.row)) {
        int found = -1;
        for (int r = top.row - 1; r >= 0 && found < 0; --r)
            if (isMessageRow(r)) found = r;
        if (found < 0) {
            clearSelection(true);
            return;
        }
        top.row = found;
        top.point = QPoint(0, rowTop(found));
    }
    if (!isMessageRow(bottom.row)) {
        const int startedIn = bottom.row;
        int found = -1;
        for (int r = bottom.row + 1; r <= top.row && found < 0; ++r)
            if (isMessageRow(r)) found = r;
        if (found < 0) {
            clearSelection(true);
            return;
        }
        bottom.row = found;
        bottom.point = QPoint(0, rowBottom(startedIn));
    }
    lineAt(top, downward);
    lineAt(bottom, downward);

    const bool sameRow = top.row == bottom.row;
    const int topLines = builtRow(top.row).value(QStringLiteral("lines")).toStringList().size();
    int topFirst;
    int topLast;
    int bottomFirst;
    int bottomLast;
    if (sameRow && top.line == bottom.line) {
        topFirst = bottomFirst = top.line;
        topLast = bottomLast = top.line;
    } else if (sameRow && downward) {
        topFirst = top.line;
        topLast = bottom.line - (bottom.part != kQDHistoryPartLower ? 1 : 0);
        if (topFirst == -1 && topLast > -1) topFirst = 0;
        bottomFirst = topFirst;
        bottomLast = topLast;
    } else if (sameRow) {
        topFirst = top.line + (top.part != kQDHistoryPartUpper ? 1 : 0);
        topLast = bottom.line;
        bottomFirst = topFirst;
        bottomLast = topLast;
    } else if (downward) {
        topFirst = top.line;
        topLast = topLines - 1;
        bottomFirst = 0;
        bottomLast = bottom.line - (bottom.part != kQDHistoryPartLower ? 1 : 0);
        if (bottom.line <= 0 && bottom.part != kQDHistoryPartLower) bottomFirst = bottomLast = -1;
    } else {
        topFirst = top.line + (top.part != kQDHistoryPartUpper ? 1 : 0);
        topLast = topLines - 1;
        if (top.line >= topLines - 1 && top.part != kQDHistoryPartUpper) topFirst = topLast = -1;
        bottomFirst = bottom.line == -1 ? -1 : 0;
        bottomLast = bottom.line;
    }

    // The character ranges of the two end lines: only the line under an end takes its x into
    // account; an end line next to it (the pointer not far enough into its own line) is whole.
    const bool singleLine = sameRow && top.line == bottom.line;
    CharRange topRange;
    CharRange bottomRange;
    bool topWhole = false;
    bool bottomWhole = false;
    if (topFirst == top.line)
        topRange = charRange(top.row, topFirst, top.point.x(), true, singleLine);
    else
        topWhole = topFirst >= 0;
    if (bottomLast == bottom.line)
        bottomRange = charRange(bottom.row, bottomLast, bottom.point.x(), false, singleLine);
    else
        bottomWhole = bottomLast >= 0;
    if (!topRange.has && !topWhole) topFirst += 1;  // starts at the next line, taken whole
    const int bottomLineCount = builtRow(bottom.row).value(QStringLiteral("lines")).toStringList().size();
    if (!bottomRange.has && !bottomWhole && bottom.line >= 0 && bottom.line < bottomLineCount)
        bottomLast -= 1;

    // An end line taken whole keeps the whole line as its characters (a record of one line without
    // ranges marks it from its first to its last character).
    const auto wholeLine = [this](int row, int line, CharRange& range) {
        if (range.has) return;
        const QStringList lines = builtRow(row).value(QStringLiteral("lines")).toStringList();
        range.first = 0;
        range.last =
            line >= 0 && line < lines.size() ? int(historyTrimmedRight(lines.at(line)).size()) - 1 : 0;
    };
    wholeLine(top.row, topFirst, topRange);
    wholeLine(bottom.row, bottomLast, bottomRange);

    QDHistoryRowSelection topRecord;
    QDHistoryRowSelection bottomRecord;
    if (sameRow) {
        topRecord.firstLine = topFirst;
        topRecord.firstLineHasRange = topRange.has;
        topRecord.firstLineFirstChar = topRange.first;
        topRecord.firstLineLastChar = topRange.last;
        topRecord.lastLine = bottomLast;
        topRecord.lastLineHasRange = bottomRange.has;
        topRecord.lastLineFirstChar = bottomRange.first;
        topRecord.lastLineLastChar = bottomRange.last;
        finishRecord(topRecord, top.row, false, false);
        applySelection(topRecord, topRecord);
        return;
    }
    topRecord.firstLine = topFirst;
    topRecord.firstLineHasRange = topRange.has;
    topRecord.firstLineFirstChar = topRange.first;
    topRecord.firstLineLastChar = topRange.last;
    topRecord.lastLine = topLast;
    finishRecord(topRecord, top.row, true, false);
    bottomRecord.firstLine = bottomFirst < 0 ? bottomFirst : 0;
    bottomRecord.lastLine = bottomLast;
    bottomRecord.lastLineHasRange = bottomRange.has;
    bottomRecord.lastLineFirstChar = bottomRange.first;
    bottomRecord.lastLineLastChar = bottomRange.last;
    finishRecord(bottomRecord, bottom.row, false, true);
    applySelection(topRecord, bottomRecord);
}

void QDHistoryListModel::refitSelection() {
    if (!hasSelection()) {
        clearSelection(true);
        return;
    }
    // Each end keeps its characters of the body: its lines and ranges are found again in the new
    // lines of its row.
    const auto refit = [this](QDHistoryRowSelection record, bool wholeEnd, bool wholeStart) {
        const int row = rowForMessageId(record.messageId);
        if (record.bodyEnd < record.bodyStart) return record;
        const QVariantMap& map = builtRow(row);
        const QStringList lines = map.value(QStringLiteral("lines")).toStringList();
        const QVector<int> starts = lineBodyStarts(map);
        if (lines.isEmpty()) return record;
        const auto lineOf = [&](int position) {
            int line = 0;
            while (line + 1 < starts.size() && starts.at(line + 1) <= position) ++line;
            return line;
        };
        const int first = lineOf(record.bodyStart);
        const int last = lineOf(record.bodyEnd);
        const int lastLength = historyTrimmedRight(lines.at(last)).size();
        QDHistoryRowSelection fitted;
        fitted.firstLine = first;
        fitted.lastLine = last;
        fitted.firstLineHasRange = !wholeStart;
        fitted.firstLineFirstChar = record.bodyStart - starts.at(first);
        fitted.firstLineLastChar = first == last ? record.bodyEnd - starts.at(first)
                                                 : int(historyTrimmedRight(lines.at(first)).size()) - 1;
        fitted.lastLineHasRange = !wholeEnd;
        fitted.lastLineFirstChar = first == last ? fitted.firstLineFirstChar : 0;
        fitted.lastLineLastChar = std::min(record.bodyEnd - starts.at(last), std::max(0, lastLength - 1));
        if (first == last && wholeStart != wholeEnd) {
            // One line that is one end's part only: the marks take that end's range.
            fitted.firstLineHasRange = fitted.lastLineHasRange = true;
            if (wholeStart) fitted.firstLineFirstChar = 0;
            if (wholeEnd) fitted.lastLineLastChar = std::max(0, lastLength - 1);
        }
        finishRecord(fitted, row, wholeEnd, wholeStart);
        return fitted;
    };
    const bool oneRow = selectionTop_.messageId == selectionBottom_.messageId;
    if (oneRow) {
        const QDHistoryRowSelection fitted = refit(selectionTop_, false, false);
        applySelection(fitted, fitted);
        return;
    }
    const QDHistoryRowSelection top = refit(selectionTop_, true, false);
    const QDHistoryRowSelection bottom = refit(selectionBottom_, false, true);
    applySelection(top, bottom);
}

QString QDHistoryListModel::selectedText() const {
    if (!hasSelection()) return QString();
    const int top = rowForMessageId(selectionTop_.messageId);
    const int bottom = rowForMessageId(selectionBottom_.messageId);
    auto* self = const_cast<QDHistoryListModel*>(this);
    QString text;
    for (int r = top; r >= bottom; --r) {
        if (!self->isMessageRow(r)) continue;
        const QVariantMap& map = self->builtRow(r);
        const QString body = map.value(QStringLiteral("body")).toString();
        text += map.value(QStringLiteral("header")).toString() + QStringLiteral(" [") +
                map.value(QStringLiteral("time")).toString() + QStringLiteral("]:\r\n\t");
        if (r == top || r == bottom) {
            const QDHistoryRowSelection& record = r == top ? selectionTop_ : selectionBottom_;
            if (record.bodyEnd >= record.bodyStart)
                text += body.mid(record.bodyStart, record.bodyEnd - record.bodyStart + 1);
        } else {
            text += body;
        }
        if (r != bottom) text += QStringLiteral("\r\n");
    }
    return text;
}

void QDHistoryListModel::copySelection() {
    if (!hasSelection()) return;
    const QString text = selectedText();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
}
