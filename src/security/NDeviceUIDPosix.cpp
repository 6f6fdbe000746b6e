#include "security/NDeviceUIDPosix.h"

#include "foundation/NClassFactory.h"
#include "foundation/NRCParser.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NGUID.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/text/NString.h"
#include "platform/device/NDeviceFacts.h"
#include "platform/device/NWinSecurity.h"
#include "security/NDeviceInfoPosix.h"
#include "security/NMD5.h"

namespace {

constexpr char kNDeviceUIDPosixTag[] = "UID";
constexpr char kStoreTag[] = "UIDGlobal";
constexpr uint64_t kMaxUIDLength = 128;
constexpr uint32_t kOwnerOnly = 0700;  // the key's folder; its values file gets 0600
constexpr char kPrivilege[] = "SeTakeOwnershipPrivilege";
constexpr char kLegacyVendor[] = "Vostrel";

NRef<NString> joined(NString* path, const char* name) {
    return NString::stringWithFormat(NSTR("%N\\%s"), path, name);
}

}  // namespace

// ---- NDeviceUIDPosix ----

NDeviceUIDPosix::NDeviceUIDPosix(NDeviceInfoPosix* info, NFileManagerRegistry* registry)
    : registry_(registry) {
    NRef<NDeviceInfoPosix> source(info);
    if (!source) source = NRef<NDeviceInfoPosix>(ncast<NDeviceInfoPosix>(NDeviceInfo::sharedInfo().get()));
    if (!registry_)
        registry_ = source ? NRef<NFileManagerRegistry>(source->registry()) : NFileManagerRegistry::create();
    NLockGuard hold(lock_);
    collectHardwareInfo(source.get());
}

void* NDeviceUIDPosix::cast(const char* token) {
    N_CAST_AS(NDeviceUIDPosix)
    return NDeviceUID::cast(token);
}

void NDeviceUIDPosix::collectHardwareInfo(NDeviceInfoPosix* info) {
    if (!info) return;
    facts_ = NRef<NDeviceFacts>(info->facts());
    if (!biosSerial_) biosSerial_ = info->biosSerial();
    if (!boardSerial_) boardSerial_ = info->baseBoardSerial();
    if (!diskSerial_) diskSerial_ = info->systemDiskSerial();
    if (!volumeSerial_) volumeSerial_ = info->firstVolumeSerial();
    if (!macAddress_) macAddress_ = info->primaryMacAddress();
    biosUnreadable_ = !biosSerial_ && info->biosSerialUnreadable();
    boardUnreadable_ = !boardSerial_ && info->baseBoardSerialUnreadable();
}

bool NDeviceUIDPosix::isUsableUID(NString* text) {
    if (!text || text->length() == 0 || text->length() > kMaxUIDLength) return false;
    for (uint64_t i = 0; i < text->length(); ++i)
        if (text->characterAtIndex(i) <= 0x20 || text->characterAtIndex(i) >= 0x7F) return false;
    return true;
}

NRef<NString> NDeviceUIDPosix::readSerial(NString* path) {
    NRef<NObject> value = registry_ ? registry_->contentsAtPath(path) : nullptr;
    NString* text = ncast<NString>(value.get());
    return text ? NRef<NString>(text) : nullptr;
}

NRef<NString> NDeviceUIDPosix::readString(NString* path) {
    NRef<NObject> value = registry_ ? registry_->contentsAtPath(path) : nullptr;
    NString* text = ncast<NString>(value.get());
    if (!text) return nullptr;
    // An empty value reads as empty, so that it is made anew; a damaged one reads as absent.
    if (text->length() == 0) return NString::constantString("");
    if (!isUsableUID(text)) {
        nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "ignoring damaged value at [%N].", path);
        return nullptr;
    }
    return NRef<NString>(text);
}

void NDeviceUIDPosix::load() {
    NResult status = loadUIDs();
    if (status.code() < 0) {
        NResult legacy = loadLegacyUIDs();
        if (legacy == NResultOK) saveUIDs();
    }
    ensureUIDs();
}

NRef<NString> NDeviceUIDPosix::hardwareUID() {
    NLockGuard hold(lock_);
    if (!hardwareUID_) load();
    return hardwareUID_;
}

NRef<NString> NDeviceUIDPosix::softwareUID() {
    NLockGuard hold(lock_);
    if (!softwareUID_) load();
    return softwareUID_;
}

void NDeviceUIDPosix::regenerateSoftwareUID() {
    NLockGuard hold(lock_);
    // Loaded first, so that the store never loses its hardware UID to an absent one.
    if (!hardwareUID_ || !softwareUID_) load();
    nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "regenerating sw uid.");
    softwareUID_ = generateSoftwareUID();
    saveUIDs();
}

void NDeviceUIDPosix::ensureUIDs() {
    NLockGuard hold(lock_);
    bool hardwareMissing = !hardwareUID_ || hardwareUID_->length() == 0;
    bool softwareMissing = !softwareUID_ || softwareUID_->length() == 0;
    if (!hardwareMissing && !softwareMissing) return;
    if (hardwareMissing) hardwareUID_ = generateHardwareUID();
    if (softwareMissing) softwareUID_ = generateSoftwareUID();
    saveUIDs();
}

NResult NDeviceUIDPosix::loadUIDs() {
    return NResultFail;
}

void NDeviceUIDPosix::saveUIDs() {}

NRef<NString> NDeviceUIDPosix::generateHardwareUID() {
    nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "generating hardware UID.");
    NRef<NMutableString> text = NMutableString::string();
    if (macAddress_) text->appendString(macAddress_.get());
    text->appendUTF8String(":");
    if (biosSerial_) text->appendString(biosSerial_.get());
    text->appendUTF8String(":");
    if (diskSerial_) text->appendString(diskSerial_.get());
    std::string bytes = text->stdString(NStringEncodingUTF8);
    uint8_t digest[16];
    NMD5::digest(bytes.data(), bytes.size(), digest);
    NRef<NMutableString> uid = NMutableString::string();
    for (uint8_t byte : digest) uid->appendCFormat("%02X", byte);
    return NRef<NString>(uid);
}

NRef<NString> NDeviceUIDPosix::generateSoftwareUID() {
    nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "generating software UID.");
    return NGUID::createRandom()->UUIDString();
}

// ---- the earlier builds' values ----

void NDeviceUIDPosix::loadLegacyHardwareUID(NString* machine, NString* user) {
    NRef<NString> found = readString(joined(machine, "DeviceUID").get());
    if (!found) {
        hardwareUID_ = readString(NSTR("HKEY_CURRENT_USER\\SOFTWARE\\Vostrel LTD\\DeviceUID"));
        if (!hardwareUID_) {
            hardwareUID_ = readString(joined(user, "DeviceUID").get());
            if (hardwareUID_) nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "found legacy local uid.");
        }
        return;
    }
    hardwareUID_ = found;
    NRef<NString> board = readSerial(joined(machine, "MotherboardSN").get());
    NRef<NString> bios = readSerial(joined(machine, "BIOSSN").get());
    if (board && bios && biosSerial_ && boardSerial_) {
        if (!board->isEqual(boardSerial_.get())) {
            nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug,
                 "motherboard serial number changed [%N] -> [%N].", board.get(), boardSerial_.get());
            hardwareUID_ = nullptr;
        }
        if (!bios->isEqual(biosSerial_.get())) {
            nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "BIOS serial number changed [%N] -> [%N].",
                 bios.get(), biosSerial_.get());
            hardwareUID_ = nullptr;
        }
    }
    if (hardwareUID_) nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "found legacy uid.");
}

void NDeviceUIDPosix::loadLegacySoftwareUID(NString* machine, NString* user, NString* vendor) {
    if (NRef<NString> software = readString(joined(machine, "DeviceUIDSW").get())) {
        nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "found legacy sw uid.");
        softwareUID_ = software;
        return;
    }
    NRef<NString> userKey(user);
    if (machineWide_) {
        NRef<NString> logged = loggedUserRegistryPath();
        userKey =
            logged ? NString::stringWithFormat(NSTR("%N\\Software\\%N"), logged.get(), vendor) : nullptr;
        if (!userKey)
            nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "failed to get logged user registry path.");
    }
    if (!userKey) return;
    softwareUID_ = readString(joined(userKey.get(), "DeviceUIDSW").get());
    if (softwareUID_) nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "found legacy local uid sw.");
}

NRef<NString> NDeviceUIDPosix::loggedUserRegistryPath() {
    return nullptr;
}

NResult NDeviceUIDPosix::loadLegacyUIDs() {
    NLockGuard hold(lock_);
    nlog(kNDeviceUIDPosixTag, this, kNLogLevelDebug, "loading legacy uids.");
    NRef<NString> legacy = NString::constantString(kLegacyVendor);
    NRef<NMutableArray> vendors = NMutableArray::arrayWithObject(legacy.get());
    NRef<NRCParser> parser = NRCParser::shared();
    NRef<NString> company = parser ? parser->companyName() : nullptr;
    if (company && company->length() && !company->isEqual(legacy.get())) vendors->addObject(company.get());
    for (uint64_t i = 0; i < vendors->count(); ++i) {
        NString* vendor = ncast<NString>(vendors->objectAtIndexNoRetain(i));
        NRef<NString> machine = NString::stringWithFormat(NSTR("HKEY_LOCAL_MACHINE\\Software\\%N"), vendor);
        NRef<NString> user = NString::stringWithFormat(NSTR("HKEY_CURRENT_USER\\Software\\%N"), vendor);
        loadLegacyHardwareUID(machine.get(), user.get());
        loadLegacySoftwareUID(machine.get(), user.get(), vendor);
        if (hardwareUID_ || softwareUID_) break;
    }
    return hardwareUID_ && softwareUID_ ? NResultOK : NResultFail;
}

// ---- NDeviceUIDPosixGlobal: the registry store ----

NDeviceUIDPosixGlobal::NDeviceUIDPosixGlobal(NDeviceInfoPosix* info, NFileManagerRegistry* registry)
    : NDeviceUIDPosix(info, registry) {}

NObject* NDeviceUIDPosixGlobal::create() {
    return new NDeviceUIDPosixGlobal(nullptr, nullptr);
}

void* NDeviceUIDPosixGlobal::cast(const char* token) {
    N_CAST_AS(NDeviceUIDPosixGlobal)
    return NDeviceUIDPosix::cast(token);
}

NRef<NString> NDeviceUIDPosixGlobal::configKeyPath(bool machineWide) {
    NRef<NRCParser> parser = NRCParser::shared();
    NRef<NString> company = parser ? parser->companyName() : nullptr;
    NRef<NString> product = parser ? parser->productName() : nullptr;
    return NString::stringWithFormat(NSTR("%s\\Software\\%s%N\\%N\\Config"),
                                     machineWide ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER",
                                     machineWide ? "Wow6432Node\\" : "",
                                     company ? company.get() : NString::constantString(kLegacyVendor).get(),
                                     product ? product.get() : NSTR(""));
}

bool NDeviceUIDPosixGlobal::serialUnchanged(NString* stored, NString* current, bool unreadable,
                                            const char* format) {
    if (current && stored->isEqual(current)) return true;
    if (!current && unreadable) {
        // Only the administrator may read it: unknown is not changed.
        nlog(kStoreTag, this, kNLogLevelDebug, "serial number [%N] cannot be read, keeping uid.", stored);
        return true;
    }
    nlog(kStoreTag, this, kNLogLevelDebug, format, stored, current);
    return false;
}

NResult NDeviceUIDPosixGlobal::loadUIDs() {
    NLockGuard hold(lock_);
    NRef<NString> path = configKeyPath(machineWide_);
    nlog(kStoreTag, this, kNLogLevelDebug, "searching uids at [%N].", path.get());
    if (!registry_ || !registry_->fileExistsAtPath(path.get())) {
        nlog(kStoreTag, this, kNLogLevelDebug, "doesn't have config.");
        return NResultFail;
    }
    hardwareUID_ = readString(joined(path.get(), "DeviceUID").get());
    softwareUID_ = readString(joined(path.get(), "DeviceUIDSW").get());
    NRef<NString> board = readSerial(joined(path.get(), "MotherboardSN").get());
    NRef<NString> bios = readSerial(joined(path.get(), "BIOSSN").get());
    if (hardwareUID_) {
        if (board && bios) {
            if (!serialUnchanged(board.get(), boardSerial_.get(), boardUnreadable_,
                                 "motherboard serial number changed: [%N] -> [%N]."))
                hardwareUID_ = nullptr;
            if (!serialUnchanged(bios.get(), biosSerial_.get(), biosUnreadable_,
                                 "bios serial number changed: [%N] -> [%N]."))
                hardwareUID_ = nullptr;
        } else {
            saveSerials();
        }
    }
    return NResultOK;
}

NResult NDeviceUIDPosixGlobal::restrictKey(NString* path) {
    NRef<NFileManagerRegistryKey> key;
    NResult opened = registry_->openKeyAtPath(path, true, &key);
    if (opened != NResultOK) return opened;
    return key->setPermissions(kOwnerOnly);
}

void NDeviceUIDPosixGlobal::saveUIDs() {
    NLockGuard hold(lock_);
    NRef<NString> path = configKeyPath(machineWide_);
    if (!registry_ || (!registry_->fileExistsAtPath(path.get()) &&
                       registry_->createDirectoryAtPath(path.get(), true) != NResultOK)) {
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to create config path.");
        return;
    }
    // The key is its owner's before any identifier is written into it.
    if (restrictKey(path.get()) != NResultOK)
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to restrict config key [%N].", path.get());
    // An identifier not known yet is not written: what the store holds stays.
    if (hardwareUID_) {
        if (registry_->setObjectAtPath(hardwareUID_.get(), joined(path.get(), "DeviceUID").get()) !=
            NResultOK)
            nlog(kStoreTag, this, kNLogLevelDebug, "failed to save uid.");
        else
            saveSerials();
    }
    if (softwareUID_ &&
        registry_->setObjectAtPath(softwareUID_.get(), joined(path.get(), "DeviceUIDSW").get()) != NResultOK)
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to save uidsw.");
    (void)createConfigKey();  // failures are logged there; the identifiers stay valid in memory
}

void NDeviceUIDPosixGlobal::saveSerials() {
    NLockGuard hold(lock_);
    NRef<NString> path = configKeyPath(machineWide_);
    if (biosSerial_ &&
        registry_->setObjectAtPath(biosSerial_.get(), joined(path.get(), "BIOSSN").get()) != NResultOK)
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to save bios serial.");
    if (boardSerial_ && registry_->setObjectAtPath(boardSerial_.get(),
                                                   joined(path.get(), "MotherboardSN").get()) != NResultOK)
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to save mb serial.");
}

// The machine-wide key is kept to the administrator: the process's right to change what it does not
// own is put in force for the change when it is not, and the key made its owner's alone. The
// per-user key is its user's already (see saveUIDs).
NResult NDeviceUIDPosixGlobal::createConfigKey() {
    NLockGuard hold(lock_);
    if (!machineWide_) return NResultOK;
    NRef<nplatform::NProcessToken> token;
    bool enabledHere = false;
    NResult opened = nplatform::openProcessToken(&token);
    if (opened != NResultOK) {
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to open process token with error [%lu].",
             static_cast<unsigned long>(static_cast<uint32_t>(opened.code())));
    } else {
        uint32_t privilege = 0;
        bool enabled = false;
        NResult found = nplatform::NProcessToken::lookupPrivilegeValue(kPrivilege, &privilege);
        if (found != NResultOK) {
            nlog(kStoreTag, this, kNLogLevelDebug, "failed to find privilege with error [0x%x].",
                 found.code());
        } else {
            NResult checked = token->privilegeCheck(privilege, &enabled);
            if (checked != NResultOK) {
                nlog(kStoreTag, this, kNLogLevelDebug, "failed to check privilege state with error [0x%x].",
                     checked.code());
                enabled = false;
            }
        }
        if (!enabled)
            enabledHere = nplatform::WinHelper::enablePrivilege(token.get(), kPrivilege, true) == NResultOK;
    }
    NRef<NString> path = configKeyPath(machineWide_);
    NRef<NFileManagerRegistryKey> key;
    NResult result = registry_->openKeyAtPath(path.get(), true, &key);
    if (result != NResultOK) {
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to open key with error.");
    } else {
        result = key->setPermissions(kOwnerOnly);
        if (result != NResultOK)
            nlog(kStoreTag, this, kNLogLevelDebug, "failed to set key security with error [0x%x].",
                 result.code());
    }
    if (enabledHere)
        (void)nplatform::WinHelper::enablePrivilege(token.get(), kPrivilege, false);  // as it was
    return result == NResultOK ? NResultOK : NResultFail;
}

NRef<NString> NDeviceUIDPosixGlobal::currentUserSid() {
    NRef<NWTSApiHelper> sessions = nnew<NWTSApiHelper>(facts_ ? facts_.get() : nullptr);
    uint32_t session = 0;
    NResult found = sessions->sessionOfCurrentProcess(&session);
    if (found != NResultOK) {
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to get current process session with error [%lu].",
             static_cast<unsigned long>(static_cast<uint32_t>(found.code())));
        return nullptr;
    }
    NRef<NString> user, domain;
    if (sessions->userNameForSession(session, &user) != NResultOK ||
        sessions->domainForSession(session, &domain) != NResultOK)
        return nullptr;
    std::string account =
        domain->stdString(NStringEncodingUTF8) + "\\" + user->stdString(NStringEncodingUTF8);
    std::string sid;
    int32_t type = 0;
    NResult looked = nplatform::lookupAccountName(facts_.get(), account, &sid, &type);
    if (looked != NResultOK) {
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to get user sid with error [%lu].",
             static_cast<unsigned long>(static_cast<uint32_t>(looked.code())));
        return nullptr;
    }
    if (type != kNSidTypeUser) {
        nlog(kStoreTag, this, kNLogLevelDebug, "bad sid type [%d].", type);
        return nullptr;
    }
    return NString::stringWithUTF8String(sid.c_str());
}

NRef<NString> NDeviceUIDPosixGlobal::loggedUserRegistryPath() {
    NRef<NString> sid = currentUserSid();
    if (!sid) {
        nlog(kStoreTag, this, kNLogLevelDebug, "failed to get current logged user sid.");
        return nullptr;
    }
    return NString::stringWithFormat(NSTR("HKEY_USERS\\%N"), sid.get());
}
