// The process-wide chat client (QDChat.h).
#include "chat/QDChat.h"

#include <utility>

#include "chat/QDChatHub.h"
#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "foundation/time/NDate.h"

namespace {

constexpr char kQDChatTag[] = "Chat";

int64_t chatCompareDialogs(NObject* a, NObject* b, void*) {
    QDChatDialog* first = ncast<QDChatDialog>(a);
    QDChatDialog* second = ncast<QDChatDialog>(b);
    if (!first || !second) return 0;
    return QDChatDialog::compare(first, second);
}

// The dialogs of the dictionary in its own order (the chat's "dictionary order").
NRef<NArray> chatDialogsInOrder(NDictionary* dialogs) {
    return dialogs->allValues();
}

bool chatHasParticipantWith(QDChatDialog* dialog, const char* key, NString* value) {
    NRef<NMutableArray> participants = dialog->participants();
    for (uint64_t i = 0; i < participants->count(); ++i) {
        NRef<NString> found =
            QDChatHub::value<NString>(ncast<NDictionary>(participants->objectAtIndexNoRetain(i)), key);
        if (found && found->isEqual(value)) return true;
    }
    return false;
}

}  // namespace

QDChat::QDChat()
    : dialogs_(NMutableDictionary::dictionary()),
      sortedDialogs_(NMutableArray::array()),
      users_(NMutableDictionary::dictionary()),
      keptPending_(NMutableDictionary::dictionary()),
      clock_([] { return NDate::timeIntervalSinceReferenceDate(); }),
      typingTimeout_(kQDChatTypingTimeout) {
    link_ = std::make_shared<MQDChat*>(static_cast<MQDChat*>(this));
    nlog(kQDChatTag, this, kNLogLevelDebug, "ctor.");
}

QDChat::~QDChat() {
    nlog(kQDChatTag, this, kNLogLevelDebug, "dtor.");
    if (delegate_) leaveDelegate();
    // Dialogs that others still hold no longer reach this chat.
    *link_ = nullptr;
}

void* QDChat::cast(const char* token) {
    N_CAST_AS(QDChat)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDChat)
    return nullptr;
}

NRef<QDChat> QDChat::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<QDChat>(kClass) : nullptr;
}

NRef<QDChat> QDChat::create() {
    return nnew<QDChat>();
}

// ---- the delegate ----

void QDChat::leaveDelegate() {
    delegate_->stateListeners().removeSelectorsForTarget(this);
    delegate_->messageListeners().removeSelectorsForTarget(this);
    delegate_->failureListeners().removeSelectorsForTarget(this);
}

void QDChat::setDelegate(MQDChatDelegate* delegate) {
    if (delegate_) leaveDelegate();
    delegate_ = delegate;
    if (delegate_) {
        delegate_->stateListeners().addMethod(this, &QDChat::connectionStateChanged);
        delegate_->messageListeners().addMethod(this, &QDChat::didReceiveMessage);
        delegate_->failureListeners().addMethod(this, &QDChat::didFailMessage);
    }
    connectionStateChanged();
}

NRef<MQDChatDelegate> QDChat::delegate() {
    return delegate_ ? NRef<MQDChatDelegate>(delegate_) : nullptr;
}

int32_t QDChat::sendMessage(NDictionary* message) {
    if (!delegate_) return -1;
    return delegate_->sendMessage(message);
}

void QDChat::connectionStateChanged() {
    if (!delegate_) return;
    NRef<QDChat> keep(this);
    const bool connected = delegate_->isConnected();
    const bool loggedIn = delegate_->isLoggedIn();
    const bool hubActive = delegate_->isHubActive();
    nlog(kQDChatTag, this, kNLogLevelDebug,
         "chat changed state, isConnected: %d, isLoggedIn: %d, isHubActive: %d.", connected ? 1 : 0,
         loggedIn ? 1 : 0, hubActive ? 1 : 0);
    const bool ready = connected && loggedIn;
    const bool justLoggedIn = ready && offline_;
    offline_ = !ready;
    hubInactive_ = !hubActive;
    activationURL_ = delegate_->activationURL();
    if (offline_ || hubInactive_) {
        nlog(kQDChatTag, this, kNLogLevelDebug, "clearing all dialogs.");
        clearDialogs();
    }
    if (justLoggedIn) {
        nlog(kQDChatTag, this, kNLogLevelDebug, "just logged in, updating dialogs and resending messages.");
        requestChats();
        // The dialogs come back with the chat list: the kept messages are sent again after it.
        resendAfterChats_ = true;
        return;
    }
    didChange_.perform(keep);
}

void QDChat::clearDialogs() {
    NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(all->objectAtIndexNoRetain(i));
        if (!dialog || !dialog->hasPendingMessages() || !dialog->chatUID()) continue;
        NRef<NMutableArray> kept = ncast<NMutableArray>(keptPending_->objectForKey(dialog->chatUID().get()));
        if (!kept) {
            kept = NMutableArray::array();
            keptPending_->setObjectForKey(kept.get(), dialog->chatUID().get());
        }
        kept->addObjectsFromArray(dialog->pendingMessages().get());
    }
    dialogs_->removeAllObjects();
    sortedDialogs_->removeAllObjects();
    users_->removeAllObjects();
}

// ---- dialogs ----

NRef<QDChatDialog> QDChat::dialogForChatUID(NString* chatUID) {
    return chatUID ? ncast<QDChatDialog>(dialogs_->objectForKey(chatUID)) : nullptr;
}

NRef<QDChatDialog> QDChat::dialogForMachineUID(NString* machineUID) {
    if (!machineUID) return nullptr;
    NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        NRef<QDChatDialog> dialog = ncast<QDChatDialog>(all->objectAtIndex(i));
        if (dialog && chatHasParticipantWith(dialog.get(), kQDChatKeyMachineUID, machineUID)) return dialog;
    }
    return nullptr;
}

NRef<QDChatDialog> QDChat::dialogForUID(NString* uid) {
    if (!uid) return nullptr;
    NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        NRef<QDChatDialog> dialog = ncast<QDChatDialog>(all->objectAtIndex(i));
        if (dialog && chatHasParticipantWith(dialog.get(), kQDChatKeyUID, uid)) return dialog;
    }
    return nullptr;
}

NRef<QDChatDialog> QDChat::firstUnreadDialog() {
    NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        NRef<QDChatDialog> dialog = ncast<QDChatDialog>(all->objectAtIndex(i));
        if (dialog && dialog->unreadCount() != 0) return dialog;
    }
    return nullptr;
}

NRef<NMutableArray> QDChat::dialogsMatchingFilter(NString* filter) {
    if (!filter || filter->length() == 0) return NMutableArray::arrayWithArray(sortedDialogs_.get());
    NRef<NMutableArray> matching = NMutableArray::array();
    for (uint64_t i = 0; i < sortedDialogs_->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(sortedDialogs_->objectAtIndexNoRetain(i));
        NRef<NString> title = dialog ? dialog->title() : nullptr;
        if (title && title->rangeOfStringOptions(filter, kNStringCaseInsensitive).location != NNotFound)
            matching->addObject(dialog);
    }
    return matching;
}

NRef<NMutableArray> QDChat::partnerUIDs() {
    NRef<NMutableArray> uids = NMutableArray::array();
    NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(all->objectAtIndexNoRetain(i));
        if (!dialog || dialog->participants()->count() != 1) continue;
        NRef<NString> uid = QDChatHub::value<NString>(
            ncast<NDictionary>(dialog->participants()->objectAtIndex(0)).get(), kQDChatKeyUID);
        if (uid && !uids->containsObject(uid.get())) uids->addObject(uid.get());
    }
    return uids;
}

void QDChat::selectDialogWithChatUID(NString* chatUID) {
    NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(all->objectAtIndexNoRetain(i));
        if (!dialog) continue;
        dialog->setAutoRead(false);
        NRef<NString> uid = dialog->chatUID();
        if (chatUID && uid && uid->isEqual(chatUID)) currentDialog_ = NRef<QDChatDialog>(dialog);
    }
}

void QDChat::deselectDialog() {
    NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        if (QDChatDialog* dialog = ncast<QDChatDialog>(all->objectAtIndexNoRetain(i)))
            dialog->setAutoRead(false);
    }
    currentDialog_ = nullptr;
}

void QDChat::sortDialogs(NMutableArray* dialogs) {
    dialogs->sortUsingFunction(&chatCompareDialogs, nullptr);
}

// ---- requests ----

void QDChat::requestChats() {
    NRef<NDictionary> message = QDChatHub::simpleQueryMessage(kQDChatQueryGetChats);
    (void)sendMessage(message.get());  // the next login asks again
}

void QDChat::requestUndelivered() {
    NRef<NDictionary> message = QDChatHub::simpleQueryMessage(kQDChatQueryGetUndelivered);
    (void)sendMessage(message.get());  // the next chat list asks again
}

// ---- incoming hub messages ----

void QDChat::didReceiveMessage(NRef<NDictionary> message) {
    if (!message) {
        nlog(kQDChatTag, this, kNLogLevelDebug, "no hub message to handle.");
        return;
    }
    NRef<QDChat> keep(this);
    NRef<NString> chatUID = QDChatHub::value<NString>(message.get(), kQDChatKeyChatUID);
    if (!chatUID) {
        if (QDChatHub::hasString(message.get(), kQDChatKeyTag, kQDChatTagIQ)) handleQuery(message.get());
        return;
    }
    NRef<QDChatDialog> dialog = dialogForChatUID(chatUID.get());
    if (!dialog) {
        nlog(kQDChatTag, this, kNLogLevelDebug, "no dialog with id: %N, dialogs: %d.", chatUID.get(),
             (int)dialogs_->count());
        return;
    }
    if (!dialog->handleMessage(message.get())) return;
    NRef<NArray> content = QDChatHub::value<NArray>(message.get(), kQDChatKeyContent);
    NRef<NDictionary> last = content ? ncast<NDictionary>(content->lastObject()) : nullptr;
    NRef<NNumber> status = QDChatHub::value<NNumber>(last.get(), kQDChatKeyStatus);
    NRef<NString> from = QDChatHub::value<NString>(last.get(), kQDChatKeyFrom);
    NRef<NString> body = QDChatHub::value<NString>(last.get(), kQDChatKeyBody);
    if (!status || !from || !body) return;
    NRef<NMutableDictionary> description = NMutableDictionary::dictionary();
    description->setObjectForKey(NNumber::numberWithBool(status->longLongValue() == kQDChatStatusSent).get(),
                                 QDChatHub::key(kMessageDescriptionIsNewKey).get());
    description->setObjectForKey(from.get(), QDChatHub::key(kMessageDescriptionFromKey).get());
    description->setObjectForKey(body.get(), QDChatHub::key(kMessageDescriptionTextKey).get());
    if (NRef<NString> username = QDChatHub::value<NString>(last.get(), kQDChatKeyUsername))
        description->setObjectForKey(username.get(), QDChatHub::key(kMessageDescriptionUsernameKey).get());
    didReceiveMessage_.perform(dialog, NRef<NDictionary>(description.get()));
}

void QDChat::handleQuery(NDictionary* message) {
    NRef<QDChat> keep(this);
    NRef<NArray> content = QDChatHub::value<NArray>(message, kQDChatKeyContent);
    for (uint64_t i = 0; content && i < content->count(); ++i) {
        NRef<NDictionary> item = ncast<NDictionary>(content->objectAtIndex(i));
        NRef<NString> query = QDChatHub::value<NString>(item.get(), kQDChatKeyQuery);
        if (!query) continue;
        if (query->compareCString(kQDChatQuerySetChats, NStringEncodingUTF8) == 0) {
            NRef<NMutableArray> restored = NMutableArray::array();
            updateChats(item.get(), restored.get());
            updateTotalUnreadCount();
            didChange_.perform(keep);
            requestUndelivered();
            // After a login every dialog's unacknowledged messages go again; otherwise those that
            // came back with their dialog.
            if (resendAfterChats_) {
                resendAfterChats_ = false;
                resendPendingMessages(nullptr);
            } else if (restored->count() > 0) {
                resendPendingMessages(restored.get());
            }
            continue;
        }
        bool changed = false;
        NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
        for (uint64_t d = 0; d < all->count() && !changed; ++d) {
            if (QDChatDialog* dialog = ncast<QDChatDialog>(all->objectAtIndexNoRetain(d)))
                changed = dialog->handleQuery(item.get());
        }
        if (query->compareCString(kQDChatQuerySetUnreadCounts, NStringEncodingUTF8) == 0)
            updateTotalUnreadCount();
        if (changed) {
            sortDialogs(sortedDialogs_.get());
            didChange_.perform(keep);
        }
    }
}

void QDChat::updateUsers(NDictionary* item) {
    users_->removeAllObjects();
    NRef<NDictionary> users = QDChatHub::value<NDictionary>(item, kQDChatKeyUsers);
    NRef<NArray> uids = users ? users->allKeys() : nullptr;
    for (uint64_t i = 0; uids && i < uids->count(); ++i) {
        NRef<NString> uid = ncast<NString>(uids->objectAtIndex(i));
        NRef<NDictionary> record = uid ? ncast<NDictionary>(users->objectForKey(uid.get())) : nullptr;
        NRef<NDictionary> info = QDChatHub::value<NDictionary>(record.get(), kQDChatKeyInfo);
        if (!info) continue;
        NRef<NString> name = QDChatHub::value<NString>(info.get(), kQDChatKeyName);
        NRef<NDictionary> image = QDChatHub::value<NDictionary>(info.get(), kQDChatKeyProfileImage);
        if (!name && !image) continue;
        NRef<NMutableDictionary> user = NMutableDictionary::dictionary();
        if (name) user->setObjectForKey(name.get(), QDChatHub::key(kQDChatKeyName).get());
        if (image) user->setObjectForKey(image.get(), QDChatHub::key(kQDChatKeyProfileImage).get());
        users_->setObjectForKey(user.get(), uid.get());
    }
}

void QDChat::updateChats(NDictionary* item, NMutableArray* restored) {
    selfUID_ = QDChatHub::value<NString>(item, kQDChatKeySelfUID);
    updateUsers(item);
    NRef<NMutableDictionary> dialogs = NMutableDictionary::dictionary();
    NRef<NMutableArray> sorted = NMutableArray::array();
    NRef<NArray> chats = QDChatHub::value<NArray>(item, kQDChatKeyChats);
    for (uint64_t i = 0; chats && i < chats->count(); ++i) {
        NRef<NDictionary> chat = ncast<NDictionary>(chats->objectAtIndex(i));
        NRef<NString> chatUID = QDChatHub::value<NString>(chat.get(), kQDChatKeyChatUID);
        if (!chatUID) continue;
        NRef<QDChatDialog> dialog = dialogForChatUID(chatUID.get());
        if (!dialog) dialog = nnew<QDChatDialog>(link_);
        NRef<NMutableDictionary> table = NMutableDictionary::dictionary();
        NRef<NArray> participants = QDChatHub::value<NArray>(chat.get(), kQDChatKeyParticipants);
        for (uint64_t p = 0; participants && p < participants->count(); ++p) {
            NRef<NString> uid = QDChatHub::value<NString>(
                ncast<NDictionary>(participants->objectAtIndexNoRetain(p)), kQDChatKeyUID);
            NRef<NObject> user = uid ? users_->objectForKey(uid.get()) : nullptr;
            if (user) table->setObjectForKey(user.get(), uid.get());
        }
        dialog->updateWithChat(chat.get(), table.get());
        // A chat listed twice keeps one dialog, in the place of its first listing.
        if (!dialogs->objectForKey(chatUID.get())) sorted->addObject(dialog.get());
        dialogs->setObjectForKey(dialog.get(), chatUID.get());
        if (NRef<NArray> kept = ncast<NArray>(keptPending_->objectForKey(chatUID.get()))) {
            keptPending_->removeObjectForKey(chatUID.get());
            dialog->restorePendingMessages(kept.get());
            restored->addObject(dialog.get());
        }
    }
    sortDialogs(sorted.get());
    // Dialogs missing from the list are dropped; the user's unacknowledged messages in them are kept.
    NRef<NArray> old = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < old->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(old->objectAtIndexNoRetain(i));
        if (!dialog || !dialog->chatUID() || dialogs->objectForKey(dialog->chatUID().get())) continue;
        if (!dialog->hasPendingMessages()) continue;
        NRef<NMutableArray> kept = ncast<NMutableArray>(keptPending_->objectForKey(dialog->chatUID().get()));
        if (!kept) {
            kept = NMutableArray::array();
            keptPending_->setObjectForKey(kept.get(), dialog->chatUID().get());
        }
        kept->addObjectsFromArray(dialog->pendingMessages().get());
    }
    dialogs_ = dialogs;
    sortedDialogs_ = sorted;
}

void QDChat::resendPendingMessages(NArray* only) {
    NRef<NMutableArray> dialogs = NMutableArray::array();
    NRef<NMutableArray> messages = NMutableArray::array();
    NRef<NArray> all = only ? NRef<NArray>(only) : chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(all->objectAtIndexNoRetain(i));
        if (!dialog || !dialog->hasPendingMessages()) continue;
        dialogs->addObject(dialog);
        messages->addObject(dialog->pendingMessagesMessage().get());
    }
    for (uint64_t i = 0; i < messages->count(); ++i) {
        NDictionary* message = ncast<NDictionary>(messages->objectAtIndexNoRetain(i));
        if (sendMessage(message) != 0)
            ncast<QDChatDialog>(dialogs->objectAtIndexNoRetain(i))
                ->markMessagesFailed(QDChatHub::value<NArray>(message, kQDChatKeyContent).get());
    }
}

void QDChat::updateTotalUnreadCount() {
    NRef<QDChat> keep(this);
    uint64_t total = 0;
    NRef<NArray> all = chatDialogsInOrder(dialogs_.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(all->objectAtIndexNoRetain(i));
        if (dialog && !dialog->isAutoRead()) total += dialog->unreadCount();
    }
    didChangeUnreadCount_.perform(keep, total);
}

// ---- failures ----

void QDChat::didFailMessage(NRef<NDictionary> message, int32_t status) {
    NRef<NString> chatUID = QDChatHub::value<NString>(message.get(), kQDChatKeyChatUID);
    const bool text = QDChatHub::hasString(message.get(), kQDChatKeyTag, kQDChatTagMessage);
    nlog(kQDChatTag, this, kNLogLevelWarn, "hub request failed [%d], chat %N.", status, chatUID.get());
    if (!chatUID || !text) return;
    NRef<NArray> content = QDChatHub::value<NArray>(message.get(), kQDChatKeyContent);
    if (NRef<QDChatDialog> dialog = dialogForChatUID(chatUID.get())) {
        dialog->markMessagesFailed(content.get());
        return;
    }
    // The dialog is gone for now: its kept messages wait in the failed state.
    NRef<NArray> kept = ncast<NArray>(keptPending_->objectForKey(chatUID.get()));
    for (uint64_t i = 0; kept && content && i < kept->count(); ++i) {
        NMutableDictionary* row = ncast<NMutableDictionary>(kept->objectAtIndexNoRetain(i));
        NRef<NNumber> tmpuid = QDChatHub::value<NNumber>(row, kQDChatKeyTmpUID);
        for (uint64_t c = 0; row && tmpuid && c < content->count(); ++c) {
            NRef<NNumber> sent = QDChatHub::value<NNumber>(
                ncast<NDictionary>(content->objectAtIndexNoRetain(c)), kQDChatKeyTmpUID);
            if (sent && sent->isEqual(tmpuid.get()))
                row->setObjectForKey(NNumber::numberWithInt(kQDChatStatusFailed).get(),
                                     QDChatHub::key(kQDChatKeyStatus).get());
        }
    }
}
