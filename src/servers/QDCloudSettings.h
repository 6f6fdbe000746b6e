// A computer of the signed-in cloud account as it stands in the server list beside the stored ones.
// It is made from the machine's record in the cloud machine list (QDServerInfo.h) and never written
// to a file itself; what the user chooses for one of its connections (VNC, RDP or the own protocol)
// lives in that connection's subsetting, an ordinary computer settings object that the server list
// supplies (the stored ".qdsubsettings" one, or a new one) and that is cached here from its first use.
//
// Subsetting keys: "subsettings" followed by the connection's title: "VNC" at 5900, "VNC:<port>"
// elsewhere, likewise "RDP" (3389) and "SSH" (22), and "TARN" for the own protocol at any port.
//
// Threads: no lock; made and used on the GUI thread like the list that owns it. The list (the
// subsetting source) is not retained: it outlives its entries.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "settings/QDCommonSettings.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"

// What supplies a cloud computer's subsettings: the server list.
class MQDCloudSubsettingSource : public virtual MObject {
    N_INTERFACE(MQDCloudSubsettingSource)
public:
    // The stored subsetting of the machine's connection, else new unsaved settings; null when none
    // can be made.
    virtual NRef<RFBServerSettings> subsettingForCloudConnection(NString* machineUID,
                                                                 QDServerInfoConnection* connection) = 0;

protected:
    MQDCloudSubsettingSource() = default;
    ~MQDCloudSubsettingSource() override = default;
};

// The prefix of the subsetting keys of the settings dictionary.
#define kQDCloudSettingsSubsettingsPrefix NSTR("subsettings")

class QDCloudSettings : public QDCommonSettings {
    N_OBJECT(QDCloudSettings)
public:
    QDCloudSettings() = default;
    // The entry of a cloud machine; null without a record.
    static NRef<QDCloudSettings> cloudSettingsWithInfo(QDServerInfo* info,
                                                       MQDCloudSubsettingSource* serverList);
    // An empty entry with the record's VNC, RDP and own-protocol connections.
    static NRef<QDCloudSettings> initWithInfo(QDServerInfo* info, MQDCloudSubsettingSource* serverList);
    // An entry over copies of the dictionary and the connections.
    static NRef<QDCloudSettings> initWithDictionary(NDictionary* dictionary, NArray* connections,
                                                    MQDCloudSubsettingSource* serverList);
    void* cast(const char* token) override;

    // ---- subsettings ----
    // The title of a connection's subsetting ("VNC", "RDP:3390", "TARN", ...), null for other types.
    static NRef<NString> subsettingTitle(QDServerInfoConnection* connection);
    // "subsettings" + the title, or null.
    static NRef<NString> subsettingName(QDServerInfoConnection* connection);
    // The cached subsetting, else the one the list supplies (cached from then on); its name is set to
    // the entry's. Null when the connection has no title or the list supplies none.
    NRef<RFBServerSettings> subsettingForConnection(QDServerInfoConnection* connection);
    // The cached subsetting, without asking the list; null when there is none.
    NRef<RFBServerSettings> cachedSubsetting(QDServerInfoConnection* connection);
    void removeSubsetting(QDServerInfoConnection* connection);
    // Caches the subsetting of the connection (no title: nothing).
    void cacheSubsetting(QDServerInfoConnection* connection, RFBServerSettings* subsetting);
    NRef<NMutableArray> subsettingsForConnections();
    // The subsetting of the first own-protocol connection, else of the first VNC connection, else null.
    NRef<RFBServerSettings> connectionSettings();

    // ---- QDCommonSettings ----
    NRef<NMutableDictionary> dictionaryRepresentation() override;
    // The machine uid.
    NRef<NString> displayAddress() override;
    NRef<NArray> connectionTypeLabels() override;
    NRef<NString> hostOSName() override;
    // A missing or empty name ("errorServerName"), then the errors of each subsetting.
    NRef<NMutableArray> validate() override;
    // A new entry with its own copies of the cached subsettings.
    NRef<NObject> copy() override;

    // ---- members ----
    NRef<NMutableArray> connections() const { return connections_; }
    MQDCloudSubsettingSource* serverList() const { return serverList_; }
    NRef<QDServerInfo> scannedServerInfo();
    NRef<NString> machineUID();
    NRef<NString> serverUid();
    NRef<NString> name();
    NRef<NArray> categories();

protected:
    ~QDCloudSettings() override = default;

private:
    MQDCloudSubsettingSource* serverList_ = nullptr;  // not retained
    NRef<NMutableArray> connections_;
};
