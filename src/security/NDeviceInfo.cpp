#include "security/NDeviceInfo.h"

#include "foundation/NCPUInfo.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLocale.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"

namespace {

struct PlatformNames {
    const char* name;
    const char* tag;
};

const PlatformNames kPlatforms[] = {
    {"Mac OS X", "macOS"},
    {"iOS", "iOS"},
    {"Android", "android"},
    {"Windows", "windows"},
    {"Windows RT", "windowsrt"},
    {"Windows Phone", "windowsphone"},
    {"Linux", "linux"},
    {"FreeBSD", "freebsd"},
    {"tvOS", "tvOS"},
    {"wasm", "wasm"},
};

const char* const kArchitectures[] = {nullptr, "x86", "x86_64", "ARM", "ARM64"};

bool inTable(int32_t code, size_t size) {
    return code >= 0 && static_cast<size_t>(code) < size;
}

// Sets the value under the key when the value is present.
void setIfPresent(NMutableDictionary* dictionary, NObject* value, NString* key) {
    if (value) dictionary->setObjectForKey(value, key);
}

}  // namespace

void* NDeviceInfo::cast(const char* token) {
    N_CAST_AS(NDeviceInfo)
    return NObject::cast(token);
}

NRef<NDeviceInfo> NDeviceInfo::sharedInfo() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NDeviceInfo>(NDeviceInfo::kClass) : nullptr;
}

NRef<NString> NDeviceInfo::platformNameForType(int32_t type) {
    if (!inTable(type, sizeof kPlatforms / sizeof kPlatforms[0])) return nullptr;
    return NString::constantString(kPlatforms[type].name);
}

NRef<NString> NDeviceInfo::platformTagForType(int32_t type) {
    if (!inTable(type, sizeof kPlatforms / sizeof kPlatforms[0])) return NString::constantString("unknown");
    return NString::constantString(kPlatforms[type].tag);
}

NRef<NString> NDeviceInfo::architectureNameForCode(int32_t code) {
    if (!inTable(code, sizeof kArchitectures / sizeof kArchitectures[0]) || !kArchitectures[code])
        return NString::constantString("Unknown");
    return NString::constantString(kArchitectures[code]);
}

NRef<NString> NDeviceInfo::serialsDescription() {
    return nullptr;
}
NRef<NDictionary> NDeviceInfo::serialsDictionary() {
    return nullptr;
}
NRef<NString> NDeviceInfo::hardwareDeviceUID() {
    return deviceUID();
}
NRef<NString> NDeviceInfo::softwareDeviceUID() {
    return nullptr;
}
void NDeviceInfo::regenerateSoftwareDeviceUID() {}
NRef<NString> NDeviceInfo::alternateDeviceUID() {
    return softwareDeviceUID();
}
NRef<NString> NDeviceInfo::computerName() {
    return nullptr;
}
NRef<NString> NDeviceInfo::auxiliaryName() {
    return nullptr;
}
NRef<NString> NDeviceInfo::cpuName() {
    return nullptr;
}
int32_t NDeviceInfo::logicalCpuCount() {
    return cpuCoreCount();
}
int32_t NDeviceInfo::physicalCpuCount() {
    return cpuCoreCount();
}
double NDeviceInfo::processCpuUsage() {
    return 0.0;
}
NRef<NString> NDeviceInfo::platformName() {
    return platformNameForType(osType());
}
NRef<NString> NDeviceInfo::osName() {
    return nullptr;
}
NRef<NString> NDeviceInfo::osFamilyName() {
    return platformName();
}
NRef<NString> NDeviceInfo::osEdition() {
    return nullptr;
}
NRef<NString> NDeviceInfo::osServicePack() {
    return nullptr;
}
NRef<NString> NDeviceInfo::platformTag() {
    return platformTagForType(osType());
}
bool NDeviceInfo::isBusinessEdition() {
    return false;
}
bool NDeviceInfo::isCompositionEnabled() {
    return false;
}
NRef<NString> NDeviceInfo::architectureName() {
    return architectureNameForCode(cpuArchitecture());
}
NRef<NString> NDeviceInfo::userName() {
    return nullptr;
}
NRef<NString> NDeviceInfo::fullUserName() {
    return nullptr;
}
NRef<NObject> NDeviceInfo::auxiliaryValue() {
    return nullptr;
}

void NDeviceInfo::auxiliaryOperation(NResult* status) {
    if (status) *status = NResultNotImplemented;
}

int32_t NDeviceInfo::cpuArchitecture() {
    NRef<NCPUInfo> info = NCPUInfo::sharedInfo();
    return info ? info->architecture() : kNCPUArchitectureOther;
}

NRef<NString> NDeviceInfo::osVersionString() {
    int32_t major = 0, minor = 0, build = 0;
    osVersion(&major, &minor, &build);
    return NString::stringWithCFormat("%d.%d.%d", major, minor, build);
}

NRef<NString> NDeviceInfo::osDescription() {
    NRef<NMutableString> text = NMutableString::string();
    if (NRef<NString> platform = platformName()) text->appendString(platform.get());
    if (NRef<NString> release = osName()) text->appendFormat(NSTR(" %N"), release.get());
    text->appendFormat(NSTR(" (%N)"), osVersionString().get());
    return NRef<NString>(text);
}

bool NDeviceInfo::isMacOSOrLater(int32_t minimumMinor) {
    if (osType() != kNOSTypeMacOS) return false;
    int32_t major = 0, minor = 0;
    osVersion(&major, &minor, nullptr);
    return major > 10 || (major == 10 && minor >= minimumMinor);
}

bool NDeviceInfo::isMacOS10_6OrLater() {
    return isMacOSOrLater(6);
}
bool NDeviceInfo::isMacOS10_7OrLater() {
    return isMacOSOrLater(7);
}
bool NDeviceInfo::isMacOS10_8OrLater() {
    return isMacOSOrLater(8);
}
bool NDeviceInfo::isMacOS10_9OrLater() {
    return isMacOSOrLater(9);
}
bool NDeviceInfo::isMacOS10_10OrLater() {
    return isMacOSOrLater(10);
}
bool NDeviceInfo::isMacOS10_11OrLater() {
    return isMacOSOrLater(11);
}
bool NDeviceInfo::isMacOS10_12OrLater() {
    return isMacOSOrLater(12);
}
bool NDeviceInfo::isMacOS10_13OrLater() {
    return isMacOSOrLater(13);
}
bool NDeviceInfo::isMacOS10_14OrLater() {
    return isMacOSOrLater(14);
}
bool NDeviceInfo::isMacOS10_15OrLater() {
    return isMacOSOrLater(15);
}

// Windows XP is 5.1; 5.0 (Windows 2000) is not XP. Every 6.x and 10.x system passes.
bool NDeviceInfo::isWindowsXPOrLater() {
    if (osType() != kNOSTypeWindows) return false;
    int32_t major = 0, minor = 0;
    osVersion(&major, &minor, nullptr);
    return major > 5 || (major == 5 && minor >= 1);
}

bool NDeviceInfo::isWindowsVistaOrLater() {
    if (osType() != kNOSTypeWindows) return false;
    int32_t major = 0;
    osVersion(&major, nullptr, nullptr);
    return major >= 6;
}

bool NDeviceInfo::isWindows7OrLater() {
    if (osType() != kNOSTypeWindows) return false;
    int32_t major = 0, minor = 0;
    osVersion(&major, &minor, nullptr);
    return major > 6 || (major == 6 && minor >= 1);
}

bool NDeviceInfo::isWindows8OrLater() {
    if (osType() != kNOSTypeWindows) return false;
    int32_t major = 0, minor = 0;
    osVersion(&major, &minor, nullptr);
    return major > 6 || (major == 6 && minor >= 2);
}

bool NDeviceInfo::isWindows10OrLater() {
    if (osType() != kNOSTypeWindows) return false;
    int32_t major = 0;
    osVersion(&major, nullptr, nullptr);
    return major >= 10;
}

bool NDeviceInfo::isWindows10Build17763OrLater() {
    if (osType() != kNOSTypeWindows) return false;
    int32_t major = 0, minor = 0, build = 0;
    osVersion(&major, &minor, &build);
    return major > 10 || (major == 10 && (minor > 0 || build >= 17763));
}

bool NDeviceInfo::isWindows11OrLater() {
    if (osType() != kNOSTypeWindows) return false;
    int32_t major = 0, minor = 0, build = 0;
    osVersion(&major, &minor, &build);
    return major > 10 || (major == 10 && (minor > 0 || build >= 22000));
}

NRef<NString> NDeviceInfo::systemSummary() {
    NRef<NMutableString> line = NMutableString::string();
    NRef<NString> platform = platformName();
    line->appendFormat(NSTR("%N %N"), platform.get(), osVersionString().get());
    if (NRef<NString> model = computerModel()) line->appendFormat(NSTR(" %N"), model.get());
    line->appendUTF8String(" cpus: ");
    if (NRef<NString> cpu = cpuName()) line->appendFormat(NSTR("%N "), cpu.get());
    line->appendFormat(NSTR("%N "), architectureName().get());
    line->appendCFormat("l:%d p:%d", logicalCpuCount(), physicalCpuCount());
    int32_t clock = cpuClockMHz();
    if (clock > 0) line->appendCFormat(" %d MHz", clock);
    if (NRef<NString> serial = osSerial()) line->appendFormat(NSTR(" s/n: %N"), serial.get());
    if (NRef<NString> locale = NLocale::currentLocale())
        line->appendFormat(NSTR(" locale: %N"), locale.get());
    if (NRef<NString> serials = serialsDescription()) line->appendFormat(NSTR(" %N"), serials.get());
    return NRef<NString>(line);
}

NRef<NMutableDictionary> NDeviceInfo::deviceDictionary() {
    NRef<NMutableDictionary> device = NMutableDictionary::dictionary();
    setIfPresent(device.get(), computerModel().get(), NSTR("model"));
    NRef<NString> uid = deviceUID();
    setIfPresent(device.get(), uid.get(), NSTR("deviceuid"));
    NRef<NString> software = softwareDeviceUID();
    if (software && !(uid && software->isEqual(uid.get())))
        device->setObjectForKey(software.get(), NSTR("deviceuidsw"));
    NRef<NString> hardware = hardwareDeviceUID();
    if (hardware && !(uid && hardware->isEqual(uid.get())))
        device->setObjectForKey(hardware.get(), NSTR("deviceuidhw"));
    setIfPresent(device.get(), osSerial().get(), NSTR("serial"));
    device->setObjectForKey(platformTag().get(), NSTR("osTag"));
    setIfPresent(device.get(), platformName().get(), NSTR("os"));
    device->setObjectForKey(osVersionString().get(), NSTR("os_version"));
    setIfPresent(device.get(), osName().get(), NSTR("os_name"));
    setIfPresent(device.get(), osEdition().get(), NSTR("os_edition"));
    setIfPresent(device.get(), osServicePack().get(), NSTR("os_servicepack"));
    device->setObjectForKey(architectureName().get(), NSTR("cpu_arch"));
    device->setObjectForKey(NNumber::numberWithInt(logicalCpuCount()).get(), NSTR("cpu_logical_cores"));
    device->setObjectForKey(NNumber::numberWithInt(physicalCpuCount()).get(), NSTR("cpu_physical_cores"));
    setIfPresent(device.get(), cpuName().get(), NSTR("cpu_model"));
    int32_t clock = cpuClockMHz();
    if (clock > 0) device->setObjectForKey(NNumber::numberWithInt(clock).get(), NSTR("cpu_mhz"));
    setIfPresent(device.get(), NLocale::currentLocale().get(), NSTR("locale"));
    if (NRef<NDictionary> serials = serialsDictionary()) device->addEntriesFromDictionary(serials.get());
    return device;
}
