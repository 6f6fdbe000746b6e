// A conversation of the chat: participants, titles, rows and the incoming hub messages
// (QDChatDialog.h). The outgoing side is in QDChatDialogSending.cpp.
#include "chat/QDChatDialog.h"

#include <utility>

#include "chat/QDChatHub.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NLocalize.h"

namespace {

constexpr char kQDChatDialogTag[] = "ChatDialog";

NRef<NString> chatDialogKey(const char* text) {
    return NString::stringWithUTF8String(text);
}

bool chatDialogIsMessage(NObject* row) {
    return ncast<NDictionary>(row) != nullptr;
}

}  // namespace

QDChatDialog::QDChatDialog(ChatLink chat)
    : chat_(std::move(chat)),
      participants_(NMutableArray::array()),
      users_(NMutableDictionary::dictionary()),
      title_(NSTR("")),
      secondaryTitle_(NSTR("")),
      rows_(NMutableArray::array()),
      messagesByUID_(NMutableDictionary::dictionary()),
      pendingMessages_(NMutableArray::array()),
      pendingByTmpuid_(NMutableDictionary::dictionary()),
      senderRows_(NMutableDictionary::dictionary()),
      rowHashes_(NMutableDictionary::dictionary()),
      unreadUIDs_(NMutableArray::array()) {
    nlog(kQDChatDialogTag, this, kNLogLevelDebug, "ctor.");
}

QDChatDialog::~QDChatDialog() {
    nlog(kQDChatDialogTag, this, kNLogLevelDebug, "dtor.");
    if (typingTimer_) typingTimer_->invalidate();
}

void* QDChatDialog::cast(const char* token) {
    N_CAST_AS(QDChatDialog)
    return NObject::cast(token);
}

NRef<NString> QDChatDialog::description() {
    return NString::stringWithFormat(NSTR("<QDChatDialog: %N, unread %llu\nparticipants %N>"), chatUID_.get(),
                                     (unsigned long long)unreadCount_, participants_.get());
}

NRef<MQDChat> QDChatDialog::chat() {
    return (chat_ && *chat_) ? NRef<MQDChat>(*chat_) : nullptr;
}

bool QDChatDialog::hasDisconnectedDelegate() {
    NRef<MQDChat> owner = chat();
    NRef<MQDChatDelegate> delegate = owner ? owner->delegate() : nullptr;
    return delegate && !delegate->isConnected();
}

NRef<NObject> QDChatDialog::lastSeen() {
    if (participants_->count() == 0) return nullptr;
    NDictionary* first = ncast<NDictionary>(participants_->objectAtIndexNoRetain(0));
    return first ? first->objectForKey(chatDialogKey(kQDChatKeyLastSeen).get()) : nullptr;
}

bool QDChatDialog::isOnline() {
    if (hasDisconnectedDelegate()) return false;
    if (participants_->count() != 1) return true;
    return lastSeen() == nullptr;
}

NRef<NObject> QDChatDialog::rowAtIndex(uint64_t index) {
    if (index >= rows_->count()) return nullptr;
    return rows_->objectAtIndex(index);
}

bool QDChatDialog::isFirstMessageAtRow(uint64_t index) {
    NDictionary* row =
        ncast<NDictionary>(index < rows_->count() ? rows_->objectAtIndexNoRetain(index) : nullptr);
    if (!row) return true;
    NRef<NString> key = senderKey(row);
    if (!key) return true;
    NDictionary* older =
        ncast<NDictionary>(index + 1 < rows_->count() ? rows_->objectAtIndexNoRetain(index + 1) : nullptr);
    if (!older) return true;
    NRef<NString> olderKey = senderKey(older);
    return !olderKey || !olderKey->isEqual(key.get());
}

NRef<NString> QDChatDialog::displayNameForUID(NString* uid) {
    if (!uid) return nullptr;
    for (uint64_t i = 0; i < participants_->count(); ++i) {
        NDictionary* participant = ncast<NDictionary>(participants_->objectAtIndexNoRetain(i));
        NRef<NString> other = QDChatHub::value<NString>(participant, kQDChatKeyUID);
        if (other && other->isEqual(uid)) {
            int32_t source = 0;
            return displayNameForParticipant(participant, &source);
        }
    }
    return nullptr;
}

NRef<NDictionary> QDChatDialog::profileImage() {
    if (group_ || participants_->count() == 0) return nullptr;
    NDictionary* first = ncast<NDictionary>(participants_->objectAtIndexNoRetain(0));
    NRef<NString> uid = QDChatHub::value<NString>(first, kQDChatKeyUID);
    NRef<NDictionary> user = uid ? ncast<NDictionary>(users_->objectForKey(uid.get())) : nullptr;
    return QDChatHub::value<NDictionary>(user.get(), kQDChatKeyProfileImage);
}

NRef<NIndexSet> QDChatDialog::rowsOfSender(NString* key) {
    if (!key) return nullptr;
    NRef<NMutableIndexSet> set = ncast<NMutableIndexSet>(senderRows_->objectForKey(key));
    return set ? NMutableIndexSet::indexSetWithIndexSet(set.get()) : nullptr;
}

NRef<NString> QDChatDialog::senderKey(NDictionary* row) {
    NRef<NString> from = QDChatHub::value<NString>(row, kQDChatKeyFrom);
    NRef<NString> username = QDChatHub::value<NString>(row, kQDChatKeyUsername);
    if (from && username) return NString::stringWithFormat(NSTR("%N[%N]"), from.get(), username.get());
    if (from) return from;
    return username;
}

// ---- participants and titles ----

void QDChatDialog::updateWithChat(NDictionary* chat, NDictionary* users) {
    users_ = users ? users->mutableDictionaryCopy() : NMutableDictionary::dictionary();
    chatUID_ = QDChatHub::value<NString>(chat, kQDChatKeyChatUID);
    NRef<NNumber> counter = QDChatHub::value<NNumber>(chat, kQDChatKeyCounter);
    unreadCount_ = counter ? counter->unsignedIntValue() : 0;
    participants_ = NMutableArray::array();
    NRef<NArray> given = QDChatHub::value<NArray>(chat, kQDChatKeyParticipants);
    for (uint64_t i = 0; given && i < given->count(); ++i) {
        NDictionary* participant = ncast<NDictionary>(given->objectAtIndexNoRetain(i));
        if (participant) participants_->addObject(participant->mutableDictionaryCopy().get());
    }
    group_ = participants_->count() > 1;
    updateTitles();
}

NRef<NString> QDChatDialog::displayNameForParticipant(NDictionary* participant, int32_t* source) {
    NRef<NString> name = QDChatHub::value<NString>(participant, kQDChatKeyName);
    NRef<NString> machine = QDChatHub::value<NString>(participant, kQDChatKeyMachineUID);
    if (name && machine) {
        *source = 2;
        return NString::stringWithFormat(NSTR("%N (%N)"), name.get(), machine.get());
    }
    NRef<NString> uid = QDChatHub::value<NString>(participant, kQDChatKeyUID);
    NRef<NDictionary> user = uid ? ncast<NDictionary>(users_->objectForKey(uid.get())) : nullptr;
    NRef<NString> userName = QDChatHub::value<NString>(user.get(), kQDChatKeyName);
    if (userName && userName->length() > 0) {
        *source = 1;
        return userName;
    }
    *source = 0;
    return uid;
}

void QDChatDialog::updateTitles() {
    title_ = NRef<NString>(NSTR(""));
    secondaryTitle_ = NRef<NString>(NSTR(""));
    if (group_) {
        NRef<NMutableString> joined = NMutableString::string();
        for (uint64_t i = 0; i < participants_->count(); ++i) {
            int32_t source = 0;
            NRef<NString> name = displayNameForParticipant(
                ncast<NDictionary>(participants_->objectAtIndexNoRetain(i)), &source);
            if (i > 0) joined->appendString(NSTR(", "));
            if (name) joined->appendString(name.get());
        }
        title_ = joined;
        secondaryTitle_ = groupSubtitle();
        return;
    }
    if (participants_->count() == 0) return;
    NDictionary* first = ncast<NDictionary>(participants_->objectAtIndexNoRetain(0));
    int32_t source = 0;
    NRef<NString> name = displayNameForParticipant(first, &source);
    if (!name || name->length() == 0) return;
    title_ = name;
    NRef<NString> uid = QDChatHub::value<NString>(first, kQDChatKeyUID);
    if (source == 1 && uid && uid->length() > 0) secondaryTitle_ = uid;
}

NRef<NString> QDChatDialog::groupSubtitle() {
    const uint64_t members = participants_->count();
    if (hasDisconnectedDelegate()) {
        NRef<NString> format = nlocalize("Members: %lu", "Chat - group dialog subtitle");
        return NString::stringWithFormat(format.get(), (unsigned long)members);
    }
    uint64_t online = 0;
    for (uint64_t i = 0; i < members; ++i) {
        NDictionary* participant = ncast<NDictionary>(participants_->objectAtIndexNoRetain(i));
        if (!QDChatHub::value<NDate>(participant, kQDChatKeyLastSeen)) ++online;
    }
    NRef<NString> format = nlocalize("Members: %lu; online: %lu", "Chat - group dialog subtitle");
    return NString::stringWithFormat(format.get(), (unsigned long)members, (unsigned long)online);
}

NRef<NString> QDChatDialog::subtitle() {
    const char* const kComment = "Chat - single dialog subtitle";
    NRef<NObject> seen = lastSeen();
    if (seen && !ncast<NDate>(seen)) return nlocalize("Never been online", kComment);
    if (NRef<NDate> date = ncast<NDate>(seen)) {
        NRef<NDateFormatter> formatter = NDateFormatter::create();
        NRef<NString> written = formatter ? formatter->stringFromDate(date.get()) : nullptr;
        if (written) {
            NRef<NString> format = nlocalize("Last seen %N", kComment);
            return NString::stringWithFormat(format.get(), written.get());
        }
    }
    return hasDisconnectedDelegate() ? nlocalize("Offline", kComment) : nlocalize("Online", kComment);
}

// ---- order and days ----

int QDChatDialog::compare(QDChatDialog* a, QDChatDialog* b) {
    NRef<NObject> seenA = a->lastSeen();
    NRef<NObject> seenB = b->lastSeen();
    int result = 0;
    if (seenA && !seenB) {
        result = 1;
    } else if (!seenA && seenB) {
        result = -1;
    } else if (seenA && seenB) {
        NRef<NDate> dateA = ncast<NDate>(seenA);
        NRef<NDate> dateB = ncast<NDate>(seenB);
        if (dateA && dateB)
            result = dateA->compare(dateB.get());
        else if (dateA)
            result = -1;
        else if (dateB)
            result = 1;
    }
    if (result != 0) return result;
    const int32_t byUID = ncompareStrings(a->chatUID_.get(), b->chatUID_.get(), 0);
    return byUID < 0 ? -1 : (byUID > 0 ? 1 : 0);
}

bool QDChatDialog::isDifferentDay(NObject* a, NObject* b) {
    NRef<NDate> dateA = QDChatHub::value<NDate>(ncast<NDictionary>(a), kQDChatKeyTimestamp);
    NRef<NDate> dateB = QDChatHub::value<NDate>(ncast<NDictionary>(b), kQDChatKeyTimestamp);
    if (!dateA || !dateB) return false;
    int32_t dayA = 0, monthA = 0, yearA = 0, dayB = 0, monthB = 0, yearB = 0;
    dateA->getComponents(false, &dayA, &monthA, &yearA, nullptr, nullptr, nullptr, nullptr);
    dateB->getComponents(false, &dayB, &monthB, &yearB, nullptr, nullptr, nullptr, nullptr);
    return dayA != dayB || monthA != monthB || yearA != yearB;
}

// ---- rows ----

NRef<NMutableIndexSet> QDChatDialog::insertMessage(NDictionary* record, bool own, NNumber* tmpuid) {
    NRef<NMutableIndexSet> none = NMutableIndexSet::indexSet();
    if (!record) return none;
    NRef<NMutableDictionary> row = record->mutableDictionaryCopy();
    NRef<NNumber> uid = QDChatHub::value<NNumber>(row.get(), kQDChatKeyUID);
    NRef<NString> hash = QDChatHub::value<NString>(row.get(), kQDChatKeyHash);
    if (own) {
        NRef<MQDChat> owner = chat();
        NRef<NString> self = owner ? owner->selfUID() : nullptr;
        row->setObjectForKeyOrRemove(self.get(), chatDialogKey(kQDChatKeyFrom).get());
        row->setObjectForKey(NNumber::numberWithInt(kQDChatStatusPending).get(),
                             chatDialogKey(kQDChatKeyStatus).get());
        const double now = owner ? owner->now() : NDate::timeIntervalSinceReferenceDate();
        row->setObjectForKey(NDate::dateWithTimeIntervalSinceReferenceDate(now).get(),
                             chatDialogKey(kQDChatKeyTimestamp).get());
        pendingMessages_->addObject(row.get());
        if (tmpuid) pendingByTmpuid_->setObjectForKey(row.get(), tmpuid);
        NRef<NMutableIndexSet> inserted = insertNewestRow(row.get());
        if (uid) messagesByUID_->setObjectForKey(row.get(), uid.get());
        return inserted;
    }
    if (rows_->count() == 0) {
        NRef<NMutableIndexSet> inserted = insertNewestRow(row.get());
        if (uid) messagesByUID_->setObjectForKey(row.get(), uid.get());
        return inserted;
    }
    if (!uid) return none;
    // A uid already shown is a duplicate wherever its row stands (the scan below would miss one that
    // stands newer than a greater uid, as the user's own message numbered after a received one does).
    if (messagesByUID_->objectForKeyNoRetain(uid.get())) return none;
    // The place is where a scan from the oldest row towards the newest stops (below): at the first
    // row with the same non-empty hash (a duplicate), an own row the hub has not numbered yet (the
    // new row goes after it, older) or a greater uid (the new row goes after it). When every row has
    // a uid, the uids fall from the newest row to the oldest and no row has the new row's hash, that
    // row is the oldest with a greater uid, found by binary search: a message of a history page costs
    // no pass over the rows. The rows still fall by uid afterwards.
    if ((!hash || hash->length() == 0 || !rowHashes_->objectForKeyNoRetain(hash.get())) &&
        rowsDescendByUID()) {
        const uint64_t at = oldestRowWithGreaterUID(uid.get());
        NRef<NMutableIndexSet> inserted =
            at == NNotFound ? insertNewestRow(row.get()) : insertRowAfter(at, row.get());
        uidOrder_ = UIDOrder::kDescending;
        messagesByUID_->setObjectForKey(row.get(), uid.get());
        return inserted;
    }
    // The scan itself, for rows in any other order.
    NRef<NMutableIndexSet> inserted;
    for (uint64_t i = rows_->count(); i-- > 0 && !inserted;) {
        NDictionary* other = ncast<NDictionary>(rows_->objectAtIndexNoRetain(i));
        if (!other) continue;  // a day marker
        NRef<NString> otherHash = QDChatHub::value<NString>(other, kQDChatKeyHash);
        if (hash && hash->length() > 0 && otherHash && otherHash->isEqual(hash.get())) return none;
        NRef<NNumber> otherUID = QDChatHub::value<NNumber>(other, kQDChatKeyUID);
        if (!otherUID) {
            inserted = insertRowAfter(i, row.get());
            break;
        }
        const int order = uid->compare(otherUID.get());
        if (order == 0) return none;
        if (order < 0) inserted = insertRowAfter(i, row.get());
    }
    if (!inserted) inserted = insertNewestRow(row.get());
    messagesByUID_->setObjectForKey(row.get(), uid.get());
    return inserted;
}

NRef<NMutableIndexSet> QDChatDialog::insertNewestRow(NMutableDictionary* row) {
    NRef<NMutableIndexSet> inserted = NMutableIndexSet::indexSet();
    if (rows_->count() > 0) {
        NRef<NObject> newest = rows_->objectAtIndex(0);
        if (isDifferentDay(newest.get(), row)) {
            NRef<NDate> day = QDChatHub::value<NDate>(ncast<NDictionary>(newest).get(), kQDChatKeyTimestamp);
            rows_->insertObjectAtIndex(day.get(), 0);
            inserted->addIndex(1);
        }
    }
    rows_->insertObjectAtIndex(row, 0);
    inserted->addIndex(0);
    updateSenderRows(row, 0, 0, inserted->count());
    noteInsertedRow(row);
    return inserted;
}

NRef<NMutableIndexSet> QDChatDialog::insertRowAfter(uint64_t a, NMutableDictionary* row) {
    NRef<NMutableIndexSet> inserted = NMutableIndexSet::indexSet();
    const uint64_t n = a + 1;
    // Row n may be the day marker between row a and an older message of the new row's day: the new
    // row then goes behind that marker, which already stands between the two days and now carries
    // the new row's date (the same day, so it reads the same).
    if (n + 1 < rows_->count() && !chatDialogIsMessage(rows_->objectAtIndexNoRetain(n))) {
        NObject* older = rows_->objectAtIndexNoRetain(n + 1);
        NRef<NDate> newDay = QDChatHub::value<NDate>(row, kQDChatKeyTimestamp);
        if (newDay && chatDialogIsMessage(older) &&
            QDChatHub::value<NDate>(ncast<NDictionary>(older), kQDChatKeyTimestamp) &&
            !isDifferentDay(older, row)) {
            rows_->replaceObjectAtIndexWithObject(n, newDay.get());
            rows_->insertObjectAtIndex(row, n + 1);
            inserted->addIndex(n + 1);
            updateSenderRows(row, n + 1, n + 1, 1);
            noteInsertedRow(row);
            return inserted;
        }
    }
    uint64_t rowIndex = n;
    uint64_t count = 1;
    if (n < rows_->count()) {
        NRef<NObject> next = rows_->objectAtIndex(n);
        if (isDifferentDay(next.get(), row)) {
            NRef<NDate> day = QDChatHub::value<NDate>(ncast<NDictionary>(next).get(), kQDChatKeyTimestamp);
            rows_->insertObjectAtIndex(day.get(), n);
            ++count;
        }
    }
    if (n < rows_->count())
        rows_->insertObjectAtIndex(row, n);
    else
        rows_->addObject(row);
    NRef<NObject> before = rows_->objectAtIndex(a);
    if (isDifferentDay(before.get(), row)) {
        NRef<NDate> day = QDChatHub::value<NDate>(row, kQDChatKeyTimestamp);
        rows_->insertObjectAtIndex(day.get(), n);
        rowIndex = n + 1;
        ++count;
    }
    inserted->addIndexesInRange(NRange{n, count});
    updateSenderRows(row, rowIndex, n, count);
    noteInsertedRow(row);
    return inserted;
}

void QDChatDialog::noteInsertedRow(NMutableDictionary* row) {
    NRef<NString> hash = QDChatHub::value<NString>(row, kQDChatKeyHash);
    if (hash && hash->length() > 0) rowHashes_->setObjectForKey(row, hash.get());
    uidOrder_ = UIDOrder::kUnknown;
}

bool QDChatDialog::rowsDescendByUID() {
    if (uidOrder_ == UIDOrder::kUnknown) {
        uidOrder_ = UIDOrder::kDescending;
        NRef<NNumber> newer;
        for (uint64_t i = 0; i < rows_->count(); ++i) {
            NDictionary* row = ncast<NDictionary>(rows_->objectAtIndexNoRetain(i));
            if (!row) continue;  // a day marker
            NRef<NNumber> uid = QDChatHub::value<NNumber>(row, kQDChatKeyUID);
            if (!uid || (newer && newer->compare(uid.get()) <= 0)) {
                uidOrder_ = UIDOrder::kOther;
                break;
            }
            newer = uid;
        }
    }
    return uidOrder_ == UIDOrder::kDescending;
}

uint64_t QDChatDialog::oldestRowWithGreaterUID(NNumber* uid) {
    // The message rows with a uid greater than `uid` are the newest ones, up to some index: the first
    // message row at or after `low` is one of them, none at or after `high` is.
    uint64_t low = 0;
    uint64_t high = rows_->count();
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        uint64_t m = middle;
        while (m < high && !chatDialogIsMessage(rows_->objectAtIndexNoRetain(m))) ++m;
        if (m == high) {
            high = middle;  // only day markers from the middle on
            continue;
        }
        NRef<NNumber> other =
            QDChatHub::value<NNumber>(ncast<NDictionary>(rows_->objectAtIndexNoRetain(m)), kQDChatKeyUID);
        if (other->compare(uid) > 0)
            low = m + 1;
        else
            high = m;
    }
    for (uint64_t i = low; i-- > 0;)
        if (chatDialogIsMessage(rows_->objectAtIndexNoRetain(i))) return i;
    return NNotFound;
}

void QDChatDialog::updateSenderRows(NMutableDictionary* row, uint64_t newIndex, uint64_t first,
                                    uint64_t count) {
    // Every set moves with the rows, also when the new row has no sender: the sets always name the
    // rows where they are now.
    NRef<NArray> keys = senderRows_->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NRef<NMutableIndexSet> set =
            ncast<NMutableIndexSet>(senderRows_->objectForKey(keys->objectAtIndexNoRetain(i)));
        if (set) set->shiftIndexesStartingAtIndex(first, static_cast<int64_t>(count));
    }
    NRef<NString> key = senderKey(row);
    if (!key) return;
    NRef<NMutableIndexSet> own = ncast<NMutableIndexSet>(senderRows_->objectForKey(key.get()));
    if (!own) {
        own = NMutableIndexSet::indexSet();
        senderRows_->setObjectForKey(own.get(), key.get());
    }
    own->addIndex(newIndex);
}

uint64_t QDChatDialog::indexOfIdentical(NArray* array, NObject* object) {
    // By identity: two rows may hold equal values.
    for (uint64_t i = 0; array && i < array->count(); ++i) {
        if (array->objectAtIndexNoRetain(i) == object) return i;
    }
    return NNotFound;
}

// ---- incoming hub messages ----

bool QDChatDialog::handleMessage(NDictionary* message) {
    NRef<NArray> content = QDChatHub::value<NArray>(message, kQDChatKeyContent);
    if (QDChatHub::hasString(message, kQDChatKeyTag, kQDChatTagMessage)) return handleMessages(content.get());
    if (QDChatHub::hasString(message, kQDChatKeyTag, kQDChatTagPresence)) handlePresence(content.get());
    return false;
}

bool QDChatDialog::handleMessages(NArray* content) {
    NRef<QDChatDialog> keep(this);
    NRef<NMutableIndexSet> inserted = NMutableIndexSet::indexSet();
    NRef<NMutableArray> toDeliver = NMutableArray::array();
    NRef<NMutableArray> toRead = NMutableArray::array();
    NRef<MQDChat> owner = chat();
    NRef<NString> self = owner ? owner->selfUID() : nullptr;
    for (uint64_t i = 0; content && i < content->count(); ++i) {
        NDictionary* record = ncast<NDictionary>(content->objectAtIndexNoRetain(i));
        if (!record) continue;
        NRef<NMutableIndexSet> added = insertMessage(record, false, nullptr);
        if (added->count() == 0) continue;
        inserted->shiftIndexesStartingAtIndex(added->firstIndex(), static_cast<int64_t>(added->count()));
        inserted->addIndexes(added.get());
        // Marks go only to messages of others; a message without a sender is nobody's to mark.
        NRef<NString> from = QDChatHub::value<NString>(record, kQDChatKeyFrom);
        NRef<NNumber> uid = QDChatHub::value<NNumber>(record, kQDChatKeyUID);
        if (!from || !uid || (self && from->isEqual(self.get()))) continue;
        NRef<NNumber> status = QDChatHub::value<NNumber>(record, kQDChatKeyStatus);
        if (!status || status->longLongValue() == kQDChatStatusSent) {
            toDeliver->addObject(uid.get());
            toRead->addObject(uid.get());
        } else if (status->longLongValue() == kQDChatStatusDelivered) {
            toRead->addObject(uid.get());
        }
    }
    if (inserted->count() > 0) didInsertRows_.perform(keep, NRef<NIndexSet>(inserted.get()));
    stopTyping(true);
    if (autoRead_) {
        if (toRead->count() > 0)
            nlog(kQDChatDialogTag, this, kNLogLevelDebug, "auto-read flag is set, marking as read: %N.",
                 toRead.get());
        sendRead(toRead.get());
    } else {
        nlog(kQDChatDialogTag, this, kNLogLevelDebug, "marking as delivered: %N.", toDeliver.get());
        sendDelivered(toDeliver.get());
        unreadUIDs_->addObjectsFromArray(toRead.get());
    }
    lastHistoryRequest_ = 0;
    return inserted->count() > 0;
}

void QDChatDialog::handlePresence(NArray* content) {
    NRef<QDChatDialog> keep(this);
    for (uint64_t i = 0; content && i < content->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(content->objectAtIndexNoRetain(i));
        if (!item) continue;
        if (QDChatHub::hasString(item, kQDChatKeyType, kQDChatTypeTyping)) {
            if (typingTimer_) typingTimer_->invalidate();
            NRef<MQDChat> owner = chat();
            const double timeout = owner ? owner->typingTimeout() : kQDChatTypingTimeout;
            NRef<NTimer::Selector> fired =
                NSelectorBase::selectorWithMethod(this, &QDChatDialog::typingTimerFired);
            typingTimer_ = NTimer::scheduledTimer(timeout, fired.get(), false, nullptr);
            didChangeTyping_.perform(keep, true);
        } else if (QDChatHub::hasString(item, kQDChatKeyType, kQDChatTypeSent)) {
            NRef<NArray> uids = QDChatHub::value<NArray>(item, kQDChatKeyUIDs);
            NRef<NArray> tmpuids = QDChatHub::value<NArray>(item, kQDChatKeyTmpUIDs);
            if (!uids || !tmpuids || uids->count() != tmpuids->count() || uids->count() == 0) continue;
            NRef<NMutableIndexSet> changed = NMutableIndexSet::indexSet();
            NRef<NMutableDictionary> pairs = NMutableDictionary::dictionary();
            for (uint64_t k = 0; k < uids->count(); ++k) {
                NRef<NNumber> uid = ncast<NNumber>(uids->objectAtIndex(k));
                NRef<NNumber> tmpuid = ncast<NNumber>(tmpuids->objectAtIndex(k));
                if (!uid || !tmpuid) continue;
                pairs->setObjectForKey(uid.get(), tmpuid.get());
                NRef<NMutableDictionary> row =
                    ncast<NMutableDictionary>(pendingByTmpuid_->objectForKey(tmpuid.get()));
                if (!row) continue;
                row->setObjectForKey(uid.get(), chatDialogKey(kQDChatKeyUID).get());
                uidOrder_ = UIDOrder::kUnknown;
                row->setObjectForKey(NNumber::numberWithInt(kQDChatStatusSent).get(),
                                     chatDialogKey(kQDChatKeyStatus).get());
                messagesByUID_->setObjectForKey(row.get(), uid.get());
                const uint64_t pendingIndex = indexOfIdentical(pendingMessages_.get(), row.get());
                if (pendingIndex != NNotFound) pendingMessages_->removeObjectAtIndex(pendingIndex);
                pendingByTmpuid_->removeObjectForKey(tmpuid.get());
                const uint64_t index = indexOfRow(row.get());
                if (index != NNotFound) changed->addIndex(index);
            }
            if (changed->count() > 0)
                didUpdateRows_.perform(keep, NRef<NIndexSet>(changed.get()), NRef<NDictionary>(pairs.get()));
        } else if (QDChatHub::hasString(item, kQDChatKeyType, kQDChatTypeDelivered)) {
            setStatusForMessages(QDChatHub::value<NArray>(item, kQDChatKeyUIDs).get(),
                                 kQDChatStatusDelivered);
        } else if (QDChatHub::hasString(item, kQDChatKeyType, kQDChatTypeRead)) {
            setStatusForMessages(QDChatHub::value<NArray>(item, kQDChatKeyUIDs).get(), kQDChatStatusRead);
        }
    }
}

void QDChatDialog::stopTyping(bool report) {
    if (typingTimer_) {
        typingTimer_->invalidate();
        typingTimer_ = nullptr;
    }
    if (report) {
        NRef<QDChatDialog> keep(this);
        didChangeTyping_.perform(keep, false);
    }
}

void QDChatDialog::typingTimerFired(NRef<NTimer> timer) {
    if (timer.get() != typingTimer_.get()) return;
    stopTyping(true);
}

void QDChatDialog::setStatusForMessages(NArray* uids, int32_t status) {
    NRef<QDChatDialog> keep(this);
    NRef<NMutableIndexSet> changed = NMutableIndexSet::indexSet();
    for (uint64_t i = 0; uids && i < uids->count(); ++i) {
        NNumber* uid = ncast<NNumber>(uids->objectAtIndexNoRetain(i));
        NRef<NMutableDictionary> row =
            uid ? ncast<NMutableDictionary>(messagesByUID_->objectForKey(uid)) : nullptr;
        if (!row) continue;
        row->setObjectForKey(NNumber::numberWithInt(status).get(), chatDialogKey(kQDChatKeyStatus).get());
        const uint64_t index = indexOfRow(row.get());
        if (index != NNotFound) changed->addIndex(index);
    }
    if (changed->count() > 0)
        didUpdateRows_.perform(keep, NRef<NIndexSet>(changed.get()),
                               NRef<NDictionary>(NDictionary::dictionary().get()));
}
