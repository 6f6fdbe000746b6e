#include "servers/QDCloudSettings.h"

#include "foundation/containers/NNumber.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDSettingsModelBuilder.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

bool qdcloudSettingsIsType(QDServerInfoConnection* connection, NString* type) {
    NRef<NString> own = connection ? connection->connectionType() : nullptr;
    return own && own->isEqual(type);
}

}  // namespace

void* QDCloudSettings::cast(const char* token) {
    N_CAST_AS(QDCloudSettings)
    return QDCommonSettings::cast(token);
}

NRef<QDCloudSettings> QDCloudSettings::initWithInfo(QDServerInfo* info,
                                                    MQDCloudSubsettingSource* serverList) {
    NRef<QDCloudSettings> entry = nnew<QDCloudSettings>();
    entry->serverList_ = serverList;
    entry->connections_ = info ? info->remoteControlConnections() : NMutableArray::array();
    return entry;
}

NRef<QDCloudSettings> QDCloudSettings::initWithDictionary(NDictionary* dictionary, NArray* connections,
                                                          MQDCloudSubsettingSource* serverList) {
    NRef<QDCloudSettings> entry = nnew<QDCloudSettings>();
    entry->serverList_ = serverList;
    if (dictionary) entry->replaceDictionary(NMutableDictionary::dictionaryWithDictionary(dictionary).get());
    entry->connections_ = NMutableArray::array();
    if (connections) entry->connections_->addObjectsFromArray(connections);
    return entry;
}

NRef<QDCloudSettings> QDCloudSettings::cloudSettingsWithInfo(QDServerInfo* info,
                                                             MQDCloudSubsettingSource* serverList) {
    if (!info) return nullptr;
    NRef<QDCloudSettings> entry = initWithInfo(info, serverList);
    NMutableDictionary* values = entry->dict();
    NRef<NString> machineUID = info->cloudMachineUID();
    if (machineUID) {
        values->setObjectForKey(NString::stringWithFormat(NSTR("uid%N"), machineUID.get()).get(),
                                kRFBKeyServerUid);
        values->setObjectForKey(machineUID.get(), kRFBKeyAgentMachineUID);
    }
    if (NRef<NString> name = info->name()) values->setObjectForKey(name.get(), kRFBKeyName);
    values->setObjectForKey(info, kRFBKeyScannedServerInfo);
    NRef<NArray> groups = info->groups();
    if (groups && groups->count() > 0) values->setObjectForKey(groups.get(), kRFBKeyCategories);
    if (NRef<NDictionary> details = info->info()) {
        if (NRef<NObject> notes = details->objectForKey(kRFBKeyNotes))
            values->setObjectForKey(notes.get(), kRFBKeyNotes);
        if (NRef<NNumber> store = ncast<NNumber>(details->objectForKey(kRFBKeyPrivacyStoreThumbnail)))
            values->setObjectForKey(NNumber::numberWithBool(store->boolValue()).get(),
                                    kRFBKeyPrivacyStoreThumbnail);
    } else {
        values->setObjectForKey(NNumber::numberWithBool(true).get(), kRFBKeyPrivacyStoreThumbnail);
    }
    return entry;
}

// ---- members ----

NRef<QDServerInfo> QDCloudSettings::scannedServerInfo() {
    return ncast<QDServerInfo>(objectForKey(kRFBKeyScannedServerInfo));
}

NRef<NString> QDCloudSettings::machineUID() {
    return ncast<NString>(objectForKey(kRFBKeyAgentMachineUID));
}

NRef<NString> QDCloudSettings::serverUid() {
    return ncast<NString>(objectForKey(kRFBKeyServerUid));
}

NRef<NString> QDCloudSettings::name() {
    return ncast<NString>(objectForKey(kRFBKeyName));
}

NRef<NArray> QDCloudSettings::categories() {
    return ncast<NArray>(objectForKey(kRFBKeyCategories));
}

// ---- subsettings ----

NRef<NString> QDCloudSettings::subsettingTitle(QDServerInfoConnection* connection) {
    struct Kind {
        NString* type;
        int64_t standardPort;
        NString* word;
    };
    const Kind kinds[] = {
        {kQDConnectionTypeVNC, kQDStandardPortVNC, NSTR("VNC")},
        {kQDConnectionTypeRDP, kQDStandardPortRDP, NSTR("RDP")},
        {kQDConnectionTypeSSH, kQDStandardPortSSH, NSTR("SSH")},
    };
    if (qdcloudSettingsIsType(connection, kQDConnectionTypeQDP)) return NRef<NString>(NSTR("TARN"));
    for (const Kind& kind : kinds) {
        if (!qdcloudSettingsIsType(connection, kind.type)) continue;
        if (connection->port() == kind.standardPort) return NRef<NString>(kind.word);
        return NString::stringWithFormat(NSTR("%N:%lld"), kind.word,
                                         static_cast<long long>(connection->port()));
    }
    return nullptr;
}

NRef<NString> QDCloudSettings::subsettingName(QDServerInfoConnection* connection) {
    NRef<NString> title = subsettingTitle(connection);
    return title ? kQDCloudSettingsSubsettingsPrefix->stringByAppendingString(title.get()) : nullptr;
}

NRef<RFBServerSettings> QDCloudSettings::cachedSubsetting(QDServerInfoConnection* connection) {
    NRef<NString> key = subsettingName(connection);
    return key ? ncast<RFBServerSettings>(objectForKey(key.get())) : nullptr;
}

NRef<RFBServerSettings> QDCloudSettings::subsettingForConnection(QDServerInfoConnection* connection) {
    NRef<NString> key = subsettingName(connection);
    if (!key) return nullptr;
    NRef<RFBServerSettings> subsetting = ncast<RFBServerSettings>(objectForKey(key.get()));
    if (!subsetting && serverList_) {
        subsetting = serverList_->subsettingForCloudConnection(machineUID().get(), connection);
        if (subsetting) dict()->setObjectForKey(subsetting.get(), key.get());
    }
    if (subsetting) (void)subsetting->setObjectForKey(name().get(), kRFBKeyName);  // always 0
    return subsetting;
}

void QDCloudSettings::removeSubsetting(QDServerInfoConnection* connection) {
    if (NRef<NString> key = subsettingName(connection)) dict()->removeObjectForKey(key.get());
}

void QDCloudSettings::cacheSubsetting(QDServerInfoConnection* connection, RFBServerSettings* subsetting) {
    NRef<NString> key = subsettingName(connection);
    if (key && subsetting) dict()->setObjectForKey(subsetting, key.get());
}

NRef<NMutableArray> QDCloudSettings::subsettingsForConnections() {
    NRef<NMutableArray> subsettings = NMutableArray::array();
    NFOREACH(QDServerInfoConnection, connection, connections_) {
        if (NRef<RFBServerSettings> subsetting = subsettingForConnection(connection.get()))
            subsettings->addObject(subsetting.get());
    }
    return subsettings;
}

NRef<RFBServerSettings> QDCloudSettings::connectionSettings() {
    NString* preferred[] = {kQDConnectionTypeQDP, kQDConnectionTypeVNC};
    for (NString* type : preferred) {
        NFOREACH(QDServerInfoConnection, connection, connections_) {
            if (qdcloudSettingsIsType(connection.get(), type))
                return subsettingForConnection(connection.get());
        }
    }
    return nullptr;
}

// ---- QDCommonSettings ----

NRef<NMutableDictionary> QDCloudSettings::dictionaryRepresentation() {
    NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
    auto put = [&](NString* key, NString* outKey) {
        if (NRef<NObject> value = objectForKey(key)) out->setObjectForKey(value.get(), outKey);
    };
    put(kRFBKeyServerUid, NSTR("uid"));
    put(kRFBKeyCategories, kRFBKeyCategories);
    put(kRFBKeyName, kRFBKeyName);
    put(kRFBKeyAgentMachineUID, kRFBKeyAgentMachineUID);
    put(kRFBKeyPrivacyStoreThumbnail, kRFBKeyPrivacyStoreThumbnail);
    put(kRFBKeyNotes, kRFBKeyNotes);
    return out;
}

NRef<NString> QDCloudSettings::displayAddress() {
    return machineUID();
}

NRef<NArray> QDCloudSettings::connectionTypeLabels() {
    NRef<NMutableArray> labels = NMutableArray::array();
    NRef<QDServerInfo> info = scannedServerInfo();
    if (!info) return NRef<NArray>(labels.get());
    if (info->offersQDPService()) labels->addObject(NSTR("TARN"));
    if (info->offersQDPFileTransferService()) labels->addObject(NSTR("FT"));
    NFOREACH(QDServerInfoConnection, connection, info->connections()) {
        if (!connection || qdcloudSettingsIsType(connection.get(), kQDConnectionTypeQDP)) continue;
        if (NRef<NString> title = subsettingTitle(connection.get())) labels->addObject(title.get());
    }
    return NRef<NArray>(labels.get());
}

NRef<NString> QDCloudSettings::hostOSName() {
    NRef<QDServerInfo> info = scannedServerInfo();
    NRef<NString> os = info ? info->os() : nullptr;
    if (os) {
        if (os->isEqual(NSTR("windows"))) return NRef<NString>(NSTR("windows"));
        if (os->isEqual(NSTR("macOS"))) return NRef<NString>(NSTR("macosx"));
        if (os->isEqual(NSTR("linux"))) return NRef<NString>(NSTR("linux"));
    }
    return NRef<NString>(NSTR("other"));
}

NRef<NMutableArray> QDCloudSettings::validate() {
    NRef<NMutableArray> errors = NMutableArray::array();
    NRef<NString> entryName = name();
    if (!entryName || entryName->length() == 0)
        QDSettingsModelValidateError::addError(errors.get(), this, kRFBKeyName, NSTR("errorServerName"));
    NFOREACH(RFBServerSettings, subsetting, subsettingsForConnections()) {
        if (!subsetting) continue;
        if (NRef<NMutableArray> more = subsetting->validate()) errors->addObjectsFromArray(more.get());
    }
    return errors;
}

NRef<NObject> QDCloudSettings::copy() {
    NRef<QDCloudSettings> other = initWithDictionary(dict(), connections_.get(), serverList_);
    NFOREACH(QDServerInfoConnection, connection, connections_) {
        NRef<NString> key = subsettingName(connection.get());
        NRef<RFBServerSettings> cached = key ? ncast<RFBServerSettings>(objectForKey(key.get())) : nullptr;
        if (!cached) continue;
        NRef<RFBServerSettings> own = RFBServerSettings::settingsCopy(cached.get());
        if (own)
            other->dict()->setObjectForKey(own.get(), key.get());
        else
            other->dict()->removeObjectForKey(key.get());  // never share the subsetting object
    }
    return NRef<NObject>(other.get());
}
