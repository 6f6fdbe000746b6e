// The factories of computer settings: the class is chosen by the connection type.
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"

namespace {

// The name suffixes of discovered computers opened by connection type.
#define kSuffixVNC NSTR(" (VNC)")
#define kSuffixRDP NSTR(" (RDP)")
#define kSuffixQDP NSTR(" (TARN)")

// What fresh instances of the protocol classes answered to handlesConnectionType, by the class's
// factory function (one class for the life of the process) and the type's text: a class that does not
// handle a type is not made again only to be asked once more. Types come from files, so only short
// ones are kept, and only so many.
class ConnectionTypeAnswers {
public:
    static constexpr size_t kMaxAnswers = 64;
    static constexpr uint64_t kMaxTypeLength = 64;

    // For each of the functions: 1 (handles the type) or 0 (does not) when known, -1 otherwise.
    void find(const NClassFactoryFunction* functions, int count, NString* type, int* known) {
        for (int i = 0; i < count; ++i) known[i] = -1;
        std::lock_guard<std::mutex> guard(lock_);
        for (const Answer& answer : answers_) {
            if (!sameType(answer, type)) continue;
            for (int i = 0; i < count; ++i)
                if (functions[i] && functions[i] == answer.function) known[i] = answer.handles ? 1 : 0;
        }
    }
    void remember(NClassFactoryFunction function, NString* type, bool handles) {
        if (type && type->length() > kMaxTypeLength) return;
        std::lock_guard<std::mutex> guard(lock_);
        if (answers_.size() >= kMaxAnswers) return;
        for (const Answer& answer : answers_)
            if (answer.function == function && sameType(answer, type)) return;
        Answer answer{function, type != nullptr, std::u16string(), handles};
        if (type) answer.type.assign(type->characters(), type->length());
        answers_.push_back(std::move(answer));
    }

private:
    struct Answer {
        NClassFactoryFunction function;
        bool hasType;
        std::u16string type;
        bool handles;
    };
    static bool sameType(const Answer& answer, NString* type) {
        if (!type) return !answer.hasType;
        return answer.hasType && answer.type.size() == type->length() &&
               std::memcmp(answer.type.data(), type->characters(), answer.type.size() * sizeof(char16_t)) ==
                   0;
    }

    std::mutex lock_;
    std::vector<Answer> answers_;
};

ConnectionTypeAnswers& connectionTypeAnswers() {
    static ConnectionTypeAnswers answers;
    return answers;
}

}  // namespace

NRef<RFBServerSettings> RFBServerSettings::classForConnectionType(NString* type, NClassFactory* factory) {
    NRef<NClassFactory> shared;
    if (!factory) {
        shared = NClassFactory::shared();
        factory = shared.get();
    }
    int32_t count = factory ? factory->implementationCount(RFBServerSettings::kClass) : 0;
    // A class of the table is asked once per type; a module's class (no function) every time, and so
    // is every class of an unusually long chain.
    constexpr int32_t kKnownChain = 16;
    NClassFactoryFunction functions[kKnownChain] = {};
    int known[kKnownChain] = {};
    const bool remembers = count <= kKnownChain;
    ConnectionTypeAnswers& answers = connectionTypeAnswers();
    if (remembers) {
        for (int32_t i = 0; i < count; ++i)
            functions[i] = factory->factoryFunction(RFBServerSettings::kClass, i);
        answers.find(functions, count, type, known);
    }
    for (int32_t i = 0; i < count; ++i) {
        const NClassFactoryFunction function = remembers ? functions[i] : nullptr;
        if (function && known[i] == 0) continue;
        NRef<NObject> object = factory->createObject(RFBServerSettings::kClass, i);
        NRef<RFBServerSettings> candidate(ncast<RFBServerSettings>(object.get()));
        const bool handles = candidate && candidate->handlesConnectionType(type);
        if (function && candidate) answers.remember(function, type, handles);
        if (handles) return candidate;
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
