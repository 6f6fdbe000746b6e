#include "http/NHTTPHeader.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "http/NHTTPText.h"

namespace {

// The lines that made one field's value: each line's own value, and the joined value that the field
// dictionary held afterwards (so a later change through the live dictionary is noticed).
class FieldLines : public NObject {
    N_OBJECT(FieldLines)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FieldLines)
        return NObject::cast(token);
    }
    NRef<NMutableArray> values = NMutableArray::array();
    NRef<NString> joined;
};

// Keys of the dictionary in its enumeration order.
NRef<NMutableArray> keysInOrder(NMutableDictionary* dictionary) {
    return dictionary->allKeys();
}

}  // namespace

NHTTPHeader::NHTTPHeader(NDictionary* fields)
    : fields_(fields ? fields->mutableDictionaryCopy() : NMutableDictionary::dictionary()),
      lines_(NMutableDictionary::dictionary()) {}

NRef<NHTTPHeader> NHTTPHeader::header() {
    return nnew<NHTTPHeader>();
}

void* NHTTPHeader::cast(const char* token) {
    N_CAST_AS(NHTTPHeader)
    return NObject::cast(token);
}

NRef<NString> NHTTPHeader::description() {
    NRef<NMutableString> text = NMutableString::string();
    appendRedactedFieldLines(text.get());
    return text;
}

NRef<NObject> NHTTPHeader::mutableCopy() {
    return headerCopy();
}

NRef<NHTTPHeader> NHTTPHeader::headerCopy() {
    NRef<NHTTPHeader> copy = nnew<NHTTPHeader>(fields_.get());
    NDictionaryIterator names(lines_.get(), true);
    while (NRef<NObject> name = names.next()) {
        NRef<FieldLines> lines = lines_->objectOfClassForKey<FieldLines>(name.get());
        NRef<FieldLines> copied = nnew<FieldLines>();
        copied->values->addObjectsFromArray(lines->values.get());
        copied->joined = lines->joined;
        copy->lines_->setObjectForKey(copied.get(), name.get());
    }
    return copy;
}

NRef<NMutableDictionary> NHTTPHeader::fields() {
    return fields_;
}

NRef<NString> NHTTPHeader::valueForField(NString* name) {
    if (!name) return nullptr;
    NDictionaryIterator names(fields_.get(), true);
    while (NRef<NObject> key = names.next()) {
        NString* keyText = ncast<NString>(key.get());
        if (nhttpEqualsIgnoringCase(keyText, name)) return fields_->stringForKey(key.get());
    }
    return nullptr;
}

NRef<NMutableArray> NHTTPHeader::valuesForField(NString* name) {
    NRef<NMutableArray> values = NMutableArray::array();
    if (!name) return values;
    NDictionaryIterator names(fields_.get(), true);
    while (NRef<NObject> key = names.next()) {
        NString* keyText = ncast<NString>(key.get());
        if (!nhttpEqualsIgnoringCase(keyText, name)) continue;
        NRef<NObject> value = fields_->objectForKey(key.get());
        if (NRef<NMutableArray> lines = linesOfField(keyText, value.get())) {
            values->addObjectsFromArray(lines.get());
        } else if (ncast<NString>(value.get())) {
            values->addObject(value.get());
        }
    }
    return values;
}

NRef<NMutableArray> NHTTPHeader::linesOfField(NString* name, NObject* currentValue) {
    NRef<FieldLines> lines = lines_->objectOfClassForKey<FieldLines>(name);
    if (!lines || lines->joined.get() != currentValue) return nullptr;
    return lines->values;
}

void NHTTPHeader::setValueForField(NString* name, NString* value) {
    if (!name) return;
    fields_->setObjectForKey(value, name);
    // A field of one line is its own value: its lines are kept only once a second one joins it, so a
    // header of many short fields costs little more than their text.
    lines_->removeObjectForKey(name);
}

void NHTTPHeader::addValueForField(NString* name, NString* value) {
    if (!name) return;
    NRef<NString> old = fields_->stringForKey(name);
    if (!old || !value) {
        setValueForField(name, value);
        return;
    }
    NRef<FieldLines> lines = lines_->objectOfClassForKey<FieldLines>(name);
    if (!lines || lines->joined != old) {
        // The first line joined to: what the field held so far is its first line.
        lines = nnew<FieldLines>();
        lines->values->addObject(old.get());
        lines_->setObjectForKey(lines.get(), name);
    }
    // Joined in place when the header made the joined text itself and nobody else holds it (the
    // dictionary, the lines and `old` are its only references): a field repeated many times then costs
    // time in proportion to its length, not its square, and no caller sees a value change under it.
    constexpr uint32_t kOwnReferences = 3;
    const bool ownText = old->isMutable() && lines->joined == old && lines->values->count() > 1 &&
                         old->retainCount() == kOwnReferences;
    NRef<NMutableString> joined =
        ownText ? NRef<NMutableString>(static_cast<NMutableString*>(old.get())) : old->mutableCopyString();
    joined->appendUTF8String(", ");
    joined->appendString(value);
    lines->values->addObject(value);
    lines->joined = joined;
    fields_->setObjectForKey(joined.get(), name);
}

void NHTTPHeader::removeField(NString* name) {
    if (!name) return;
    fields_->removeObjectForKey(name);
    lines_->removeObjectForKey(name);
}

NRef<NString> NHTTPHeader::contentType() {
    return fields_->stringForKey(NSTR("Content-Type"));
}

void NHTTPHeader::setContentType(NString* value) {
    setValueForField(NSTR("Content-Type"), value);
}

NRef<NString> NHTTPHeader::mimeType() {
    NRef<NString> type = contentType();
    if (!type) return nullptr;
    NRange semicolon = type->rangeOfString(NSTR(";"));
    if (semicolon.location == NNotFound) return type;
    return type->substringToIndex(semicolon.location);
}

int64_t NHTTPHeader::contentLength() {
    NRef<NString> text = fields_->stringForKey(NSTR("Content-Length"));
    int64_t length = -1;
    if (!text || text->getLongLongValue(10, &length) != NResultOK) return -1;
    return length;
}

void NHTTPHeader::setContentLength(int64_t length) {
    setValueForField(NSTR("Content-Length"), NString::stringWithCFormat("%lld", (long long)length).get());
}

void NHTTPHeader::setBasicAuthorization(NString* user, NString* password) {
    setValueForField(NSTR("Authorization"), basicAuthorizationValue(user, password).get());
}

NRef<NMutableString> NHTTPHeader::basicAuthorizationValue(NString* user, NString* password) {
    NRef<NMutableString> pair = NMutableString::string();
    pair->appendString(user);
    pair->appendUTF8String(":");
    pair->appendString(password);
    const std::string bytes = nhttpUTF8(pair.get());
    NRef<NMutableString> value = NMutableString::stringWithCString("Basic ", NStringEncodingUTF8);
    value->appendString(NBase64::stringWithBytes(bytes.data(), bytes.size()).get());
    return value;
}

bool NHTTPHeader::isSafeFieldText(NString* text) {
    if (!text) return true;
    for (uint64_t i = 0; i < text->length(); ++i) {
        const char16_t unit = text->characterAtIndex(i);
        if (unit == u'\r' || unit == u'\n') return false;
    }
    return true;
}

bool NHTTPHeader::isSecretField(NString* name) {
    static const char* const kSecretFields[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                                "Set-Cookie"};
    for (const char* secret : kSecretFields)
        if (nhttpEqualsIgnoringCase(name, NString::constantStringNoRetain(secret))) return true;
    return false;
}

NResult NHTTPHeader::appendFieldLines(NMutableString* text) {
    NRef<NMutableString> lines = NMutableString::string();
    NResult result = appendLines(lines.get(), false);
    if (result != NResultOK) return result;
    text->appendString(lines.get());
    return NResultOK;
}

void NHTTPHeader::appendRedactedFieldLines(NMutableString* text) {
    (void)appendLines(text, true);  // the redacted form refuses nothing
}

NResult NHTTPHeader::appendLines(NMutableString* text, bool redacted) {
    NRef<NMutableArray> names = keysInOrder(fields_.get());
    for (uint64_t i = 0; i < names->count(); ++i) {
        NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
        NRef<NObject> value = fields_->objectForKey(name);
        NRef<NMutableArray> values = NMutableArray::array();
        NRef<NMutableArray> lines = linesOfField(name, value.get());
        if (lines && lines->count() > 1 && nhttpEqualsIgnoringCase(name, NSTR("Set-Cookie")))
            values = lines;
        else
            values->addObject(value ? value.get() : static_cast<MObject*>(NSTR("")));
        for (uint64_t v = 0; v < values->count(); ++v) {
            NString* line = ncast<NString>(values->objectAtIndexNoRetain(v));
            if (!redacted && (!isSafeFieldText(name) || !isSafeFieldText(line))) {
                nlog("NHTTPHeader", this, kNLogLevelWarn, "refusing a header field that holds a line break.");
                return NResultFail;
            }
            text->appendString(name);
            text->appendUTF8String(": ");
            text->appendString(
                redacted && isSecretField(name) ? NString::constantStringNoRetain(kNLogRedacted) : line);
            text->appendUTF8String("\r\n");
        }
    }
    return NResultOK;
}
