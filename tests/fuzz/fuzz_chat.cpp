// The chat's handling of hub messages, fed a hub answer as a binary property list (any values, any
// types), as it is, then as a "message" and as a "presence" of a one-to-one and of a group dialog.
// Whatever arrives, every dialog's rows are message dictionaries and day markers with no marker at
// either end and no two side by side, each sender's index set names rows of that sender, and the
// dialog can still send, request history and resend its pending messages.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "chat/ChatStartup.h"
#include "chat/QDChat.h"
#include "chat/QDChatDialog.h"
#include "chat/QDChatHub.h"
#include "discovery/QDNetScannerInet.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NIndexSet.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

namespace {

// Signed in, the hub active; what the chat sends is counted and dropped.
class FuzzChatDelegate : public NObject, public MQDChatDelegate {
    N_OBJECT(FuzzChatDelegate)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FuzzChatDelegate)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDChatDelegate)
        return nullptr;
    }
    StateObservers& stateObservers() override { return stateObservers_; }
    ChatMessageHandlers& chatMessageHandlers() override { return messageHandlers_; }
    ChatFailureHandlers& chatFailureHandlers() override { return failureHandlers_; }
    bool isConnected() override { return true; }
    bool isLoggedIn() override { return true; }
    bool isHubActive() override { return true; }
    NRef<NString> hubActivationURL() override { return nullptr; }
    int32_t sendChatMessage(NDictionary* message) override {
        if (!message) return -1;
        ++sent;
        // Every other send is refused, so failed rows and their retries are reached too.
        return (sent % 2) ? 0 : kQDNetScannerInetChatUnavailable;
    }
    void deliver(NDictionary* message) { messageHandlers_.perform(NRef<NDictionary>(message)); }
    void fail(NDictionary* message) { failureHandlers_.perform(NRef<NDictionary>(message), 500); }

    uint64_t sent = 0;

private:
    StateObservers stateObservers_;
    ChatMessageHandlers messageHandlers_;
    ChatFailureHandlers failureHandlers_;
};

void offerForChatFuzz(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferChat);
}

NRef<NString> fuzzChatKey(const char* text) {
    return NString::stringWithUTF8String(text);
}

// {"tag": "iq", "content": [set-chats with a one-to-one dialog "A" and a group "G"]}.
NRef<NDictionary> fuzzChatList() {
    NRef<NMutableDictionary> bob = NMutableDictionary::dictionary();
    bob->setObjectForKey(fuzzChatKey("u-bob").get(), fuzzChatKey(kQDChatKeyUID).get());
    NRef<NMutableDictionary> al = NMutableDictionary::dictionary();
    al->setObjectForKey(fuzzChatKey("u-al").get(), fuzzChatKey(kQDChatKeyUID).get());
    al->setObjectForKey(NDate::dateWithTimeIntervalSinceReferenceDate(7.0e8).get(),
                        fuzzChatKey(kQDChatKeyLastSeen).get());
    NRef<NMutableArray> chats = NMutableArray::array();
    NRef<NMutableDictionary> one = NMutableDictionary::dictionary();
    one->setObjectForKey(fuzzChatKey("A").get(), fuzzChatKey(kQDChatKeyChatUID).get());
    one->setObjectForKey(NArray::arrayWithObject(bob.get()).get(), fuzzChatKey(kQDChatKeyParticipants).get());
    chats->addObject(one.get());
    NRef<NMutableDictionary> group = NMutableDictionary::dictionary();
    group->setObjectForKey(fuzzChatKey("G").get(), fuzzChatKey(kQDChatKeyChatUID).get());
    group->setObjectForKey(NArray::arrayWithObjects(bob.get(), al.get()).get(),
                           fuzzChatKey(kQDChatKeyParticipants).get());
    chats->addObject(group.get());
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(fuzzChatKey(kQDChatQuerySetChats).get(), fuzzChatKey(kQDChatKeyQuery).get());
    item->setObjectForKey(fuzzChatKey("u-me").get(), fuzzChatKey(kQDChatKeySelfUID).get());
    item->setObjectForKey(chats.get(), fuzzChatKey(kQDChatKeyChats).get());
    return QDChatHub::queryMessage(item.get());
}

// The input with "chatuid" and "tag" set.
NRef<NDictionary> fuzzChatAddressed(NDictionary* input, const char* chatUID, const char* tag) {
    NRef<NMutableDictionary> message = input->mutableDictionaryCopy();
    message->setObjectForKey(fuzzChatKey(chatUID).get(), fuzzChatKey(kQDChatKeyChatUID).get());
    message->setObjectForKey(fuzzChatKey(tag).get(), fuzzChatKey(kQDChatKeyTag).get());
    return message;
}

void checkDialogRows(QDChatDialog* dialog) {
    const uint64_t count = dialog->rowCount();
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NObject> row = dialog->rowAtIndex(i);
        const bool marker = ncast<NDate>(row) != nullptr;
        FUZZ_CHECK(marker || ncast<NDictionary>(row));
        if (marker) {
            FUZZ_CHECK(i != 0 && i + 1 != count);
            FUZZ_CHECK(!ncast<NDate>(dialog->rowAtIndex(i + 1)));
        }
        (void)dialog->isFirstMessageAtRow(i);
        NRef<NString> sender = marker ? nullptr : QDChatDialog::senderKey(ncast<NDictionary>(row).get());
        if (!sender) continue;
        NRef<NIndexSet> rows = dialog->rowsOfSender(sender.get());
        FUZZ_CHECK(rows && rows->containsIndex(i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offerForChatFuzz);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"NPropertyList", "Chat", "ChatDialog"}) logger->muteModule(tag);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NDictionary> input = ncast<NDictionary>(NPropertyList::binaryPropertyListWithBytes(bytes, size));
    if (!input) return 0;
    NRef<FuzzChatDelegate> delegate = nnew<FuzzChatDelegate>();
    NRef<QDChat> chat = QDChat::create();
    double clock = 7.0e8;
    chat->setClock([&clock] { return clock += 0.5; });
    chat->setDelegate(delegate.get());
    delegate->deliver(fuzzChatList().get());
    NRef<QDChatDialog> one = chat->dialogForChatUID(NSTR("A"));
    NRef<QDChatDialog> group = chat->dialogForChatUID(NSTR("G"));
    FUZZ_CHECK(one && group);
    one->sendText(NSTR("before"));
    // The input as it came, then addressed to each dialog as text and as marks; then as a failure.
    delegate->deliver(input.get());
    for (const char* chatUID : {"A", "G"}) {
        delegate->deliver(fuzzChatAddressed(input.get(), chatUID, kQDChatTagMessage).get());
        delegate->deliver(fuzzChatAddressed(input.get(), chatUID, kQDChatTagPresence).get());
        delegate->fail(fuzzChatAddressed(input.get(), chatUID, kQDChatTagMessage).get());
    }
    for (QDChatDialog* dialog : {one.get(), group.get()}) {
        checkDialogRows(dialog);
        (void)dialog->title();
        (void)dialog->subtitle();
        (void)dialog->groupSubtitle();
        dialog->sendText(NSTR("after"));
        dialog->requestHistory();
        dialog->markActivatedRead();
        (void)dialog->retryFailedMessages();
        (void)dialog->pendingMessagesMessage();
        checkDialogRows(dialog);
    }
    (void)chat->dialogsMatchingFilter(NSTR("b"));
    (void)chat->partnerUIDs();
    chat->setDelegate(nullptr);
    return 0;
}
