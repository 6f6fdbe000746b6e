// The typed accessors of a computer's settings.
#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"

namespace {

// The "displayId" of a display dictionary of the display list.
constexpr char kDisplayIDKey[] = "displayId";

}  // namespace

bool RFBServerSettings::dictBool(NString* key) {
    NRef<NNumber> number = dict()->objectOfClassForKey<NNumber>(key);
    return number && number->boolValue();
}

void RFBServerSettings::setDictBool(bool flag, NString* key) {
    dict()->setBoolForKey(flag, key);
}

NRef<NString> RFBServerSettings::dictString(NString* key) {
    return dict()->objectOfClassForKey<NString>(key);
}

NRef<NString> RFBServerSettings::address() {
    return dictString(kRFBKeyAddress);
}

void RFBServerSettings::setAddress(NString* newAddress) {
    if (!dict()->objectForKey(kRFBKeySSHTunnelUID)) {
        NRef<NString> old = address();
        if (!nisEqualObjectsOrBothNull(old.get(), newAddress)) dict()->removeObjectForKey(kRFBKeyMacAddress);
    }
    dict()->setObjectForKeyOrRemove(newAddress, kRFBKeyAddress);
}

NRef<NData> RFBServerSettings::macAddress() {
    return dict()->objectOfClassForKey<NData>(kRFBKeyMacAddress);
}
void RFBServerSettings::setMacAddress(NData* value) {
    dict()->setObjectForKeyOrRemove(value, kRFBKeyMacAddress);
}

NRef<NString> RFBServerSettings::cloudConnectToken() {
    return dictString(kRFBKeyCloudConnectToken);
}
void RFBServerSettings::setCloudConnectToken(NString* token) {
    (void)setObjectForKey(token, kRFBKeyCloudConnectToken);  // always 0
}
NRef<NString> RFBServerSettings::cloudConnectTicket() {
    return dictString(kRFBKeyCloudConnectTicket);
}
void RFBServerSettings::setCloudConnectTicket(NString* ticket) {
    (void)setObjectForKey(ticket, kRFBKeyCloudConnectTicket);  // always 0
}
NRef<NString> RFBServerSettings::cloudGSURL() {
    return dictString(kRFBKeyCloudGSURL);
}
void RFBServerSettings::setCloudGSURL(NString* url) {
    (void)setObjectForKey(url, kRFBKeyCloudGSURL);  // always 0
}

bool RFBServerSettings::hideLocalCursor() {
    return dictBool(kRFBKeyHideLocalCursor);
}
void RFBServerSettings::setHideLocalCursor(bool flag) {
    setDictBool(flag, kRFBKeyHideLocalCursor);
}
bool RFBServerSettings::alwaysShowCursor() {
    return dictBool(kRFBKeyAlwaysShowCursor);
}
void RFBServerSettings::setAlwaysShowCursor(bool flag) {
    setDictBool(flag, kRFBKeyAlwaysShowCursor);
}
bool RFBServerSettings::clipboardIsAutoSyncAvailable() {
    return dictBool(kRFBKeyClipboardIsAutoSyncAvailable);
}
void RFBServerSettings::setClipboardIsAutoSyncAvailable(bool flag) {
    setDictBool(flag, kRFBKeyClipboardIsAutoSyncAvailable);
}
bool RFBServerSettings::clipboardIsAutoSyncEnabled() {
    return boolForKey(kRFBKeyClipboardIsAutoSyncEnabled);
}
void RFBServerSettings::setClipboardIsAutoSyncEnabled(bool flag) {
    setDictBool(flag, kRFBKeyClipboardIsAutoSyncEnabled);
}
bool RFBServerSettings::clipboardCanUserRequest() {
    return dictBool(kRFBKeyClipboardCanUserRequest);
}
void RFBServerSettings::setClipboardCanUserRequest(bool flag) {
    setDictBool(flag, kRFBKeyClipboardCanUserRequest);
}
bool RFBServerSettings::clipboardCanUserSend() {
    return dictBool(kRFBKeyClipboardCanUserSend);
}
void RFBServerSettings::setClipboardCanUserSend(bool flag) {
    setDictBool(flag, kRFBKeyClipboardCanUserSend);
}
bool RFBServerSettings::clipboardCanSendPromises() {
    return dictBool(kRFBKeyClipboardCanSendPromises);
}
void RFBServerSettings::setClipboardCanSendPromises(bool flag) {
    setDictBool(flag, kRFBKeyClipboardCanSendPromises);
}

NRef<NString> RFBServerSettings::serverKeyboardLayout() {
    return dictString(kRFBKeyServerKeyboardLayout);
}
void RFBServerSettings::setServerKeyboardLayout(NString* layout) {
    dict()->setObjectForKeyOrRemove(layout, kRFBKeyServerKeyboardLayout);
}
NRef<NString> RFBServerSettings::droidKeyboardType() {
    return dictString(kRFBKeyDroidKeyboardType);
}
void RFBServerSettings::setDroidKeyboardType(NString* type) {
    dict()->setObjectForKeyOrRemove(type, kRFBKeyDroidKeyboardType);
}
NRef<NDictionary> RFBServerSettings::genericAppSpecificSettings() {
    return dict()->objectOfClassForKey<NDictionary>(kRFBKeyGenericAppSpecificSettings);
}
void RFBServerSettings::setGenericAppSpecificSettings(NDictionary* settings) {
    dict()->setObjectForKeyOrRemove(settings, kRFBKeyGenericAppSpecificSettings);
}

NRef<NString> RFBServerSettings::commonCredentialUID() {
    return stringForKey(kRFBKeyCommonCredentialUID);
}
NRef<NString> RFBServerSettings::agentUseAgentKind() {
    return stringForKey(kRFBKeyAgentUseAgentKind);
}
void RFBServerSettings::setAgentUseAgentKind(NString* kind) {
    (void)setObjectForKey(kind, kRFBKeyAgentUseAgentKind);  // always 0
}

bool RFBServerSettings::agentUseCloud() {
    NRef<NString> kind = agentUseAgentKind();
    return nisEqualObjects(kind.get(), kRFBAgentUseCloud);
}

void RFBServerSettings::setHostOS(NString* os) {
    dict()->setObjectForKeyOrRemove(os, kRFBKeyHostOS);
}

NRef<NString> RFBServerSettings::agentMachineUID() {
    NRef<NString> stored = address();
    if (!stored) return nullptr;
    NString* suffix = kQDCloudDomainSuffix;
    NRange first = stored->rangeOfString(suffix);
    if (first.location == NNotFound || stored->length() < suffix->length() ||
        first.location != stored->length() - suffix->length())
        return nullptr;
    return stored->substringToIndex(first.location);
}

void RFBServerSettings::setAgentMachineUID(NString* uid) {
    (void)setObjectForKey(uid, kRFBKeyAgentMachineUID);  // always 0
}

int32_t RFBServerSettings::agentPort() {
    return intForKey(kRFBKeyAgentPort);
}

NRef<NString> RFBServerSettings::serverUid() {
    return dictString(kRFBKeyServerUid);
}
void RFBServerSettings::setServerUid(NString* uid) {
    dict()->setObjectForKeyOrRemove(uid, kRFBKeyServerUid);
}
NRef<NString> RFBServerSettings::generateServerUid() {
    return NGUID::createRandom()->UUIDString();
}

NRef<NString> RFBServerSettings::name() {
    return dictString(kRFBKeyName);
}
void RFBServerSettings::setName(NString* value) {
    dict()->setObjectForKeyOrRemove(value, kRFBKeyName);
}
NRef<NString> RFBServerSettings::notes() {
    return dictString(kRFBKeyNotes);
}
void RFBServerSettings::setNotes(NString* value) {
    dict()->setObjectForKeyOrRemove(value, kRFBKeyNotes);
}
bool RFBServerSettings::privacyStoreThumbnail() {
    return dictBool(kRFBKeyPrivacyStoreThumbnail);
}
void RFBServerSettings::setPrivacyStoreThumbnail(bool flag) {
    setDictBool(flag, kRFBKeyPrivacyStoreThumbnail);
}

NRef<NArray> RFBServerSettings::categories() {
    NRef<NArray> stored = dict()->objectOfClassForKey<NArray>(kRFBKeyCategories);
    if (stored) return stored;
    NRef<NObject> older = dict()->objectForKey(kRFBKeyCategoryUID);
    if (older) return NArray::arrayWithObject(older.get());
    return NArray::array();
}

void RFBServerSettings::setCategories(NArray* value) {
    dict()->setObjectForKeyOrRemove(value, kRFBKeyCategories);
}

void RFBServerSettings::addCategories(NArray* uids) {
    NRef<NMutableArray> merged = categories()->mutableArrayCopy();
    for (uint64_t i = 0; uids && i < uids->count(); ++i) {
        NString* uid = ncast<NString>(uids->objectAtIndexNoRetain(i));
        if (uid && !merged->containsObject(uid)) merged->addObject(uid);
    }
    (void)setObjectForKey(merged.get(), kRFBKeyCategories);  // always 0
}

bool RFBServerSettings::isVNCOrQDPConnection() {
    NRef<NString> type = dictString(kRFBKeyConnectionType);
    return nisEqualObjects(type.get(), kQDConnectionTypeVNC) ||
           nisEqualObjects(type.get(), kQDConnectionTypeQDP);
}

NRef<QDServerInfo> RFBServerSettings::scannedServerInfo() {
    return dict()->objectOfClassForKey<QDServerInfo>(kRFBKeyScannedServerInfo);
}
void RFBServerSettings::setScannedServerInfo(QDServerInfo* info) {
    dict()->setObjectForKeyOrRemove(info, kRFBKeyScannedServerInfo);
}
NRef<QDServerInfoConnection> RFBServerSettings::scannedServerInfoConnection() {
    return dict()->objectOfClassForKey<QDServerInfoConnection>(kRFBKeyScannedServerInfoConnection);
}
void RFBServerSettings::setScannedServerInfoConnection(QDServerInfoConnection* connection) {
    dict()->setObjectForKeyOrRemove(connection, kRFBKeyScannedServerInfoConnection);
}

uint64_t RFBServerSettings::activeDisplayIndex() {
    NRef<NArray> list = displayList();
    if (!list) return 0;
    uint32_t active = activeDisplayID();
    for (uint64_t i = 0; i < list->count(); ++i) {
        NDictionary* display = ncast<NDictionary>(list->objectAtIndexNoRetain(i));
        NRef<NNumber> identifier =
            display ? display->objectOfClassForKey<NNumber>(NString::constantStringNoRetain(kDisplayIDKey))
                    : nullptr;
        if (identifier && identifier->unsignedIntValue() == active) return i;
    }
    return 0;
}

void RFBServerSettings::selectDisplayAtIndex(uint64_t index) {
    NRef<NArray> list = displayList();
    if (!list || index >= list->count()) return;
    NDictionary* display = ncast<NDictionary>(list->objectAtIndexNoRetain(index));
    NRef<NNumber> identifier =
        display ? display->objectOfClassForKey<NNumber>(NString::constantStringNoRetain(kDisplayIDKey))
                : nullptr;
    setActiveDisplayID(identifier ? identifier->unsignedIntValue() : 0);
}
