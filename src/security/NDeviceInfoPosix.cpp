#include "security/NDeviceInfoPosix.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/text/NString.h"
#include "platform/device/NDeviceFacts.h"
#include "platform/device/NSystemFacts.h"
#include "platform/device/NWbemAccessor.h"
#include "security/NDeviceUID.h"

namespace {

constexpr char kNDeviceInfoPosixTag[] = "DeviceInfo";
// The drives the storage query tries, and the volumes the volume serial is looked for on (C: to Y:).
constexpr int32_t kMaxPhysicalDrives = 16;
constexpr size_t kMaxVolumes = 22;
// The application key under which this program's machine GUID is derived from /etc/machine-id.
const uint8_t kMachineGuidKey[16] = {0x5c, 0x1e, 0x93, 0x0b, 0xa7, 0x42, 0x4d, 0x6f,
                                     0x8e, 0x21, 0xd4, 0x37, 0x90, 0xc6, 0x1b, 0x58};

NRef<NString> textOf(const std::string& bytes) {
    NRef<NString> text = NString::stringWithUTF8String(bytes.c_str());
    if (text) return text;
    std::u16string units;
    for (unsigned char byte : bytes) units.push_back(static_cast<char16_t>(byte));
    return NString::stringWithCharacters(units.data(), units.size());
}

NRef<NString> stringProperty(NObject* object, const char* property) {
    NDictionary* row = ncast<NDictionary>(object);
    if (!row) return nullptr;
    NRef<NObject> value = row->objectForKey(NString::stringWithUTF8String(property).get());
    NString* text = ncast<NString>(value.get());
    return text ? NRef<NString>(text) : nullptr;
}

bool isEmpty(NString* text) {
    return !text || text->length() == 0;
}

NRef<NString> trimmed(NString* text) {
    return textOf(NSystemFacts::trim(text->stdString(NStringEncodingUTF8)));
}

// The application-specific form of the machine identifier: HMAC-SHA-256 keyed by the identifier
// over this program's key, made a version 4 GUID, so the system's identifier itself never leaves
// the machine.
NRef<NString> machineGuidOf(const std::string& machineId) {
    uint8_t id[16];
    for (size_t i = 0; i < 16; ++i)
        id[i] = static_cast<uint8_t>(std::stoul(machineId.substr(2 * i, 2), nullptr, 16));
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), id, sizeof id, kMachineGuidKey, sizeof kMachineGuidKey, digest, &length) ||
        length < 16)
        return nullptr;
    digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);
    return NString::stringWithCFormat("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                                      digest[0], digest[1], digest[2], digest[3], digest[4], digest[5],
                                      digest[6], digest[7], digest[8], digest[9], digest[10], digest[11],
                                      digest[12], digest[13], digest[14], digest[15]);
}

// The distribution's name as os-release gives it ("Debian GNU/Linux 12 (bookworm)"), else "Linux".
std::string distributionName(NSystemFacts& system) {
    NOSRelease release = system.osRelease();
    return !release.prettyName.empty() ? release.prettyName
           : !release.name.empty()     ? release.name + (release.version.empty() ? "" : " " + release.version)
                                       : std::string("Linux");
}

int32_t architectureOfMachine(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return 2;
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return 1;
    // 32-bit ARM; 64-bit ARM has no code of its own here and stays 0, as the Windows build reports it.
    if (machine.compare(0, 3, "arm") == 0 && machine != "arm64") return 3;
    return 0;
}

}  // namespace

NWindowsVersionRecord NDeviceInfoPosix::reportedWindowsVersion() {
    NWindowsVersionRecord version;
    version.major = 10;
    version.minor = 0;
    version.build = 19045;
    version.platformId = kNWindowsPlatformNT;
    version.productType = kNWindowsWorkstation;
    version.suiteMask = 0x100;  // single-user terminal services, as every desktop reports
    return version;
}

NDeviceInfoPosix::NDeviceInfoPosix(NDeviceFacts* facts, NFileManagerRegistry* registry)
    : facts_(facts), registry_(registry) {
    if (!facts_) facts_ = NDeviceFacts::createSystem();
    if (!registry_) registry_ = NFileManagerRegistry::create();
    version_ = reportedWindowsVersion();
    osCode_ = nwindowsOSCode(version_);
    edition_ = nwindowsEditionForProductType(kReportedProductType, version_.major, &business_);
    NSystemFacts system(facts_.get());
    architecture_ = architectureOfMachine(facts_->machine());
    std::string host = system.hostName();
    if (!host.empty()) computerName_ = textOf(host);
    std::vector<NProcessorFacts> processors = system.processors();
    if (!processors.empty() && !processors[0].name.empty()) cpuName_ = textOf(processors[0].name);
}

NDeviceInfoPosix::~NDeviceInfoPosix() = default;

NObject* NDeviceInfoPosix::create() {
    return new NDeviceInfoPosix(nullptr, nullptr);
}

void* NDeviceInfoPosix::cast(const char* token) {
    N_CAST_AS(NDeviceInfoPosix)
    return NDeviceInfo::cast(token);
}

void NDeviceInfoPosix::setUIDStore(NDeviceUID* store) {
    NLockGuard hold(lock_);
    uidStore_ = NRef<NDeviceUID>(store);
}

NRef<NDeviceUID> NDeviceInfoPosix::uidStore() {
    {
        NLockGuard hold(lock_);
        if (uidStore_) return uidStore_;
    }
    return NDeviceUID::shared();
}

NRef<NString> NDeviceInfoPosix::deviceUID() {
    NRef<NDeviceUID> store = uidStore();
    return store ? store->hardwareUID() : nullptr;
}

NRef<NString> NDeviceInfoPosix::softwareDeviceUID() {
    NRef<NDeviceUID> store = uidStore();
    return store ? store->softwareUID() : nullptr;
}

void NDeviceInfoPosix::regenerateSoftwareDeviceUID() {
    if (NRef<NDeviceUID> store = uidStore()) store->regenerateSoftwareUID();
}

int32_t NDeviceInfoPosix::osType() {
    return kNOSTypeWindows;
}

void NDeviceInfoPosix::osVersion(int32_t* major, int32_t* minor, int32_t* build) {
    if (major) *major = static_cast<int32_t>(version_.major);
    if (minor) *minor = static_cast<int32_t>(version_.minor);
    if (build) *build = static_cast<int32_t>(version_.build);
}

NRef<NString> NDeviceInfoPosix::osName() {
    return nwindowsOSName(osCode_, version_);
}
NRef<NString> NDeviceInfoPosix::osEdition() {
    return edition_;
}
bool NDeviceInfoPosix::isBusinessEdition() {
    return business_;
}
int32_t NDeviceInfoPosix::cpuArchitecture() {
    return architecture_;
}
NRef<NString> NDeviceInfoPosix::computerName() {
    return computerName_;
}
NRef<NString> NDeviceInfoPosix::cpuName() {
    return cpuName_;
}

// Desktop composition cannot be switched off on the reported version.
bool NDeviceInfoPosix::isCompositionEnabled() {
    return true;
}

NRef<NString> NDeviceInfoPosix::osServicePack() {
    if (version_.servicePackMajor == 0 && version_.servicePackMinor == 0) return nullptr;
    return NString::stringWithCFormat("%d.%d", static_cast<int>(version_.servicePackMajor),
                                      static_cast<int>(version_.servicePackMinor));
}

NRef<NString> NDeviceInfoPosix::osDescription() {
    NSystemFacts system(facts_.get());
    std::string text = distributionName(system);
    std::string kernel = system.kernelRelease();
    if (!kernel.empty()) text += ", Linux " + kernel;
    return textOf(text);
}

NRef<NMutableDictionary> NDeviceInfoPosix::deviceDictionary() {
    NRef<NMutableDictionary> device = NDeviceInfo::deviceDictionary();
    NSystemFacts system(facts_.get());
    const std::string distribution = distributionName(system);
    device->setObjectForKey(NSTR("Linux"), NSTR("os"));
    device->setObjectForKey(NSTR("linux"), NSTR("osTag"));
    device->setObjectForKey(textOf(distribution).get(), NSTR("os_name"));
    const std::string kernel = system.kernelRelease();
    if (!kernel.empty())
        device->setObjectForKey(textOf(kernel).get(), NSTR("os_version"));
    else
        device->removeObjectForKey(NSTR("os_version"));
    device->removeObjectForKey(NSTR("os_edition"));
    device->removeObjectForKey(NSTR("os_servicepack"));
    return device;
}

NRef<NString> NDeviceInfoPosix::systemSummary() {
    NRef<NString> summary = NDeviceInfo::systemSummary();
    return NString::stringWithFormat(NSTR("%N system: %N"), summary.get(), osDescription().get());
}

NRef<NString> NDeviceInfoPosix::wmiText(const char* query, const char* property) {
    NRef<NWbemAccessor> wmi = NWbemAccessor::createWithFacts(facts_.get());
    NRef<NArray> rows = wmi ? wmi->query(NString::stringWithUTF8String(query).get()) : nullptr;
    if (!rows || rows->count() == 0) return nullptr;
    return stringProperty(rows->objectAtIndexNoRetain(0), property);
}

NRef<NString> NDeviceInfoPosix::dmiSerial(const char* query, NRef<NString>* cache) {
    NLockGuard hold(lock_);
    if (!*cache) *cache = wmiText(query, "SerialNumber");
    return *cache;
}

NRef<NString> NDeviceInfoPosix::biosSerial() {
    return dmiSerial("SELECT SerialNumber FROM Win32_BIOS", &biosSerial_);
}

NRef<NString> NDeviceInfoPosix::baseBoardSerial() {
    return dmiSerial("SELECT SerialNumber FROM Win32_BaseBoard", &boardSerial_);
}

bool NDeviceInfoPosix::biosSerialUnreadable() {
    NSystemFacts system(facts_.get());
    return system.dmiValue("product_serial").read == NDeviceFactsRead::kAccessDenied;
}

bool NDeviceInfoPosix::baseBoardSerialUnreadable() {
    NSystemFacts system(facts_.get());
    return system.dmiValue("board_serial").read == NDeviceFactsRead::kAccessDenied;
}

NRef<NString> NDeviceInfoPosix::osSerial() {
    NLockGuard hold(lock_);
    if (osSerial_) return osSerial_;
    NRef<NString> serial = wmiText("SELECT SerialNumber FROM Win32_OperatingSystem", "SerialNumber");
    if (!serial && registry_) {
        NRef<NObject> value = registry_->contentsAtPath(
            NSTR("HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/ProductId"));
        if (NString* text = ncast<NString>(value.get())) serial = NRef<NString>(text);
    }
    osSerial_ = serial;
    return serial;
}

NRef<NString> NDeviceInfoPosix::computerModel() {
    NLockGuard hold(lock_);
    if (isEmpty(model_.get())) {
        NRef<NWbemAccessor> wmi = NWbemAccessor::createWithFacts(facts_.get());
        NRef<NArray> rows =
            wmi->query(NSTR("SELECT Manufacturer, Model, SystemType FROM Win32_ComputerSystem"));
        if (rows && rows->count() > 0) {
            NRef<NString> maker = stringProperty(rows->objectAtIndexNoRetain(0), "Manufacturer");
            NRef<NString> model = stringProperty(rows->objectAtIndexNoRetain(0), "Model");
            NRef<NString> text = maker && model
                                     ? NString::stringWithFormat(NSTR("%N (%N)"), maker.get(), model.get())
                                 : maker ? maker
                                         : model;
            if (!isEmpty(text.get())) model_ = text;
        }
    }
    if (isEmpty(model_.get())) model_ = NString::constantString("unknown");
    return model_;
}

void NDeviceInfoPosix::readProcessors() {
    clockMHz_ = 0;
    coreCount_ = 0;
    NRef<NWbemAccessor> wmi = NWbemAccessor::createWithFacts(facts_.get());
    NRef<NArray> rows = wmi->query(NSTR("SELECT CurrentClockSpeed, NumberOfCores FROM Win32_Processor"));
    for (uint64_t i = 0; rows && i < rows->count(); ++i) {
        NDictionary* row = ncast<NDictionary>(rows->objectAtIndexNoRetain(i));
        if (!row) continue;
        if (NNumber* clock = ncast<NNumber>(row->objectForKey(NSTR("CurrentClockSpeed")).get()))
            clockMHz_ = clock->intValue();
        if (NNumber* cores = ncast<NNumber>(row->objectForKey(NSTR("NumberOfCores")).get()))
            coreCount_ += cores->intValue();
    }
}

int32_t NDeviceInfoPosix::cpuCoreCount() {
    NLockGuard hold(lock_);
    if (coreCount_ == 0) readProcessors();
    return coreCount_;
}

int32_t NDeviceInfoPosix::cpuClockMHz() {
    NLockGuard hold(lock_);
    if (clockMHz_ == 0) readProcessors();
    return clockMHz_;
}

double NDeviceInfoPosix::processCpuUsage() {
    NLockGuard hold(lock_);
    double used = 0.0;
    if (!facts_->processTime(&used)) return -1.0;
    double now = NClock::unixTime();
    double usage = -1.0;
    if (lastWallTime_ > 0 && now > lastWallTime_)
        usage = (used - lastProcessTime_) * 100.0 / (now - lastWallTime_);
    lastProcessTime_ = used;
    lastWallTime_ = now;
    return usage;
}

NRef<NString> NDeviceInfoPosix::userName() {
    NDeviceFactsUser user;
    if (!facts_->currentUser(&user) || user.name.empty()) return nullptr;
    return textOf(user.name);
}

// The account's full name stands in for the account's principal name, which this system has not.
NRef<NString> NDeviceInfoPosix::fullUserName() {
    NDeviceFactsUser user;
    if (facts_->currentUser(&user) && !user.fullName.empty()) return textOf(user.fullName);
    nlog(kNDeviceInfoPosixTag, this, kNLogLevelDebug, "fullUsername failed %x", 2);
    return nullptr;
}

// ---- the system disk's serial number ----

// Through the partition rows: the disk holding the system volume, then its media or drive row.
NRef<NString> NDeviceInfoPosix::serialFromPartitions(NWbemAccessor* wmi) {
    NRef<NString> drive = NString::stringWithUTF8String(systemDrive());
    NRef<NString> antecedent;
    NRef<NArray> links = wmi->query(NSTR("SELECT Antecedent, Dependent FROM Win32_LogicalDiskToPartition"));
    for (uint64_t i = 0; links && i < links->count(); ++i) {
        NRef<NString> dependent = stringProperty(links->objectAtIndexNoRetain(i), "Dependent");
        if (dependent && dependent->rangeOfString(drive.get()).length > 0)
            if (NRef<NString> found = stringProperty(links->objectAtIndexNoRetain(i), "Antecedent"))
                antecedent = found;
    }
    if (!antecedent) return nullptr;
    std::string text = antecedent->stdString(NStringEncodingUTF8);
    size_t at = text.find("Disk #");
    if (at == std::string::npos) return nullptr;
    size_t digits = at + 6, end = digits;
    while (end < text.size() && end - digits < 9 && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    if (end == digits) return nullptr;
    NRef<NString> device = textOf("\\\\.\\PHYSICALDRIVE" + text.substr(digits, end - digits));
    nlog(kNDeviceInfoPosixTag, this, kNLogLevelDebug, "System disk %N on %N", drive.get(), device.get());
    struct Lookup {
        const char* query;
        const char* nameProperty;
    } lookups[] = {{"SELECT SerialNumber, Tag FROM Win32_PhysicalMedia", "Tag"},
                   {"SELECT * FROM Win32_DiskDrive", "Name"}};
    for (const Lookup& lookup : lookups) {
        NRef<NArray> rows = wmi->query(NString::stringWithUTF8String(lookup.query).get());
        for (uint64_t i = 0; rows && i < rows->count(); ++i) {
            NRef<NString> name = stringProperty(rows->objectAtIndexNoRetain(i), lookup.nameProperty);
            if (!name || !name->uppercaseString()->isEqual(device.get())) continue;
            if (NRef<NString> serial = stringProperty(rows->objectAtIndexNoRetain(i), "SerialNumber"))
                return serial;
        }
    }
    return nullptr;
}

// Any disk: the first media row, then the first drive row, that has a serial number.
NRef<NString> NDeviceInfoPosix::serialFromAnyDisk(NWbemAccessor* wmi) {
    for (const char* query : {"SELECT * FROM Win32_PhysicalMedia", "SELECT * FROM Win32_DiskDrive"}) {
        NRef<NArray> rows = wmi->query(NString::stringWithUTF8String(query).get());
        for (uint64_t i = 0; rows && i < rows->count(); ++i)
            if (NRef<NString> serial = stringProperty(rows->objectAtIndexNoRetain(i), "SerialNumber"))
                return serial;
    }
    return nullptr;
}

// The storage query of the physical drives 0 to 15: the unit serial number page of each disk.
NRef<NString> NDeviceInfoPosix::serialFromStorageQuery() {
    NSystemFacts system(facts_.get());
    for (const NDiskFacts& disk : system.disks()) {
        if (disk.index >= kMaxPhysicalDrives) break;
        std::string serial = system.vpdSerial(disk);
        if (!serial.empty()) return textOf(serial);
    }
    return nullptr;
}

NRef<NString> NDeviceInfoPosix::systemDiskSerial() {
    NLockGuard hold(lock_);
    if (diskSerial_) return diskSerial_;
    NRef<NWbemAccessor> wmi = NWbemAccessor::createWithFacts(facts_.get());
    NRef<NString> serial = wmi ? serialFromPartitions(wmi.get()) : nullptr;
    if (!serial && wmi) serial = serialFromAnyDisk(wmi.get());
    if (!serial) serial = serialFromStorageQuery();
    diskSerial_ = serial ? trimmed(serial.get()) : NString::constantString("");
    if (!diskSerial_) diskSerial_ = NString::constantString("");
    return diskSerial_;
}

// ---- volumes, adapters, machine GUID ----

uint32_t NDeviceInfoPosix::volumeSerialOfFileSystemId(uint64_t identifier) {
    return static_cast<uint32_t>(identifier) ^ static_cast<uint32_t>(identifier >> 32);
}

NRef<NString> NDeviceInfoPosix::volumeSerialText(uint32_t serial) {
    return NString::stringWithCFormat("%02X%02X%02X%02X", serial & 0xFF, (serial >> 8) & 0xFF,
                                      (serial >> 16) & 0xFF, (serial >> 24) & 0xFF);
}

NRef<NString> NDeviceInfoPosix::firstVolumeSerial() {
    NLockGuard hold(lock_);
    if (volumeSerial_) return volumeSerial_;
    NSystemFacts system(facts_.get());
    std::vector<NMountFacts> mounts = system.blockMounts();
    for (size_t i = 0; i < mounts.size() && i < kMaxVolumes; ++i) {
        uint64_t identifier = 0;
        if (!facts_->fileSystemId(mounts[i].mountPoint, &identifier)) continue;
        uint32_t serial = volumeSerialOfFileSystemId(identifier);
        if (serial == 0) continue;
        volumeSerial_ = volumeSerialText(serial);
        break;
    }
    return volumeSerial_;
}

NRef<NString> NDeviceInfoPosix::macAddressText(const std::vector<uint8_t>& address) {
    if (address.empty()) return NString::constantString("(null)");
    NRef<NMutableString> text = NMutableString::string();
    for (size_t i = 0; i < address.size() && i < 6; ++i)
        text->appendCFormat(i ? ":%02x" : "%02x", address[i]);
    return NRef<NString>(text);
}

NRef<NArray> NDeviceInfoPosix::macAddresses() {
    NRef<NMutableArray> list = NMutableArray::array();
    for (const NDeviceFactsAdapter& adapter : facts_->adapters())
        if (!adapter.loopback) list->addObject(macAddressText(adapter.address).get());
    return NRef<NArray>(list);
}

NRef<NString> NDeviceInfoPosix::primaryMacAddress() {
    for (const NDeviceFactsAdapter& adapter : facts_->adapters())
        if (!adapter.loopback && !adapter.address.empty()) return macAddressText(adapter.address);
    return nullptr;
}

NRef<NString> NDeviceInfoPosix::machineGuid() {
    NLockGuard hold(lock_);
    if (machineGuid_) return machineGuid_;
    NRef<NObject> value = registry_ ? registry_->contentsAtPath(NSTR(
                                          "HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Cryptography/MachineGuid"))
                                    : nullptr;
    NString* text = ncast<NString>(value.get());
    if (!isEmpty(text)) {
        machineGuid_ = NRef<NString>(text);
    } else {
        std::string machineId = NSystemFacts(facts_.get()).machineId();
        if (!machineId.empty()) machineGuid_ = machineGuidOf(machineId);
    }
    return machineGuid_;
}

// ---- the composed forms ----

NRef<NString> NDeviceInfoPosix::serialsDescription() {
    NRef<NMutableString> text = NMutableString::string();
    if (NRef<NString> bios = biosSerial()) text->appendFormat(NSTR("BIOS S/N: %N"), bios.get());
    if (NRef<NString> volume = firstVolumeSerial())
        text->appendFormat(NSTR(" HDD VOLUME S/N: %N"), volume.get());
    if (NRef<NString> uid = deviceUID()) text->appendFormat(NSTR(" DEVICEUID: %N"), uid.get());
    if (NRef<NString> guid = machineGuid()) text->appendFormat(NSTR(" MACHINEGUID: %N"), guid.get());
    return text->length() ? NRef<NString>(text) : nullptr;
}

NRef<NDictionary> NDeviceInfoPosix::serialsDictionary() {
    NRef<NMutableDictionary> serials = NMutableDictionary::dictionary();
    if (NRef<NString> bios = biosSerial()) serials->setObjectForKey(bios.get(), NSTR("bios_serial"));
    serials->setObjectForKey(systemDiskSerial().get(), NSTR("hdd_serial"));
    if (NRef<NString> volume = firstVolumeSerial())
        serials->setObjectForKey(volume.get(), NSTR("hdd_volume_serial"));
    if (NRef<NString> board = baseBoardSerial()) serials->setObjectForKey(board.get(), NSTR("mb_serial"));
    serials->setObjectForKey(macAddresses().get(), NSTR("macs"));
    if (NRef<NString> guid = machineGuid()) serials->setObjectForKey(guid.get(), NSTR("machineguid"));
    return NRef<NDictionary>(serials);
}
