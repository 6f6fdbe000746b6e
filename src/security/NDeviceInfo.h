// The description of the local device: its identifiers, operating system, processor, names, serial
// numbers and user, and two composed forms of them, a one-line summary and a dictionary.
//
// One shared instance serves the program (`sharedInfo`, the class factory's singleton "NDeviceInfo");
// on this system it is an NDeviceInfoPosix, which supplies the values. This class fixes the defaults,
// the name tables, the version tests and the composed forms. Texts and dictionaries are handed back
// retained; "absent" is null. The lock is for subclasses to guard their cached values; the
// operations here take none.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NDictionary;
class NMutableDictionary;
class NString;

// Operating-system type codes (`osType`).
enum : int32_t {
    kNOSTypeMacOS = 0,
    kNOSTypeIOS = 1,
    kNOSTypeAndroid = 2,
    kNOSTypeWindows = 3,
    kNOSTypeWindowsRT = 4,
    kNOSTypeWindowsPhone = 5,
    kNOSTypeLinux = 6,
    kNOSTypeFreeBSD = 7,
    kNOSTypeTvOS = 8,
    kNOSTypeWasm = 9,
};

class NDeviceInfo : public NObject {
    N_OBJECT(NDeviceInfo)
public:
    void* cast(const char* token) override;

    // The shared device information, retained; null when no implementation is registered.
    static NRef<NDeviceInfo> sharedInfo();

    // ---- the operations, with their defaults ----
    virtual NRef<NString> serialsDescription();
    virtual NRef<NDictionary> serialsDictionary();
    virtual NRef<NString> systemSummary();
    virtual NRef<NMutableDictionary> deviceDictionary();
    virtual NRef<NString> deviceUID() = 0;
    virtual NRef<NString> hardwareDeviceUID();
    virtual NRef<NString> softwareDeviceUID();
    virtual void regenerateSoftwareDeviceUID();
    virtual NRef<NString> alternateDeviceUID();
    virtual NRef<NString> osSerial() = 0;
    virtual NRef<NString> computerModel() = 0;
    virtual NRef<NString> computerName();
    virtual NRef<NString> auxiliaryName();
    virtual NRef<NString> cpuName();
    virtual int32_t cpuCoreCount() = 0;
    virtual int32_t logicalCpuCount();
    virtual int32_t physicalCpuCount();
    virtual int32_t cpuClockMHz() = 0;
    virtual double processCpuUsage();
    virtual int32_t osType() = 0;
    // Any of the three may be null.
    virtual void osVersion(int32_t* major, int32_t* minor, int32_t* build) = 0;
    virtual NRef<NString> platformName();
    virtual NRef<NString> osVersionString();
    virtual NRef<NString> osName();
    virtual NRef<NString> osFamilyName();
    virtual NRef<NString> osEdition();
    virtual NRef<NString> osServicePack();
    virtual NRef<NString> platformTag();
    virtual bool isMacOS10_6OrLater();
    virtual bool isMacOS10_7OrLater();
    virtual bool isMacOS10_8OrLater();
    virtual bool isMacOS10_9OrLater();
    virtual bool isMacOS10_10OrLater();
    virtual bool isMacOS10_11OrLater();
    virtual bool isMacOS10_12OrLater();
    virtual bool isMacOS10_13OrLater();
    virtual bool isMacOS10_14OrLater();
    virtual bool isMacOS10_15OrLater();
    virtual bool isBusinessEdition();
    virtual bool isCompositionEnabled();
    virtual int32_t cpuArchitecture();
    virtual NRef<NString> architectureName();
    virtual NRef<NString> userName();
    virtual NRef<NString> fullUserName();
    virtual void auxiliaryOperation(NResult* status);
    virtual NRef<NObject> auxiliaryValue();
    // The operating system as people know it ("Debian GNU/Linux 12 (bookworm)"); by default the
    // platform name, release name and version.
    virtual NRef<NString> osDescription();

    // ---- Windows version tests: false unless `osType` is kNOSTypeWindows ----
    bool isWindowsXPOrLater();
    bool isWindowsVistaOrLater();
    bool isWindows7OrLater();
    bool isWindows8OrLater();
    bool isWindows10OrLater();
    bool isWindows10Build17763OrLater();
    bool isWindows11OrLater();

    // ---- the other names parts of the program use ----
    NRef<NString> deviceIdentifier() { return deviceUID(); }
    NRef<NString> deviceName() { return computerName(); }
    NRef<NString> osReleaseName() { return osName(); }
    void osVersionNumbers(int32_t* major, int32_t* minor, int32_t* build) { osVersion(major, minor, build); }
    NRef<NString> osVersionText() { return osVersionString(); }

    // ---- the tables ----
    // Null for a code outside the table.
    static NRef<NString> platformNameForType(int32_t type);
    // "unknown" for a code outside the table.
    static NRef<NString> platformTagForType(int32_t type);
    // "Unknown" for a code outside the table.
    static NRef<NString> architectureNameForCode(int32_t code);

protected:
    NDeviceInfo() = default;
    ~NDeviceInfo() override = default;

    NRecursiveLock lock_;

private:
    bool isMacOSOrLater(int32_t minor);
};
