#include "foundation/containers/NError.h"

#include "foundation/containers/NDictionary.h"

namespace {
template <class T>
T* retained(T* object) {
    if (object) object->retain();
    return object;
}
template <class T>
void releaseField(T* object) {
    if (object) object->release();
}
}  // namespace

// ---- NError ----

NError::NError(NResult code, NDictionary* userInfo) : code_(code), userInfo_(retained(userInfo)) {}

NError::~NError() {
    releaseField(userInfo_);
}

NRef<NError> NError::errorWithCode(NResult code, NDictionary* userInfo) {
    return NRef<NError>::adoptNew(new NError(code, userInfo));
}

NRef<NError> NError::errorWithDescription(NString* text) {
    NRef<NDictionary> userInfo = NDictionary::dictionaryWithObjectForKey(text, kNErrorHumanReadableTag);
    return NRef<NError>::adoptNew(new NError(NResultFail, userInfo.get()));
}

void* NError::cast(const char* token) {
    N_CAST_AS(NError)
    return NObject::cast(token);
}

NRef<NString> NError::description() {
    NRef<NMutableString> text = NMutableString::string();
    text->appendCFormat("<NError: %d", code_.code());
    if (userInfo_) text->appendString(userInfo_->description().get());
    text->appendUTF8String(">");
    return text;
}

NRef<NDictionary> NError::userInfo() {
    return NRef<NDictionary>(userInfo_);
}

NRef<NString> NError::localizedDescription() {
    if (userInfo_) {
        if (NRef<NString> text = userInfo_->stringForKey(kNErrorHumanReadableTag)) return text;
    }
    return description();
}

// ---- NException ----

NException::NException(NString* name, NString* reason, NDictionary* userInfo)
    : name_(retained(name)), reason_(retained(reason)), userInfo_(retained(userInfo)) {}

NException::~NException() {
    releaseField(userInfo_);
    releaseField(reason_);
    releaseField(name_);
}

NRef<NException> NException::exceptionWithNameReasonUserInfo(NString* name, NString* reason,
                                                             NDictionary* userInfo) {
    return NRef<NException>::adoptNew(new NException(name, reason, userInfo));
}

NRef<NException> NException::init() {
    return NRef<NException>::adoptNew(new NException(nullptr, nullptr, nullptr));
}

void* NException::cast(const char* token) {
    N_CAST_AS(NException)
    return NObject::cast(token);
}

NRef<NString> NException::description() {
    NRef<NMutableString> text = NMutableString::string();
    text->appendUTF8String("<NException ");
    if (name_) text->appendString(name_);
    if (reason_) text->appendString(reason_);
    if (userInfo_) text->appendString(userInfo_->description().get());
    return text;
}

NRef<NString> NException::name() {
    return NRef<NString>(name_);
}
NRef<NString> NException::reason() {
    return NRef<NString>(reason_);
}
NRef<NDictionary> NException::userInfo() {
    return NRef<NDictionary>(userInfo_);
}
