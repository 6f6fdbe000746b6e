// The history pane's rows (QDHistoryListModel.h).
#include "chat/qt/QDHistoryListModel.h"

#include <QCoreApplication>
#include <algorithm>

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
    return parent.isValid() ? 0 : rows_.size();
}

int QDHistoryListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant QDHistoryListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return QVariant();
    return rows_.at(index.row());
}

// ---- the dialog ----

void QDHistoryListModel::setDialog(QDChatDialog* dialog) {
    dialog_ = NRef<QDChatDialog>(dialog);
    if (bridge_) bridge_->setCurrentDialog(dialog);
    if (dialog_) emitTitleSubtitle(dialog);
    rowByMessageId_.clear();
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
    if (height == contentHeight_) return;
    previousContentHeight_ = contentHeight_ ? contentHeight_ : height;
    contentHeight_ = height;
}

void QDHistoryListModel::scrollValueChanged(int value) {
    if (value == scrollValue_) return;
    scrollValue_ = value;
    requestHistoryIfNeeded(kPagingScroll);
}

void QDHistoryListModel::scrollRangeChanged(int maximum) {
    const int old = scrollMaximum_;
    scrollMaximum_ = maximum;
    if (old > 0 && scrollValue_ != old)
        emit scrollToPosition(contentHeight_ + scrollValue_ - previousContentHeight_);
    else
        emit scrollToBottomRequested();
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
    emit updateLayout();
}

void QDHistoryListModel::relayout() {
    const int count = rows_.size();
    reloadRows();
    if (count != rows_.size())
        nlog(kQDHistoryListModelTag, this, kNLogLevelDebug, "warning: itemCount in update() does not match!");
    if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.size() - 1, 0));
}

void QDHistoryListModel::reloadRows() {
    if (!dialog_) {
        rows_.clear();
        rowCountCache_ = 0;
        spinningRows_.clear();
        return;
    }
    rowByMessageId_.clear();
    elidedHeaders_.clear();  // the width or the names may have changed
    QMap<QString, int> spinnerStates;
    for (const QVariantMap& row : qAsConst(rows_)) {
        auto uid = row.constFind(QStringLiteral("messageUid"));
        if (uid == row.constEnd()) continue;
        const QString id =
            historyMessageKey(uid->toString(), row.value(QStringLiteral("messageTmpuid")).toString());
        if (!id.isEmpty()) spinnerStates.insert(id, row.value(QStringLiteral("spinnerState")).toInt());
    }
    QList<QVariantMap> rows;
    const uint64_t count = dialog_->rowCount();
    rows.reserve(int(count) + 1);
    rows.append(QVariantMap{{QStringLiteral("isTypingType"), true},
                            {QStringLiteral("isTyping"), dialog_->isTyping()}});
    for (uint64_t i = 0; i < count; ++i) {
        QVariantMap row = buildRow(i);
        if (row.value(QStringLiteral("isMessageType")).toBool()) {
            const QString uid = row.value(QStringLiteral("messageUid")).toString();
            const QString tmpuid = row.value(QStringLiteral("messageTmpuid")).toString();
            const QString key = historyMessageKey(uid, tmpuid);
            if (!key.isEmpty()) rowByMessageId_.insert(key, int(i + 1));
            const QString tmpKey = historyMessageKey(QString(), tmpuid);
            int state = 0;
            if (!uid.isEmpty() && spinnerStates.contains(uid))
                state = spinnerStates.value(uid);
            else if (!tmpKey.isEmpty() && spinnerStates.contains(tmpKey))
                state = spinnerStates.value(tmpKey);
            row.insert(QStringLiteral("spinnerState"), state);
        }
        rows.append(std::move(row));
    }
    rows_ = std::move(rows);
    rowCountCache_ = rows_.size();
    collectSpinningRows();
}

void QDHistoryListModel::collectSpinningRows() {
    spinningRows_.clear();
    for (int i = 1; i < rows_.size(); ++i)
        if (rows_.at(i).value(QStringLiteral("state"), -1).toInt() == kQDChatStatusPending)
            spinningRows_.append(i);
}

QVariantMap QDHistoryListModel::buildRow(uint64_t item) {
    NRef<NObject> object = dialog_->rowAtIndex(item);
    NRef<NDictionary> message = ncast<NDictionary>(object);
    if (!message) {
        NRef<NDate> day = ncast<NDate>(object);
        NRef<NString> text = day ? dateFormatter_->stringFromDate(day.get()) : nullptr;
        return QVariantMap{{QStringLiteral("text"), NStringQt::toQString(text.get())}};
    }
    const QString uid = historyNumberText(historyValue<NNumber>(message.get(), kQDChatKeyUID).get());
    const QString tmpuid = historyNumberText(historyValue<NNumber>(message.get(), kQDChatKeyTmpUID).get());
    const bool first = dialog_->isFirstMessageAtRow(item) || (!uid.isEmpty() && headerUids_.contains(uid)) ||
                       (!tmpuid.isEmpty() && headerTmpuids_.contains(tmpuid));
    if (first) {
        if (!uid.isEmpty())
            headerUids_.insert(uid);
        else if (!tmpuid.isEmpty())
            headerTmpuids_.insert(tmpuid);
    }
    NRef<NString> bodyString = historyValue<NString>(message.get(), kQDChatKeyBody);
    const QString body = NStringQt::toQString(bodyString.get());
    const QStringList lines = wrapText(body, textWidth_, textFont_);
    QStringList trimmed;
    trimmed.reserve(lines.size());
    for (const QString& line : lines) trimmed.append(historyTrimmedRight(line));

    QString sender;
    NRef<NString> from = historyValue<NString>(message.get(), kQDChatKeyFrom);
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
    NRef<NNumber> status = historyValue<NNumber>(message.get(), kQDChatKeyStatus);
    NRef<NDate> ts = historyValue<NDate>(message.get(), kQDChatKeyTimestamp);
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
        if (row >= rows_.size()) continue;
        QVariantMap& map = rows_[row];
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
    rows_[0].insert(QStringLiteral("isTyping"), typing);
    emit dataChanged(index(0, 0), index(0, 0));
}

void QDHistoryListModel::dialogDidInsertRows() {
    nlog(kQDHistoryListModelTag, this, kNLogLevelDebug, "dialog did insert rows.");
    reloadAll();
}

void QDHistoryListModel::dialogDidUpdateRows(QDChatDialog*, NIndexSet* changed, NDictionary* tmpuidToUID) {
    nlog(kQDHistoryListModelTag, this, kNLogLevelDebug, "dialog did update rows.");
    NRef<NArray> keys = tmpuidToUID ? tmpuidToUID->allKeys() : nullptr;
    for (uint64_t i = 0; keys && i < keys->count(); ++i) {
        NNumber* tmpNumber = ncast<NNumber>(keys->objectAtIndexNoRetain(i));
        NNumber* uidNumber =
            ncast<NNumber>(tmpuidToUID->objectForKeyNoRetain(keys->objectAtIndexNoRetain(i)));
        if (!tmpNumber || !uidNumber) continue;
        const QString tmpuid = historyNumberText(tmpNumber);
        const QString uid = historyNumberText(uidNumber);
        if (headerTmpuids_.remove(tmpuid)) headerUids_.insert(uid);
        const QString tmpKey = historyMessageKey(QString(), tmpuid);
        auto found = rowByMessageId_.find(tmpKey);
        if (found == rowByMessageId_.end()) continue;
        const int row = found.value();
        if (row >= 0 && row < rows_.size()) rows_[row].insert(QStringLiteral("messageUid"), uid);
        rowByMessageId_.remove(tmpKey);
        rowByMessageId_.insert(uid, row);
    }
    if (!dialog_ || !changed) return;
    int lowest = -1;
    int highest = -1;
    for (uint64_t k = changed->firstIndex(); k != NNotFound; k = changed->indexGreaterThanIndex(k)) {
        const int row = int(k + 1);
        if (k >= dialog_->rowCount() || row >= rows_.size()) continue;
        rows_[row] = buildRow(k);
        if (lowest < 0) lowest = row;
        highest = row;
    }
    collectSpinningRows();
    if (lowest >= 0) emit dataChanged(index(lowest, 0), index(highest, 0));
}

void QDHistoryListModel::dialogDroppedText(QDChatDialog*, uint64_t units) {
    emit textDropped(qulonglong(units));
}
