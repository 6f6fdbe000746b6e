// The record of a computer the system found rather than one the user stored: a computer of the cloud
// account (from the cloud machine list) or one on the local network. It carries the name and host,
// the operating system, the services as a list of connections kept sorted (VNC, then RDP, then SSH,
// each with its standard port first), the cloud flags and the local-network flags.
//
// The scanners make and fill records; the server list keeps them beside the stored computers; the
// settings factories turn a record and one of its connections into connection settings. Records
// hold no lock: they are filled on one thread and then only read.
//
// Also here: `QDServerStorageNames`, the folder names of the server storage.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "settings/QDConnectionTypes.h"

// The standard ports, which sort first among the connections of their type.
constexpr int64_t kQDStandardPortVNC = 5900;
constexpr int64_t kQDStandardPortRDP = 3389;
constexpr int64_t kQDStandardPortSSH = 22;

// One service of a computer: a connection type and a port.
class QDServerInfoConnection : public NObject {
    N_OBJECT(QDServerInfoConnection)
public:
    // Type, port and the RFB version a probe read (0 otherwise); no stored uid; tcp set.
    QDServerInfoConnection(NString* type, int64_t port, int32_t rfbVersionMajor = 0,
                           int32_t rfbVersionMinor = 0);
    static NRef<QDServerInfoConnection> initWithType(NString* type, int64_t port, int32_t rfbVersionMajor = 0,
                                                     int32_t rfbVersionMinor = 0);
    void* cast(const char* token) override;
    // "<QDServerInfoConnection {%p}: %s>" with the type ("NULL" without one).
    NRef<NString> description() override;
    // Another connection of the same type and port.
    bool isEqual(MObject* other) override;
    uint64_t hash() override;

    NRef<NString> connectionType() const { return NRef<NString>(connectionType_); }
    int64_t port() const { return port_; }
    int32_t rfbVersionMajor() const { return rfbVersionMajor_; }
    int32_t rfbVersionMinor() const { return rfbVersionMinor_; }
    // The serverUid of the stored computer this service belongs to (the server list matches them).
    NRef<NString> storedServerUid() const { return NRef<NString>(storedServerUid_); }
    void setStoredServerUid(NString* uid);
    NRef<NString> matchedStoredUID() const { return storedServerUid(); }
    // False only for the own protocol over the reliable UDP transport.
    bool tcp() const { return tcp_; }
    void setTCP(bool flag) { tcp_ = flag; }
    // An object the creator attaches to the record (kept retained, may be null).
    NRef<NObject> attachedObject() const { return NRef<NObject>(attachedObject_); }
    void setAttachedObject(NObject* object);

    // The place of the connection in a computer's list: VNC 0 on its standard port, else 1; RDP 100
    // or 101; SSH 200 or 201; other types 0.
    int64_t sortRank() const;
    // The list's order: rank of a minus rank of b.
    static int64_t compareServerInfoConnections(NObject* a, NObject* b, void* context);

protected:
    ~QDServerInfoConnection() override;

private:
    NString* connectionType_;  // retained, may be null
    int64_t port_;
    int32_t rfbVersionMajor_;
    int32_t rfbVersionMinor_;
    NString* storedServerUid_ = nullptr;  // retained
    NObject* attachedObject_ = nullptr;   // retained
    bool tcp_ = true;
};

class QDServerInfo : public NObject {
    N_OBJECT(QDServerInfo)
public:
    // Empty connection list, every flag false, session count -1.
    QDServerInfo(NString* name, NString* host);
    static NRef<QDServerInfo> initWithName(NString* name, NString* host);
    void* cast(const char* token) override;
    // Equal cloud uid, connections, name, host and addresses (two nulls are equal) and session count.
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    // The record itself: records are shared, not copied.
    NRef<NObject> copy() override;
    NRef<NString> description() override;

    // ---- connections ----
    // Each appends a connection and sorts the list again.
    NRef<QDServerInfoConnection> addConnection(NString* type, int64_t port);
    NRef<QDServerInfoConnection> addVNCConnection(int64_t port, int32_t rfbVersionMajor,
                                                  int32_t rfbVersionMinor);
    NRef<QDServerInfoConnection> addQDPConnection(int64_t port, bool tcp);
    // The record's own list, retained.
    NRef<NMutableArray> connections() const { return NRef<NMutableArray>(connections_); }
    // The index of the first connection of the type (and port), or NNotFound.
    uint64_t indexOfConnectionWithType(NString* type);
    uint64_t indexOfConnectionWithTypeAndPort(NString* type, int64_t port);
    // A new array of the VNC, RDP and QDP connections, in list order.
    NRef<NMutableArray> remoteControlConnections();
    NRef<NMutableArray> connectionTypes() { return remoteControlConnections(); }

    // ---- identity ----
    NRef<NString> name() const { return NRef<NString>(name_); }
    void setName(NString* name);
    NRef<NString> host() const { return NRef<NString>(host_); }
    // The host without the cloud domain suffix when it ends with it; otherwise null. A record with a
    // cloud machine uid is a cloud computer.
    NRef<NString> cloudMachineUID();
    bool isCloudComputer() { return cloudMachineUID() != nullptr; }

    // ---- flags ----
    // chat is available when the capabilities' number under "chat" is non-zero in its low byte.
    void setChatFromInfo(NDictionary* capabilities);
    // From "allow_system_reporting" and "allow_system_actions"; both false without a dictionary.
    void setSystemFlagsFromInfo(NDictionary* permissions);
    bool isChatAvailable() const { return chatAvailable_; }
    bool allowsSystemReporting() const { return allowsSystemReporting_; }
    bool allowsSystemActions() const { return allowsSystemActions_; }
    void setOnline(bool flag) { online_ = flag; }
    void setOnLocalNetwork(bool flag) { isOnLocalNetwork_ = flag; }
    void setIsNearby(bool flag) { setOnLocalNetwork(flag); }
    bool isOnLocalNetwork() const { return isOnLocalNetwork_; }
    // A cloud computer: online or advertised; any other: on the local network, advertised, or with a
    // connection.
    bool isOnline();
    bool isAdvertised() const { return isAdvertised_; }
    void setAdvertised(bool flag) { isAdvertised_ = flag; }
    bool hasQDPService() const { return hasQDPService_; }
    void setHasQDPService(bool flag) { hasQDPService_ = flag; }
    bool offersQDPService() const { return hasQDPService_; }
    bool hasQDPFileTransferService() const { return hasQDPFileTransferService_; }
    void setHasQDPFileTransferService(bool flag) { hasQDPFileTransferService_ = flag; }
    bool offersQDPFileTransferService() const { return hasQDPFileTransferService_; }

    // ---- further fields (null when unknown) ----
    NRef<NObject> addresses() const { return NRef<NObject>(addresses_); }
    void setAddresses(NObject* addresses) { assign(&addresses_, addresses); }
    NRef<NArray> groups() const { return NRef<NArray>(groups_); }
    void setGroups(NArray* groups) { assign(&groups_, groups); }
    NRef<NDictionary> info() const { return NRef<NDictionary>(info_); }
    void setInfo(NDictionary* info) { assign(&info_, info); }
    NRef<NString> serverUid() const { return NRef<NString>(serverUid_); }
    void setServerUid(NString* uid) { assign(&serverUid_, uid); }
    // "windows", "macOS", "linux" from the cloud list; the advertised text from the local network.
    NRef<NString> os() const { return NRef<NString>(os_); }
    void setOS(NString* os) { assign(&os_, os); }
    NRef<NString> osName() const { return NRef<NString>(osName_); }
    void setOSName(NString* text) { assign(&osName_, text); }
    NRef<NString> osVersion() const { return NRef<NString>(osVersion_); }
    void setOSVersion(NString* text) { assign(&osVersion_, text); }
    NRef<NString> osEdition() const { return NRef<NString>(osEdition_); }
    void setOSEdition(NString* text) { assign(&osEdition_, text); }
    int64_t sessionCount() const { return sessionCount_; }
    void setSessionCount(int64_t count) { sessionCount_ = count; }

    // ---- the cloud machine list ----
    // A record from one machine dictionary of the cloud list ("name", "machineuid", "is_online",
    // "os", "os_name", "os_version", "os_edition", "session_count", "groups", "info",
    // "capabilities", "permissions", "services"); values of the wrong type read as absent. Null
    // without a dictionary.
    static NRef<QDServerInfo> serverInfoWithCloudMachine(NDictionary* machine);

protected:
    ~QDServerInfo() override;

private:
    template <class T>
    static void assign(T** field, T* value) {
        if (value) value->retain();
        T* old = *field;
        *field = value;
        if (old) old->release();
    }
    NRef<QDServerInfoConnection> appendSorted(NRef<QDServerInfoConnection> connection);
    void addCloudServices(NArray* services);

    NString* name_ = nullptr;
    NString* host_ = nullptr;
    NMutableArray* connections_ = nullptr;  // never null
    bool isAdvertised_ = false;
    NObject* addresses_ = nullptr;
    NArray* groups_ = nullptr;
    NDictionary* info_ = nullptr;
    bool online_ = false;
    bool hasQDPService_ = false;
    bool hasQDPFileTransferService_ = false;
    bool chatAvailable_ = false;
    bool allowsSystemReporting_ = false;
    bool allowsSystemActions_ = false;
    bool isOnLocalNetwork_ = false;
    NString* serverUid_ = nullptr;
    NString* os_ = nullptr;
    NString* osName_ = nullptr;
    NString* osVersion_ = nullptr;
    NString* osEdition_ = nullptr;
    int64_t sessionCount_ = -1;
};

// The folder names of the server storage that the application hands to the server list.
class QDServerStorageNames : public NObject {
    N_OBJECT(QDServerStorageNames)
public:
    QDServerStorageNames(NString* first, NString* servers, NString* screenshots, NString* sshKeys,
                         NString* deviceSettings);
    // The names the application uses: none, "servers", "screenshots", "sshKeys", "deviceSettings".
    static NRef<QDServerStorageNames> defaultNames();
    void* cast(const char* token) override;
    // A new record with the same five names.
    NRef<NObject> copy() override;

    NRef<NString> firstName() const { return NRef<NString>(names_[0]); }
    NRef<NString> serversFolder() const { return NRef<NString>(names_[1]); }
    NRef<NString> screenshotsFolder() const { return NRef<NString>(names_[2]); }
    NRef<NString> sshKeysFolder() const { return NRef<NString>(names_[3]); }
    NRef<NString> deviceSettingsFolder() const { return NRef<NString>(names_[4]); }
    // The first name is the signed-in cloud account's user id (null without an account, also when
    // the first name is empty, as the program names its storage before any sign-in); signing in and
    // out changes it.
    NRef<NString> cloudUserID() const {
        return names_[0] && names_[0]->length() > 0 ? firstName() : NRef<NString>();
    }
    void setCloudUserID(NString* uid);
    NRef<NString> serversFolderName() const { return serversFolder(); }
    NRef<NString> screenshotsFolderName() const { return screenshotsFolder(); }
    NRef<NString> sshKeysFolderName() const { return sshKeysFolder(); }
    NRef<NString> deviceSettingsFolderName() const { return deviceSettingsFolder(); }

protected:
    ~QDServerStorageNames() override;

private:
    static constexpr int kNameCount = 5;
    NString* names_[kNameCount];  // each retained, may be null
};
