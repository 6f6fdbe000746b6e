// The typed accessors of a VNC computer's settings.
#include "foundation/containers/NNumber.h"
#include "settings/RFBSettings.h"

int64_t RFBSettings::ardPort() {
    NRef<NNumber> number = numberForKey(kRFBKeyARDPort);
    return number ? number->longLongValue() : kRFBDefaultARDPort;
}
void RFBSettings::setARDPort(int64_t value) {
    (void)setLongLongForKey(value, kRFBKeyARDPort);  // always 0
}

int32_t RFBSettings::securityType() {
    return intForKey(kRFBKeySecurityType);
}
void RFBSettings::setSecurityType(int32_t type) {
    if (type < 0)
        dict()->removeObjectForKey(kRFBKeySecurityType);
    else
        dict()->setObjectForKey(NNumber::numberWithInt(type).get(), kRFBKeySecurityType);
}
bool RFBSettings::hasSecurityType() {
    return objectForKey(kRFBKeySecurityType) != nullptr;
}

NRef<NArray> RFBSettings::preferredEncodings() {
    return arrayForKey(kRFBKeyPreferredEncodings);
}
void RFBSettings::setPreferredEncodings(NArray* encodings) {
    if (!encodings) {
        dict()->removeObjectForKey(kRFBKeyPreferredEncodings);
        return;
    }
    (void)setObjectForKey(encodings->mutableArrayCopy().get(), kRFBKeyPreferredEncodings);  // always 0
}

NRef<NNumber> RFBSettings::preferredBpp() {
    return numberForKey(kRFBKeyPreferredBpp);
}
int32_t RFBSettings::preferredBppValue() {
    NRef<NNumber> number = preferredBpp();
    return number ? number->intValue() : 0;
}
void RFBSettings::setPreferredBpp(NNumber* bpp) {
    (void)setObjectForKey(bpp, kRFBKeyPreferredBpp);  // always 0
}

NRef<NArray> RFBSettings::supportedSecurityTypes() {
    return arrayForKey(kRFBKeySupportedSecurityTypes);
}
void RFBSettings::setSupportedSecurityTypes(NArray* types) {
    dict()->setObjectForKeyOrRemove(types, kRFBKeySupportedSecurityTypes);
}
NRef<NArray> RFBSettings::supportedEncodings() {
    return arrayForKey(kRFBKeySupportedEncodings);
}
void RFBSettings::setSupportedEncodings(NArray* encodings) {
    dict()->setObjectForKeyOrRemove(encodings, kRFBKeySupportedEncodings);
}

NRef<NString> RFBSettings::serverType() {
    return stringForKey(kRFBKeyServerType);
}
void RFBSettings::setServerType(NString* type) {
    (void)setObjectForKey(type, kRFBKeyServerType);  // always 0
}

NRef<NString> RFBSettings::appleQualityLevel() {
    return stringForKey(kRFBKeyAppleQualityLevel);
}
void RFBSettings::setAppleQualityLevel(NString* level) {
    (void)setObjectForKey(level, kRFBKeyAppleQualityLevel);  // always 0
}

bool RFBSettings::appleServerScalingEnabled() {
    return boolForKey(kRFBKeyAppleServerScalingEnabled);
}
void RFBSettings::setAppleServerScalingEnabled(bool flag) {
    setDictBool(flag, kRFBKeyAppleServerScalingEnabled);
}
bool RFBSettings::appleAutoUpdateFramebuffer() {
    return boolForKey(kRFBKeyAppleAutoUpdateFramebuffer);
}
void RFBSettings::setAppleAutoUpdateFramebuffer(bool flag) {
    setDictBool(flag, kRFBKeyAppleAutoUpdateFramebuffer);
}
bool RFBSettings::appleDisplayTypeSupported() {
    return boolForKey(kRFBKeyAppleDisplayTypeSupported);
}
void RFBSettings::setAppleDisplayTypeSupported(bool flag) {
    setDictBool(flag, kRFBKeyAppleDisplayTypeSupported);
}
bool RFBSettings::appleAppleServer10_4() {
    NRef<NNumber> number = numberForKey(kRFBKeyAppleServer10_4);
    return number && number->boolValue();
}
void RFBSettings::setAppleAppleServer10_4(bool flag) {
    setDictBool(flag, kRFBKeyAppleServer10_4);
}

NRef<NString> RFBSettings::appleDisplayType() {
    return stringForKey(kRFBKeyAppleDisplayType);
}
void RFBSettings::setAppleDisplayType(NString* type) {
    if (type) dict()->setObjectForKey(type, kRFBKeyAppleDisplayType);
}
NRef<NString> RFBSettings::appleEncryptionMode() {
    return stringForKey(kRFBKeyAppleEncryptionMode);
}
void RFBSettings::setAppleEncryptionMode(NString* mode) {
    dict()->setObjectForKeyOrRemove(mode, kRFBKeyAppleEncryptionMode);
}

bool RFBSettings::fileTransferIsFileTransferAvailable() {
    return boolForKey(kRFBKeyFileTransferAvailable);
}
void RFBSettings::setFileTransferIsFileTransferAvailable(bool flag) {
    setDictBool(flag, kRFBKeyFileTransferAvailable);
}
bool RFBSettings::isDraggingAvailable() {
    return boolForKey(kRFBKeyIsDraggingAvailable);
}
void RFBSettings::setIsDraggingAvailable(bool flag) {
    setDictBool(flag, kRFBKeyIsDraggingAvailable);
}
bool RFBSettings::appleKeyboardModeSendClipboard() {
    return boolForKey(kRFBKeyAppleKeyboardModeSendClipboard);
}
void RFBSettings::setAppleKeyboardModeSendClipboard(bool flag) {
    setDictBool(flag, kRFBKeyAppleKeyboardModeSendClipboard);
}
NRef<NString> RFBSettings::vncKeyboardMode() {
    return stringForKey(kRFBKeyVNCKeyboardMode);
}
void RFBSettings::setVNCKeyboardMode(NString* mode) {
    dict()->setObjectForKeyOrRemove(mode, kRFBKeyVNCKeyboardMode);
}
bool RFBSettings::wantsCursorBitmap() {
    return boolForKey(kRFBKeyWantsCursorBitmap);
}
void RFBSettings::setWantsCursorBitmap(bool flag) {
    setDictBool(flag, kRFBKeyWantsCursorBitmap);
}
bool RFBSettings::wantsCursorPosition() {
    return boolForKey(kRFBKeyWantsCursorPosition);
}
void RFBSettings::setWantsCursorPosition(bool flag) {
    setDictBool(flag, kRFBKeyWantsCursorPosition);
}
