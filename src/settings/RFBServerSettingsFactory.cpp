// The factories of computer settings: the class is chosen by the connection type.
#include "foundation/containers/NNumber.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"

namespace {

// The name suffixes of discovered computers opened by connection type.
#define kSuffixVNC NSTR(" (VNC)")
#define kSuffixRDP NSTR(" (RDP)")
#define kSuffixQDP NSTR(" (TARN)")

}  // namespace

NRef<RFBServerSettings> RFBServerSettings::classForConnectionType(NString* type, NClassFactory* factory) {
    NRef<NClassFactory> shared;
    if (!factory) {
        shared = NClassFactory::shared();
        factory = shared.get();
    }
    int32_t count = factory ? factory->implementationCount(RFBServerSettings::kClass) : 0;
    for (int32_t i = 0; i < count; ++i) {
        NRef<NObject> object = factory->createObject(RFBServerSettings::kClass, i);
        NRef<RFBServerSettings> candidate(ncast<RFBServerSettings>(object.get()));
        if (candidate && candidate->handlesConnectionType(type)) return candidate;
    }
    return nnew<RFBServerSettings>();
}

void RFBServerSettings::initWithDictionary(NDictionary* dictionary, NDictionary* localDictionary,
                                           bool loaded) {
    secretsLoaded_ = loaded;
    NRef<NMutableDictionary> values =
        dictionary ? dictionary->mutableDictionaryCopy() : NMutableDictionary::dictionary();
    if (localDictionary) values->addEntriesFromDictionary(localDictionary);
    replaceDictionary(values.get());
    secretsModified_ = hasSecrets();
    fillBaseDefaults();
}

void RFBServerSettings::initWithConnectionType(NString* type, NString* newName, NString* newAddress) {
    dict()->setObjectForKeyOrRemove(type, kRFBKeyConnectionType);
    setName(newName);
    setAddress(newAddress);
    fillBaseDefaults();
}

NRef<RFBServerSettings> RFBServerSettings::settingsWithDictionary(NDictionary* dictionary,
                                                                  NDictionary* localDictionary, bool loaded,
                                                                  NClassFactory* factory) {
    NRef<NString> type =
        dictionary ? dictionary->objectOfClassForKey<NString>(kRFBKeyConnectionType) : nullptr;
    NRef<RFBServerSettings> settings = classForConnectionType(type.get(), factory);
    settings->initWithDictionary(dictionary, localDictionary, loaded);
    return settings;
}

NRef<RFBServerSettings> RFBServerSettings::settingsWithConnectionType(NString* type, NString* newName,
                                                                      NString* newAddress,
                                                                      NKeychain* keychain,
                                                                      NClassFactory* factory) {
    NRef<RFBServerSettings> settings = classForConnectionType(type, factory);
    settings->initWithConnectionType(type, newName, newAddress);
    settings->setKeychain(keychain);
    return settings;
}

NRef<RFBServerSettings> RFBServerSettings::cloudSettingsWithConnectionType(NString* type, NString* newName,
                                                                           NString* machineUID,
                                                                           NKeychain* keychain,
                                                                           NClassFactory* factory) {
    NRef<RFBServerSettings> settings =
        settingsWithConnectionType(type, newName, machineUID, keychain, factory);
    settings->setAgentMachineUID(machineUID);
    settings->setAgentUseAgentKind(kRFBAgentUseCloud);
    return settings;
}

NRef<RFBServerSettings> RFBServerSettings::settingsWithServerInfo(QDServerInfo* info,
                                                                  QDServerInfoConnection* connection,
                                                                  bool addTypeSuffix, NKeychain* keychain,
                                                                  NClassFactory* factory) {
    if (!info) return nullptr;
    NRef<NString> infoName = info->name();
    NRef<NMutableString> title = infoName ? infoName->mutableCopyString() : NMutableString::string();
    NRef<NString> host = info->host();
    NRef<NString> cloudUID = info->cloudMachineUID();
    NRef<RFBServerSettings> settings;
    if (!connection) {
        settings =
            settingsWithConnectionType(kQDConnectionTypeUnknown, title.get(), host.get(), keychain, factory);
    } else {
        NRef<NString> type = connection->connectionType();
        if (nisEqualObjects(type.get(), kQDConnectionTypeVNC) ||
            nisEqualObjects(type.get(), kQDConnectionTypeRDP)) {
            if (addTypeSuffix)
                title->appendString(type->isEqual(kQDConnectionTypeVNC) ? kSuffixVNC : kSuffixRDP);
            settings = settingsWithConnectionType(type.get(), title.get(), host.get(), keychain, factory);
        } else if (nisEqualObjects(type.get(), kQDConnectionTypeQDP)) {
            if (addTypeSuffix) title->appendString(kSuffixQDP);
            if (cloudUID) {
                settings = cloudSettingsWithConnectionType(type.get(), title.get(), cloudUID.get(), keychain,
                                                           factory);
            } else {
                settings = settingsWithConnectionType(type.get(), title.get(), host.get(), keychain, factory);
                (void)settings->setObjectForKey(connection->tcp() ? kRFBQDPProtocolTCP : kRFBQDPProtocolUDP,
                                                kRFBKeyQDPProtocol);  // always 0
            }
        } else if (nisEqualObjects(type.get(), kQDConnectionTypeSSH)) {
            settings = settingsWithConnectionType(type.get(), title.get(), host.get(), keychain, factory);
        } else {
            return nullptr;
        }
        settings->setPort(connection->port());
    }
    if (cloudUID) settings->setAgentUseAgentKind(kRFBAgentUseCloud);
    settings->setScannedServerInfo(info);
    settings->setScannedServerInfoConnection(connection);
    return settings;
}

bool RFBServerSettings::hasKnownConnectionType(RFBServerSettings* settings) {
    return knownConnectionType(settings) != nullptr;
}

NRef<NString> RFBServerSettings::knownConnectionType(RFBServerSettings* settings) {
    if (!settings) return nullptr;
    NRef<NString> type = settings->dictString(kRFBKeyConnectionType);
    const bool known = nisEqualObjects(type.get(), kQDConnectionTypeVNC) ||
                       nisEqualObjects(type.get(), kQDConnectionTypeRDP) ||
                       nisEqualObjects(type.get(), kQDConnectionTypeQDP);
    return known ? type : nullptr;
}

#undef kSuffixVNC
#undef kSuffixRDP
#undef kSuffixQDP
