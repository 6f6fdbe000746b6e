// Prints what the device information and device identifiers answer on this computer, one fact a
// line: the identifiers, the reported and the real operating system, and whether each management-data
// query the device information asks is answered. The registry is the one the environment names
// (QUENDAL_REGISTRY_USER, QUENDAL_REGISTRY_MACHINE), so a test can run it on a folder of its own.
#include <cstdio>

#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "platform/device/NWbemAccessor.h"
#include "security/DeviceIdentityStartup.h"
#include "security/NDeviceInfo.h"

namespace {

const char* utf8(const NRef<NString>& text) {
    return text ? text->UTF8String() : "<absent>";
}

int run() {
    NRef<NDeviceInfo> info = NDeviceInfo::sharedInfo();
    if (!info) return 1;
    std::printf("hardware %s\n", utf8(info->deviceUID()));
    std::printf("software %s\n", utf8(info->softwareDeviceUID()));
    std::printf("os %s %s %s\n", utf8(info->platformName()), utf8(info->osName()),
                utf8(info->osVersionString()));
    std::printf("description %s\n", utf8(info->osDescription()));
    std::printf("name %s\n", utf8(info->computerName()));
    std::printf("model %s\n", utf8(info->computerModel()));
    NRef<NWbemAccessor> wmi = NWbemAccessor::create();
    const char* queries[] = {"SELECT SerialNumber FROM Win32_BIOS",
                             "SELECT SerialNumber FROM Win32_BaseBoard",
                             "SELECT SerialNumber FROM Win32_OperatingSystem",
                             "SELECT Manufacturer, Model, SystemType FROM Win32_ComputerSystem",
                             "SELECT CurrentClockSpeed, NumberOfCores FROM Win32_Processor",
                             "SELECT Antecedent, Dependent FROM Win32_LogicalDiskToPartition",
                             "SELECT SerialNumber, Tag FROM Win32_PhysicalMedia",
                             "SELECT * FROM Win32_PhysicalMedia",
                             "SELECT * FROM Win32_DiskDrive"};
    for (const char* query : queries) {
        NRef<NArray> rows = wmi ? wmi->query(NString::stringWithUTF8String(query).get()) : nullptr;
        std::printf("query %s: %s\n", rows ? "answered" : "failed", query);
    }
    return 0;
}

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferDeviceIdentity);
}

}  // namespace

int main() {
    nstartup(&offer);
    int status = run();
    nshutdown();
    return status;
}
