// The chat hub's messages (QDChatHub.h).
#include "chat/QDChatHub.h"

#include <string>

#include "security/NMD5.h"

namespace {

bool chatHubIsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool chatHubIsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The text with every unpaired surrogate replaced by U+FFFD, so that it has a UTF-8 form.
NRef<NString> chatHubPairedText(NString* text) {
    const uint64_t length = text->length();
    std::u16string units(length, u'\0');
    for (uint64_t i = 0; i < length; ++i) {
        const char16_t unit = text->characterAtIndex(i);
        units[i] = unit;
        if (chatHubIsHighSurrogate(unit) && i + 1 < length &&
            chatHubIsLowSurrogate(text->characterAtIndex(i + 1))) {
            units[i + 1] = text->characterAtIndex(i + 1);
            ++i;
        } else if (chatHubIsHighSurrogate(unit) || chatHubIsLowSurrogate(unit)) {
            units[i] = u'\uFFFD';
        }
    }
    return NString::stringWithCharacters(units.data(), units.size());
}

}  // namespace

bool QDChatHub::hasString(NDictionary* dictionary, const char* key, const char* text) {
    NRef<NString> found = value<NString>(dictionary, key);
    return found && found->compareCString(text, NStringEncodingUTF8) == 0;
}

NRef<NMutableString> QDChatHub::chunkHash(NString* chunk, double secondsSinceReferenceDate) {
    NRef<NMutableString> text = NMutableString::stringWithString(chunk ? chunk : NSTR(""));
    NRef<NString> time = NString::stringWithCFormat("%f", secondsSinceReferenceDate);
    text->appendString(time.get());
    NRef<NMutableString> hash = NMD5::hexStringWithString(text.get(), true);
    // A text with an unpaired surrogate has no UTF-8 form; it is hashed with U+FFFD in its place.
    if (!hash) hash = NMD5::hexStringWithString(chatHubPairedText(text.get()).get(), true);
    return hash;
}

uint64_t QDChatHub::pieceLength(NString* text, uint64_t offset, uint64_t limit) {
    if (!text || offset >= text->length()) return 0;
    const uint64_t remaining = text->length() - offset;
    if (remaining <= limit) return remaining;
    uint64_t length = limit;
    // The last unit kept would be the first half of a pair whose second half is cut off.
    if (length > 1 && chatHubIsHighSurrogate(text->characterAtIndex(offset + length - 1)) &&
        chatHubIsLowSurrogate(text->characterAtIndex(offset + length)))
        --length;
    return length > 0 ? length : 1;
}

NRef<NDictionary> QDChatHub::queryMessage(NDictionary* item) {
    NRef<NMutableDictionary> message = NMutableDictionary::dictionary();
    message->setObjectForKey(key(kQDChatTagIQ).get(), key(kQDChatKeyTag).get());
    message->setObjectForKey(NArray::arrayWithObject(item).get(), key(kQDChatKeyContent).get());
    return message;
}

NRef<NDictionary> QDChatHub::simpleQueryMessage(const char* query) {
    NRef<NDictionary> item =
        NDictionary::dictionaryWithObjectForKey(key(query).get(), key(kQDChatKeyQuery).get());
    return queryMessage(item.get());
}

NRef<NDictionary> QDChatHub::historyMessage(NString* chatUID, NNumber* from) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(chatUID, key(kQDChatKeyChatUID).get());
    item->setObjectForKey(key(kQDChatQueryGetHistory).get(), key(kQDChatKeyQuery).get());
    if (from) item->setObjectForKey(from, key(kQDChatKeyFrom).get());
    item->setObjectForKey(NNumber::numberWithInt(kQDChatHistoryPageCount).get(), key(kQDChatKeyCount).get());
    return queryMessage(item.get());
}

NRef<NDictionary> QDChatHub::dialogMessage(NString* chatUID, const char* tag, NArray* content) {
    NRef<NMutableDictionary> message = NMutableDictionary::dictionary();
    message->setObjectForKey(chatUID, key(kQDChatKeyChatUID).get());
    message->setObjectForKey(key(tag).get(), key(kQDChatKeyTag).get());
    message->setObjectForKey(content ? content : NArray::array().get(), key(kQDChatKeyContent).get());
    return message;
}

NRef<NDictionary> QDChatHub::presenceMessage(NString* chatUID, const char* type, NArray* uids) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(key(type).get(), key(kQDChatKeyType).get());
    if (uids) item->setObjectForKey(NArray::arrayWithArray(uids).get(), key(kQDChatKeyUIDs).get());
    return dialogMessage(chatUID, kQDChatTagPresence, NArray::arrayWithObject(item.get()).get());
}
