#include "peerlink/QDHyperMessage.h"

#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"

namespace {

const char* const kQDHyperMessageSecretKeys[] = {"token", "cryptkey"};

bool isQDHyperSecretKey(NObject* key) {
    NString* text = ncast<NString>(key);
    if (!text) return false;
    for (const char* secret : kQDHyperMessageSecretKeys) {
        if (text->compareCString(secret, NStringEncodingUTF8) == 0) return true;
    }
    return false;
}

}  // namespace

QDHyperMessage::QDHyperMessage(bool isRequest, NString* name, NDictionary* body)
    : isRequest_(isRequest), name_(name), body_(body) {}

NRef<QDHyperMessage> QDHyperMessage::requestWithName(NString* name, NDictionary* body) {
    if (!name) return nullptr;
    return NRef<QDHyperMessage>::adoptNew(new QDHyperMessage(true, name, body));
}

NRef<QDHyperMessage> QDHyperMessage::responseWithName(NString* name, NDictionary* body) {
    if (!name) return nullptr;
    return NRef<QDHyperMessage>::adoptNew(new QDHyperMessage(false, name, body));
}

NRef<QDHyperMessage> QDHyperMessage::messageWithDictionary(NDictionary* dictionary) {
    if (!dictionary) return nullptr;
    NRef<NString> type = dictionary->stringForKey(NSTR("type"));
    NRef<NString> name = dictionary->stringForKey(NSTR("message"));
    if (!type || !name) return nullptr;
    const bool request = type->compareCString("request", NStringEncodingUTF8) == 0;
    return NRef<QDHyperMessage>::adoptNew(new QDHyperMessage(request, name.get(), dictionary));
}

void* QDHyperMessage::cast(const char* token) {
    N_CAST_AS(QDHyperMessage)
    return NObject::cast(token);
}

bool QDHyperMessage::hasName(const char* text) {
    return name_->compareCString(text, NStringEncodingUTF8) == 0;
}

NRef<NMutableDictionary> QDHyperMessage::dictionary() {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    result->setObjectForKey(isRequest_ ? NSTR("request") : NSTR("response"), NSTR("type"));
    result->setObjectForKey(name_.get(), NSTR("message"));
    if (body_) result->addEntriesFromDictionary(body_.get());
    return result;
}

NRef<NString> QDHyperMessage::description() {
    if (!body_) return NString::stringWithFormat(NSTR("QDHyperMessage %N"), name_.get());
    NRef<NObject> shown = redactedForLog(body_.get());
    return NString::stringWithFormat(NSTR("QDHyperMessage %N %N"), name_.get(), shown.get());
}

NRef<NObject> QDHyperMessage::redactedForLog(NObject* value) {
    if (!value) return nullptr;
    if (NDictionary* dictionary = ncast<NDictionary>(value)) {
        NRef<NMutableDictionary> copy = NMutableDictionary::dictionary();
        NRef<NArray> keys = dictionary->allKeys();
        for (uint64_t i = 0; i < keys->count(); ++i) {
            NRef<NObject> key = keys->objectAtIndex(i);
            NRef<NObject> entry = dictionary->objectForKey(key.get());
            if (isQDHyperSecretKey(key.get()))
                entry = NString::stringWithUTF8String(kNLogRedacted);
            else
                entry = redactedForLog(entry.get());
            copy->setObjectForKey(entry.get(), key.get());
        }
        return copy;
    }
    if (NArray* array = ncast<NArray>(value)) {
        NRef<NMutableArray> copy = NMutableArray::array();
        for (uint64_t i = 0; i < array->count(); ++i) {
            NRef<NObject> entry = array->objectAtIndex(i);
            copy->addObject(redactedForLog(entry.get()).get());
        }
        return copy;
    }
    return NRef<NObject>(value);
}
