// This system's device information (registered as "NDeviceInfo"; the Windows build calls it
// NDeviceInfoWin32).
//
// The values come from the device facts (platform/device): the management-data queries answer the
// serial numbers, processor and model from /sys/class/dmi/id and /proc/cpuinfo, the disks from
// /sys/block, the volumes from the mounted file systems, the adapters from getifaddrs.
//
// What the program's peers and the cloud service parse — the OS type, version numbers, release name
// and edition — describe a Windows 10 desktop (version 10.0.19045, a workstation, product type
// "Professional"), so they accept this client; what people read — the computer's name, the model,
// the processor, the user, and `osDescription` and the end of `systemSummary` — is the real system
// (docs/device-information.md has the whole mapping).
//
// Values taken at construction never change; the others are found on first use and kept (a value
// not found is looked for again on the next call, except the disk serial number, found at most once,
// and the model, which stays "unknown"). All cached values are guarded by the base's lock, so the
// shared instance may be used from any thread. Log tag "DeviceInfo".
#pragma once

#include <cstdint>
#include <vector>

#include "security/NDeviceInfo.h"
#include "security/NWindowsVersion.h"

class NArray;
class NDeviceFacts;
class NDeviceUID;
class NFileManagerRegistry;
class NWbemAccessor;

class NDeviceInfoPosix : public NDeviceInfo {
    N_OBJECT(NDeviceInfoPosix)
public:
    // The version the device reports.
    static NWindowsVersionRecord reportedWindowsVersion();
    static constexpr uint32_t kReportedProductType = 48;  // "Professional"

    // Over the given facts and registry (null: the running system's, and a registry from the class
    // factory).
    NDeviceInfoPosix(NDeviceFacts* facts, NFileManagerRegistry* registry);
    // The factory function of the class registration.
    static NObject* create();
    void* cast(const char* token) override;

    NRef<NString> serialsDescription() override;
    NRef<NDictionary> serialsDictionary() override;
    NRef<NString> systemSummary() override;
    NRef<NString> deviceUID() override;
    NRef<NString> softwareDeviceUID() override;
    void regenerateSoftwareDeviceUID() override;
    NRef<NString> osSerial() override;
    NRef<NString> computerModel() override;
    NRef<NString> computerName() override;
    NRef<NString> cpuName() override;
    int32_t cpuCoreCount() override;
    int32_t cpuClockMHz() override;
    double processCpuUsage() override;
    int32_t osType() override;
    void osVersion(int32_t* major, int32_t* minor, int32_t* build) override;
    NRef<NString> osName() override;
    NRef<NString> osEdition() override;
    NRef<NString> osServicePack() override;
    bool isBusinessEdition() override;
    bool isCompositionEnabled() override;
    int32_t cpuArchitecture() override;
    NRef<NString> userName() override;
    NRef<NString> fullUserName() override;
    NRef<NString> osDescription() override;
    // The device described to the cloud gateway ("deviceinfodict" of its register message) names this
    // system: "os" "Linux", "osTag" "linux", "os_name" the distribution's name, "os_version" the
    // kernel's release, no edition or service pack. What peers parse stays as above.
    NRef<NMutableDictionary> deviceDictionary() override;

    // ---- the serial numbers and addresses the device identifiers are made of ----
    NRef<NString> biosSerial();
    NRef<NString> baseBoardSerial();
    // Never absent: the empty text when no disk serial number can be found.
    NRef<NString> systemDiskSerial();
    NRef<NString> firstVolumeSerial();
    NRef<NString> primaryMacAddress();
    NRef<NArray> macAddresses();
    NRef<NString> machineGuid();
    // True when the BIOS or board serial number exists but only the administrator may read it.
    bool biosSerialUnreadable();
    bool baseBoardSerialUnreadable();

    NDeviceFacts* facts() const { return facts_.get(); }
    NFileManagerRegistry* registry() const { return registry_.get(); }
    // The identifier store to answer the identifiers from instead of the class factory's (tests).
    void setUIDStore(NDeviceUID* store);

    // ---- text forms, public for the tests ----
    // "(null)" for an adapter without an address; else the first six bytes as lower-case
    // "xx:xx:xx:xx:xx:xx" (a shorter address gives the bytes it has).
    static NRef<NString> macAddressText(const std::vector<uint8_t>& address);
    // The serial's four bytes least significant first, each as two upper-case digits.
    static NRef<NString> volumeSerialText(uint32_t serial);
    // A 32-bit volume serial from a file-system identifier (its two halves combined).
    static uint32_t volumeSerialOfFileSystemId(uint64_t identifier);
    // The system volume as the partition rows name it: the file system mounted at "/".
    static const char* systemDrive() { return "\"/\""; }

protected:
    ~NDeviceInfoPosix() override;

private:
    NRef<NString> wmiText(const char* query, const char* property);
    NRef<NString> serialFromPartitions(NWbemAccessor* wmi);
    NRef<NString> serialFromAnyDisk(NWbemAccessor* wmi);
    NRef<NString> serialFromStorageQuery();
    NRef<NString> dmiSerial(const char* query, NRef<NString>* cache);
    void readProcessors();
    NRef<NDeviceUID> uidStore();

    NRef<NDeviceFacts> facts_;
    NRef<NFileManagerRegistry> registry_;
    NRef<NDeviceUID> uidStore_;
    NWindowsVersionRecord version_;
    int32_t osCode_ = 0;
    NRef<NString> edition_;
    bool business_ = false;
    int32_t architecture_ = 0;
    NRef<NString> computerName_;
    NRef<NString> cpuName_;
    // Caches.
    int32_t clockMHz_ = 0;
    int32_t coreCount_ = 0;
    NRef<NString> model_, osSerial_, biosSerial_, boardSerial_, diskSerial_, volumeSerial_, machineGuid_;
    double lastProcessTime_ = 0.0;
    double lastWallTime_ = 0.0;
};

// The name of this class in the program's Windows build.
using NDeviceInfoWin32 = NDeviceInfoPosix;
