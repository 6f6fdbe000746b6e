#include "settings/QDServerInfo.h"

#include "foundation/containers/NNumber.h"
#include "foundation/core/NRange.h"

namespace {

// Sort ranks: each type's block, its standard port first.
constexpr int64_t kRankVNC = 0;
constexpr int64_t kRankRDP = 100;
constexpr int64_t kRankSSH = 200;
constexpr int64_t kRankOtherPort = 1;

// The low byte of the "chat" capability.
constexpr int64_t kChatCapabilityMask = 0xFF;

bool sameText(NString* a, NString* b) {
    return nisEqualObjectsOrBothNull(a, b);
}

template <class T>
NRef<T> valueOfClass(NDictionary* dictionary, const char* key) {
    if (!dictionary) return nullptr;
    return dictionary->objectOfClassForKey<T>(NString::constantStringNoRetain(key));
}

// "windows", "macOS" or "linux" for the first of "Windows", "Mac OS X", "Linux" the text contains.
NRef<NString> osWordOfCloudText(NString* text) {
    if (!text) return nullptr;
    if (text->rangeOfString(NSTR("Windows")).location != NNotFound) return NRef<NString>(NSTR("windows"));
    if (text->rangeOfString(NSTR("Mac OS X")).location != NNotFound) return NRef<NString>(NSTR("macOS"));
    if (text->rangeOfString(NSTR("Linux")).location != NNotFound) return NRef<NString>(NSTR("linux"));
    return nullptr;
}

}  // namespace

// ---- QDServerInfoConnection ----

QDServerInfoConnection::QDServerInfoConnection(NString* type, int64_t port, int32_t rfbVersionMajor,
                                               int32_t rfbVersionMinor)
    : connectionType_(type ? type->copyString().detach() : nullptr),
      port_(port),
      rfbVersionMajor_(rfbVersionMajor),
      rfbVersionMinor_(rfbVersionMinor) {}

QDServerInfoConnection::~QDServerInfoConnection() {
    if (attachedObject_) attachedObject_->release();
    if (storedServerUid_) storedServerUid_->release();
    if (connectionType_) connectionType_->release();
}

NRef<QDServerInfoConnection> QDServerInfoConnection::initWithType(NString* type, int64_t port,
                                                                  int32_t rfbVersionMajor,
                                                                  int32_t rfbVersionMinor) {
    return nnew<QDServerInfoConnection>(type, port, rfbVersionMajor, rfbVersionMinor);
}

void* QDServerInfoConnection::cast(const char* token) {
    N_CAST_AS(QDServerInfoConnection)
    return NObject::cast(token);
}

NRef<NString> QDServerInfoConnection::description() {
    const char* type = connectionType_ ? connectionType_->UTF8String() : nullptr;
    return NString::stringWithCFormat("<QDServerInfoConnection {%p}: %s>", static_cast<void*>(this),
                                      type ? type : "NULL");
}

bool QDServerInfoConnection::isEqual(MObject* other) {
    QDServerInfoConnection* connection = ncast<QDServerInfoConnection>(other);
    return connection && sameText(connectionType_, connection->connectionType_) && port_ == connection->port_;
}

uint64_t QDServerInfoConnection::hash() {
    return (connectionType_ ? connectionType_->hash() : 0) ^ static_cast<uint64_t>(port_);
}

void QDServerInfoConnection::setStoredServerUid(NString* uid) {
    if (uid) uid->retain();
    if (storedServerUid_) storedServerUid_->release();
    storedServerUid_ = uid;
}

void QDServerInfoConnection::setAttachedObject(NObject* object) {
    if (object) object->retain();
    if (attachedObject_) attachedObject_->release();
    attachedObject_ = object;
}

int64_t QDServerInfoConnection::sortRank() const {
    struct Block {
        NString* type;
        int64_t rank;
        int64_t standardPort;
    };
    const Block blocks[] = {
        {kQDConnectionTypeVNC, kRankVNC, kQDStandardPortVNC},
        {kQDConnectionTypeRDP, kRankRDP, kQDStandardPortRDP},
        {kQDConnectionTypeSSH, kRankSSH, kQDStandardPortSSH},
    };
    for (const Block& block : blocks) {
        if (sameText(connectionType_, block.type))
            return block.rank + (port_ == block.standardPort ? 0 : kRankOtherPort);
    }
    return 0;
}

int64_t QDServerInfoConnection::compareServerInfoConnections(NObject* a, NObject* b, void*) {
    QDServerInfoConnection* first = ncast<QDServerInfoConnection>(a);
    QDServerInfoConnection* second = ncast<QDServerInfoConnection>(b);
    return (first ? first->sortRank() : 0) - (second ? second->sortRank() : 0);
}

// ---- QDServerInfo ----

QDServerInfo::QDServerInfo(NString* name, NString* host) : connections_(NMutableArray::array().detach()) {
    setName(name);
    assign(&host_, host);
}

void QDServerInfo::setName(NString* name) {
    assign(&name_, name);
}

QDServerInfo::~QDServerInfo() {
    NObject* fields[] = {name_,      host_, connections_, addresses_, groups_,   info_,
                         serverUid_, os_,   osName_,      osVersion_, osEdition_};
    for (NObject* field : fields)
        if (field) field->release();
}

NRef<QDServerInfo> QDServerInfo::initWithName(NString* name, NString* host) {
    return nnew<QDServerInfo>(name, host);
}

void* QDServerInfo::cast(const char* token) {
    N_CAST_AS(QDServerInfo)
    return NObject::cast(token);
}

bool QDServerInfo::isEqual(MObject* other) {
    QDServerInfo* record = ncast<QDServerInfo>(other);
    if (!record) return false;
    if (record == this) return true;
    return nisEqualObjectsOrBothNull(cloudMachineUID().get(), record->cloudMachineUID().get()) &&
           nisEqualObjectsOrBothNull(connections_, record->connections_) && sameText(name_, record->name_) &&
           sameText(host_, record->host_) && nisEqualObjectsOrBothNull(addresses_, record->addresses_) &&
           sessionCount_ == record->sessionCount_;
}

uint64_t QDServerInfo::hash() {
    return (host_ ? host_->hash() : 0) ^ (name_ ? name_->hash() : 0);
}

NRef<NObject> QDServerInfo::copy() {
    return NRef<NObject>(this);
}

NRef<NString> QDServerInfo::description() {
    NRef<NMutableString> text = NMutableString::stringWithString(NSTR("<QDServerInfo: "));
    text->appendFormat(NSTR("name %N "), name_);
    if (host_) text->appendFormat(NSTR("host %N "), host_);
    if (os_) text->appendFormat(NSTR("os %N "), os_);
    if (addresses_) {
        NRef<NString> addresses = addresses_->description();
        text->appendFormat(NSTR(" addr %N "), addresses.get());
    }
    if (serverUid_) text->appendFormat(NSTR("serveruid: %N"), serverUid_);
    text->appendString(NSTR(" "));
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        QDServerInfoConnection* connection =
            ncast<QDServerInfoConnection>(connections_->objectAtIndexNoRetain(i));
        if (!connection) continue;
        NRef<NString> type = connection->connectionType();
        text->appendFormat(NSTR("%N on %lld\n"), type.get(), static_cast<long long>(connection->port()));
    }
    text->appendString(NSTR(":>>>"));
    return text;
}

NRef<QDServerInfoConnection> QDServerInfo::appendSorted(NRef<QDServerInfoConnection> connection) {
    connections_->addObject(connection.get());
    connections_->sortUsingFunction(&QDServerInfoConnection::compareServerInfoConnections);
    return connection;
}

NRef<QDServerInfoConnection> QDServerInfo::addConnection(NString* type, int64_t port) {
    return appendSorted(QDServerInfoConnection::initWithType(type, port));
}

NRef<QDServerInfoConnection> QDServerInfo::addVNCConnection(int64_t port, int32_t rfbVersionMajor,
                                                            int32_t rfbVersionMinor) {
    return appendSorted(
        QDServerInfoConnection::initWithType(kQDConnectionTypeVNC, port, rfbVersionMajor, rfbVersionMinor));
}

NRef<QDServerInfoConnection> QDServerInfo::addQDPConnection(int64_t port, bool tcp) {
    NRef<QDServerInfoConnection> connection =
        QDServerInfoConnection::initWithType(kQDConnectionTypeQDP, port);
    connection->setTCP(tcp);
    return appendSorted(connection);
}

uint64_t QDServerInfo::indexOfConnectionWithType(NString* type) {
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        QDServerInfoConnection* connection =
            ncast<QDServerInfoConnection>(connections_->objectAtIndexNoRetain(i));
        if (connection && sameText(connection->connectionType().get(), type)) return i;
    }
    return NNotFound;
}

uint64_t QDServerInfo::indexOfConnectionWithTypeAndPort(NString* type, int64_t port) {
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        QDServerInfoConnection* connection =
            ncast<QDServerInfoConnection>(connections_->objectAtIndexNoRetain(i));
        if (connection && sameText(connection->connectionType().get(), type) && connection->port() == port)
            return i;
    }
    return NNotFound;
}

NRef<NMutableArray> QDServerInfo::remoteControlConnections() {
    NRef<NMutableArray> result = NMutableArray::array();
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        QDServerInfoConnection* connection =
            ncast<QDServerInfoConnection>(connections_->objectAtIndexNoRetain(i));
        if (!connection) continue;
        NRef<NString> type = connection->connectionType();
        if (sameText(type.get(), kQDConnectionTypeVNC) || sameText(type.get(), kQDConnectionTypeRDP) ||
            sameText(type.get(), kQDConnectionTypeQDP))
            result->addObject(connection);
    }
    return result;
}

NRef<NString> QDServerInfo::cloudMachineUID() {
    if (!host_ || !host_->hasSuffix(kQDCloudDomainSuffix)) return nullptr;
    return host_->substringToIndex(host_->length() - kQDCloudDomainSuffix->length());
}

void QDServerInfo::setChatFromInfo(NDictionary* capabilities) {
    NRef<NNumber> chat = valueOfClass<NNumber>(capabilities, "chat");
    chatAvailable_ = chat && (chat->longLongValue() & kChatCapabilityMask) != 0;
}

void QDServerInfo::setSystemFlagsFromInfo(NDictionary* permissions) {
    allowsSystemReporting_ = permissions && permissions->boolForKey(NSTR("allow_system_reporting"));
    allowsSystemActions_ = permissions && permissions->boolForKey(NSTR("allow_system_actions"));
}

bool QDServerInfo::isOnline() {
    if (isCloudComputer()) return online_ || isAdvertised_;
    return isOnLocalNetwork_ || isAdvertised_ || connections_->count() > 0;
}

void QDServerInfo::addCloudServices(NArray* services) {
    if (!services) return;
    for (uint64_t i = 0; i < services->count(); ++i) {
        NDictionary* service = ncast<NDictionary>(services->objectAtIndexNoRetain(i));
        NRef<NString> name = valueOfClass<NString>(service, "name");
        if (!name) continue;
        NRef<NNumber> port = valueOfClass<NNumber>(service, "port");
        int64_t portValue = port ? port->longLongValue() : 0;
        if (name->isEqual(NSTR("vnc"))) {
            (void)addConnection(kQDConnectionTypeVNC, portValue);  // the list keeps it
        } else if (name->isEqual(NSTR("rdp"))) {
            (void)addConnection(kQDConnectionTypeRDP, portValue);  // the list keeps it
        } else if (name->isEqual(NSTR("ssh"))) {
            (void)addConnection(kQDConnectionTypeSSH, portValue);  // the list keeps it
        } else if (name->isEqual(NSTR("qdp")) || name->isEqual(NSTR("qdp_ft"))) {
            if (indexOfConnectionWithTypeAndPort(kQDConnectionTypeQDP, 0) == NNotFound)
                (void)addQDPConnection(0, true);  // the list keeps it
            if (name->isEqual(NSTR("qdp")))
                hasQDPService_ = true;
            else
                hasQDPFileTransferService_ = true;
        }
    }
}

NRef<QDServerInfo> QDServerInfo::serverInfoWithCloudMachine(NDictionary* machine) {
    if (!machine) return nullptr;
    NRef<NString> name = valueOfClass<NString>(machine, "name");
    NRef<NString> machineUID = valueOfClass<NString>(machine, "machineuid");
    NRef<NString> host =
        machineUID ? NRef<NString>(machineUID->stringByAppendingString(kQDCloudDomainSuffix)) : nullptr;
    NRef<QDServerInfo> record = initWithName(name.get(), host.get());
    record->online_ = machine->boolForKey(NSTR("is_online"));
    NRef<NString> os = osWordOfCloudText(valueOfClass<NString>(machine, "os").get());
    record->setOS(os.get());
    record->setOSName(valueOfClass<NString>(machine, "os_name").get());
    record->setOSVersion(valueOfClass<NString>(machine, "os_version").get());
    record->setOSEdition(valueOfClass<NString>(machine, "os_edition").get());
    NRef<NNumber> sessions = valueOfClass<NNumber>(machine, "session_count");
    if (sessions) record->sessionCount_ = sessions->longLongValue();
    NRef<NArray> groups = valueOfClass<NArray>(machine, "groups");
    if (groups && groups->count() > 0) record->setGroups(groups.get());
    record->setInfo(valueOfClass<NDictionary>(machine, "info").get());
    record->setChatFromInfo(valueOfClass<NDictionary>(machine, "capabilities").get());
    record->setSystemFlagsFromInfo(valueOfClass<NDictionary>(machine, "permissions").get());
    record->addCloudServices(valueOfClass<NArray>(machine, "services").get());
    return record;
}

// ---- QDServerStorageNames ----

QDServerStorageNames::QDServerStorageNames(NString* first, NString* servers, NString* screenshots,
                                           NString* sshKeys, NString* deviceSettings)
    : names_{first, servers, screenshots, sshKeys, deviceSettings} {
    for (NString* name : names_)
        if (name) name->retain();
}

QDServerStorageNames::~QDServerStorageNames() {
    for (NString* name : names_)
        if (name) name->release();
}

NRef<QDServerStorageNames> QDServerStorageNames::defaultNames() {
    return nnew<QDServerStorageNames>(nullptr, NSTR("servers"), NSTR("screenshots"), NSTR("sshKeys"),
                                      NSTR("deviceSettings"));
}

void* QDServerStorageNames::cast(const char* token) {
    N_CAST_AS(QDServerStorageNames)
    return NObject::cast(token);
}

void QDServerStorageNames::setCloudUserID(NString* uid) {
    if (uid == names_[0]) return;
    if (uid) uid->retain();
    if (names_[0]) names_[0]->release();
    names_[0] = uid;
}

NRef<NObject> QDServerStorageNames::copy() {
    return nnew<QDServerStorageNames>(names_[0], names_[1], names_[2], names_[3], names_[4]);
}
