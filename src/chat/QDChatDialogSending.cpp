// A conversation's outgoing side: sending text, typing, the delivered and read marks, unread counts,
// the partner's status, history requests, and the user's pending, failed and resent messages
// (QDChatDialog.h).
#include <algorithm>

#include "chat/QDChatDialog.h"
#include "chat/QDChatHub.h"
#include "foundation/core/NLog.h"

namespace {

constexpr char kQDChatDialogSendingTag[] = "ChatDialog";

NRef<NString> chatSendingKey(const char* text) {
    return NString::stringWithUTF8String(text);
}

// The rows' copies as message items: what the hub is sent of them.
NRef<NMutableArray> chatSendingItems(NArray* rows) {
    NRef<NMutableArray> items = NMutableArray::array();
    for (uint64_t i = 0; rows && i < rows->count(); ++i) {
        NDictionary* row = ncast<NDictionary>(rows->objectAtIndexNoRetain(i));
        if (row) items->addObject(row->mutableDictionaryCopy().get());
    }
    return items;
}

}  // namespace

int32_t QDChatDialog::sendToChat(NDictionary* message) {
    NRef<MQDChat> owner = chat();
    return owner ? owner->sendMessage(message) : -1;
}

// ---- text ----

uint64_t QDChatDialog::sendText(NString* text) {
    if (!text || text->length() == 0) return 0;
    NRef<QDChatDialog> keep(this);
    // The text is cut at 128000 units, never inside a surrogate pair.
    const uint64_t total = QDChatHub::pieceLength(text, 0, kQDChatLongestText);
    const uint64_t dropped = text->length() - total;
    NRef<MQDChat> owner = chat();
    NRef<NMutableIndexSet> inserted = NMutableIndexSet::indexSet();
    NRef<NMutableArray> items = NMutableArray::array();
    NRef<NMutableArray> rows = NMutableArray::array();
    for (uint64_t offset = 0; offset < total;) {
        const uint64_t length =
            QDChatHub::pieceLength(text, offset, std::min(kQDChatChunkLength, total - offset));
        NRef<NString> chunk = text->substringWithRange(NRange{offset, length});
        const double now = owner ? owner->now() : NDate::timeIntervalSinceReferenceDate();
        NRef<NMutableString> hash = QDChatHub::chunkHash(chunk.get(), now);
        ++tmpuidCounter_;
        NRef<NNumber> tmpuid = NNumber::numberWithUnsignedInt(tmpuidCounter_);
        NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
        item->setObjectForKey(chatSendingKey(kQDChatTypeChat).get(), chatSendingKey(kQDChatKeyType).get());
        item->setObjectForKey(chunk.get(), chatSendingKey(kQDChatKeyBody).get());
        item->setObjectForKey(tmpuid.get(), chatSendingKey(kQDChatKeyTmpUID).get());
        item->setObjectForKeyOrRemove(hash.get(), chatSendingKey(kQDChatKeyHash).get());
        items->addObject(item.get());
        NRef<NMutableIndexSet> added = insertMessage(item.get(), true, tmpuid.get());
        inserted->shiftIndexesStartingAtIndex(added->firstIndex(), static_cast<int64_t>(added->count()));
        inserted->addIndexes(added.get());
        rows->addObject(pendingByTmpuid_->objectForKey(tmpuid.get()).get());
        offset += length;
    }
    didInsertRows_.perform(keep, NRef<NIndexSet>(inserted.get()));
    if (dropped > 0) {
        nlog(kQDChatDialogSendingTag, this, kNLogLevelInfo, "text too long, %llu characters not sent.",
             (unsigned long long)dropped);
        didDropText_.perform(keep, dropped);
    }
    sendOwnRows(QDChatHub::dialogMessage(chatUID_.get(), kQDChatTagMessage, items.get()).get(), rows.get());
    return dropped;
}

void QDChatDialog::sendOwnRows(NDictionary* message, NArray* rows) {
    const int32_t status = sendToChat(message);
    if (status == 0) return;
    nlog(kQDChatDialogSendingTag, this, kNLogLevelWarn, "messages not sent [%d], %llu marked failed.", status,
         (unsigned long long)(rows ? rows->count() : 0));
    setStatusForPendingRows(rows, kQDChatStatusFailed);
}

void QDChatDialog::sendTyping() {
    NRef<NDictionary> message = QDChatHub::presenceMessage(chatUID_.get(), kQDChatTypeTyping, nullptr);
    (void)sendToChat(message.get());  // a lost typing notice is not sent again
}

// ---- marks ----

void QDChatDialog::sendDelivered(NArray* uids) {
    if (!uids || uids->count() == 0) return;
    NRef<NDictionary> message = QDChatHub::presenceMessage(chatUID_.get(), kQDChatTypeDelivered, uids);
    (void)sendToChat(message.get());  // marks are not confirmed or sent again
    setStatusForMessages(uids, kQDChatStatusDelivered);
}

void QDChatDialog::sendRead(NArray* uids) {
    if (!uids || uids->count() == 0) return;
    NRef<NDictionary> message = QDChatHub::presenceMessage(chatUID_.get(), kQDChatTypeRead, uids);
    (void)sendToChat(message.get());  // marks are not confirmed or sent again
    setStatusForMessages(uids, kQDChatStatusRead);
}

void QDChatDialog::markActivatedRead() {
    if (unreadUIDs_->count() == 0) return;
    NRef<NArray> uids = NArray::arrayWithArray(unreadUIDs_.get());
    nlog(kQDChatDialogSendingTag, this, kNLogLevelDebug, "dialog activated, marking as read: %N.",
         uids.get());
    sendRead(uids.get());
    unreadUIDs_->removeAllObjects();
}

// ---- hub queries ----

bool QDChatDialog::handleQuery(NDictionary* item) {
    NRef<QDChatDialog> keep(this);
    if (QDChatHub::hasString(item, kQDChatKeyQuery, kQDChatQuerySetUserStatus)) {
        if (participants_->count() != 1) return false;
        NMutableDictionary* partner = ncast<NMutableDictionary>(participants_->objectAtIndexNoRetain(0));
        NRef<NString> uid = QDChatHub::value<NString>(partner, kQDChatKeyUID);
        NRef<NString> wanted = QDChatHub::value<NString>(item, kQDChatKeyUID);
        if (!partner || !uid || !wanted || !uid->isEqual(wanted.get())) return false;
        NRef<NString> lastSeenKey = chatSendingKey(kQDChatKeyLastSeen);
        if (QDChatHub::hasString(item, kQDChatKeyStatus, kQDChatStatusOnline))
            partner->removeObjectForKey(lastSeenKey.get());
        else
            partner->setObjectForKeyOrRemove(item->objectForKey(lastSeenKey.get()).get(), lastSeenKey.get());
        updateTitles();
        didChangeUsers_.perform(keep);
        return true;
    }
    if (QDChatHub::hasString(item, kQDChatKeyQuery, kQDChatQuerySetUnreadCounts)) {
        NRef<NDictionary> counts = QDChatHub::value<NDictionary>(item, kQDChatKeyCounts);
        NRef<NNumber> count =
            (counts && chatUID_) ? ncast<NNumber>(counts->objectForKey(chatUID_.get())) : nullptr;
        if (!count) return false;
        const uint64_t value = count->unsignedIntValue();
        const bool quiet = autoRead_ && value >= unreadCount_;
        unreadCount_ = value;
        if (!quiet) didChangeUnreadCount_.perform(keep, value);
        return false;
    }
    return false;
}

// ---- history ----

void QDChatDialog::requestHistory() {
    NRef<MQDChat> owner = chat();
    const double now = owner ? owner->now() : NDate::timeIntervalSinceReferenceDate();
    if (now - lastHistoryRequest_ <= kQDChatHistoryRequestInterval) return;
    NRef<NNumber> from;
    if (rows_->count() == 0) {
        from = NNumber::numberWithInt(0);
    } else {
        for (uint64_t i = rows_->count(); i-- > 0 && !from;)
            from =
                QDChatHub::value<NNumber>(ncast<NDictionary>(rows_->objectAtIndexNoRetain(i)), kQDChatKeyUID);
    }
    // Rows that all lack a uid (only the user's unacknowledged messages) give an item without "from".
    NRef<NDictionary> message = QDChatHub::historyMessage(chatUID_.get(), from.get());
    (void)sendToChat(message.get());  // the answer, or the next request after the interval, follows
    lastHistoryRequest_ = now;
}

// ---- pending, failed and resent messages ----

void QDChatDialog::setStatusForPendingRows(NArray* rows, int32_t status) {
    NRef<QDChatDialog> keep(this);
    NRef<NMutableIndexSet> changed = NMutableIndexSet::indexSet();
    NRef<NNumber> value = NNumber::numberWithInt(status);
    NRef<NString> statusKey = chatSendingKey(kQDChatKeyStatus);
    for (uint64_t i = 0; rows && i < rows->count(); ++i) {
        NMutableDictionary* row = ncast<NMutableDictionary>(rows->objectAtIndexNoRetain(i));
        // Only rows still waiting for the hub: one acknowledged meanwhile keeps its status.
        if (!row || indexOfIdentical(pendingMessages_.get(), row) == NNotFound) continue;
        NRef<NNumber> old = QDChatHub::value<NNumber>(row, kQDChatKeyStatus);
        if (old && old->longLongValue() == status) continue;
        row->setObjectForKey(value.get(), statusKey.get());
        const uint64_t index = indexOfRow(row);
        if (index != NNotFound) changed->addIndex(index);
    }
    if (changed->count() > 0)
        didUpdateRows_.perform(keep, NRef<NIndexSet>(changed.get()),
                               NRef<NDictionary>(NDictionary::dictionary().get()));
}

NRef<NDictionary> QDChatDialog::pendingMessagesMessage() {
    setStatusForPendingRows(pendingMessages_.get(), kQDChatStatusPending);
    NRef<NMutableArray> items = chatSendingItems(pendingMessages_.get());
    return QDChatHub::dialogMessage(chatUID_.get(), kQDChatTagMessage, items.get());
}

bool QDChatDialog::retryFailedMessages() {
    NRef<NMutableArray> failed = NMutableArray::array();
    for (uint64_t i = 0; i < pendingMessages_->count(); ++i) {
        NDictionary* row = ncast<NDictionary>(pendingMessages_->objectAtIndexNoRetain(i));
        NRef<NNumber> status = QDChatHub::value<NNumber>(row, kQDChatKeyStatus);
        if (status && status->longLongValue() == kQDChatStatusFailed) failed->addObject(row);
    }
    if (failed->count() == 0) return false;
    nlog(kQDChatDialogSendingTag, this, kNLogLevelInfo, "sending %llu failed messages again.",
         (unsigned long long)failed->count());
    setStatusForPendingRows(failed.get(), kQDChatStatusPending);
    NRef<NMutableArray> items = chatSendingItems(failed.get());
    sendOwnRows(QDChatHub::dialogMessage(chatUID_.get(), kQDChatTagMessage, items.get()).get(), failed.get());
    return true;
}

bool QDChatDialog::retryMessageWithTmpuid(NNumber* tmpuid) {
    NRef<NDictionary> row = tmpuid ? ncast<NDictionary>(pendingByTmpuid_->objectForKey(tmpuid)) : nullptr;
    NRef<NNumber> status = QDChatHub::value<NNumber>(row.get(), kQDChatKeyStatus);
    if (!status || status->longLongValue() != kQDChatStatusFailed) return false;
    NRef<NArray> rows = NArray::arrayWithObject(row.get());
    setStatusForPendingRows(rows.get(), kQDChatStatusPending);
    NRef<NMutableArray> items = chatSendingItems(rows.get());
    sendOwnRows(QDChatHub::dialogMessage(chatUID_.get(), kQDChatTagMessage, items.get()).get(), rows.get());
    return true;
}

void QDChatDialog::markMessagesFailed(NArray* items) {
    NRef<NMutableArray> rows = NMutableArray::array();
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NRef<NNumber> tmpuid =
            QDChatHub::value<NNumber>(ncast<NDictionary>(items->objectAtIndexNoRetain(i)), kQDChatKeyTmpUID);
        NRef<NObject> row = tmpuid ? pendingByTmpuid_->objectForKey(tmpuid.get()) : nullptr;
        if (row) rows->addObject(row.get());
    }
    setStatusForPendingRows(rows.get(), kQDChatStatusFailed);
}

void QDChatDialog::restorePendingMessages(NArray* rows) {
    NRef<QDChatDialog> keep(this);
    NRef<NMutableIndexSet> inserted = NMutableIndexSet::indexSet();
    for (uint64_t i = 0; rows && i < rows->count(); ++i) {
        NMutableDictionary* row = ncast<NMutableDictionary>(rows->objectAtIndexNoRetain(i));
        NRef<NNumber> tmpuid = QDChatHub::value<NNumber>(row, kQDChatKeyTmpUID);
        if (!row || !tmpuid || pendingByTmpuid_->objectForKey(tmpuid.get())) continue;
        pendingMessages_->addObject(row);
        pendingByTmpuid_->setObjectForKey(row, tmpuid.get());
        tmpuidCounter_ = std::max(tmpuidCounter_, tmpuid->unsignedIntValue());
        NRef<NMutableIndexSet> added = insertNewestRow(row);
        inserted->shiftIndexesStartingAtIndex(added->firstIndex(), static_cast<int64_t>(added->count()));
        inserted->addIndexes(added.get());
    }
    if (inserted->count() > 0) didInsertRows_.perform(keep, NRef<NIndexSet>(inserted.get()));
}
