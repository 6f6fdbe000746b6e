// How the device information names a Windows system: the release code and name of a version, and the
// edition of a product type or of the suite flags. Pure tables, used with the version record the
// device information reports (see NDeviceInfoPosix.h).
#pragma once

#include <cstdint>

class NString;
template <class T>
class NRef;

// The parts of the platform's extended version record the tables read.
struct NWindowsVersionRecord {
    uint32_t major = 0, minor = 0, build = 0;
    uint32_t platformId = 0;  // 2: the NT family
    uint32_t servicePackMajor = 0, servicePackMinor = 0;
    uint32_t suiteMask = 0;
    uint8_t productType = 0;  // 1: workstation; anything else counts as a server
};

constexpr uint32_t kNWindowsPlatformNT = 2;
constexpr uint8_t kNWindowsWorkstation = 1;

// The system metrics the edition fallback consults.
struct NWindowsSystemMetrics {
    bool mediaCenter = false, starter = false, tabletPC = false, serverR2 = false;
};

// The release code of a version: 0 (none of the known ones) to 17.
int32_t nwindowsOSCode(const NWindowsVersionRecord& version);
// The release name of a code; for code 0 (and any unknown code) "%d.%d.%d" of the version.
NRef<NString> nwindowsOSName(int32_t code, const NWindowsVersionRecord& version);

// The edition of a product type ("Unknown" for a type not in the table) and whether it is a business
// edition.
NRef<NString> nwindowsEditionForProductType(uint32_t productType, uint32_t major, bool* business);
// The edition from the suite flags and system metrics, for systems that give no product type.
NRef<NString> nwindowsEditionForSuite(const NWindowsVersionRecord& version, int32_t osCode,
                                      const NWindowsSystemMetrics& metrics, bool* business);
