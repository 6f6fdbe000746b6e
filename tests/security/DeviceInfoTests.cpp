// The device information: the version tests, name tables and composed forms of the base, the release
// and edition tables, and the values of this system's implementation on canned facts.
#include <gtest/gtest.h>

#include <string>

#include "DeviceFactsSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/text/NString.h"
#include "security/NDeviceInfoPosix.h"
#include "security/NWindowsVersion.h"
#include "support/TestFiles.h"

namespace {

std::string infoText(NString* value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string("<absent>");
}
std::string infoText(const NRef<NString>& value) {
    return infoText(value.get());
}

// A device whose values the test sets.
class FakeDevice : public NDeviceInfo {
    N_OBJECT(FakeDevice)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeDevice)
        return NDeviceInfo::cast(token);
    }
    NRef<NString> deviceUID() override { return uid; }
    NRef<NString> softwareDeviceUID() override { return softwareUid; }
    NRef<NString> osSerial() override { return nullptr; }
    NRef<NString> computerModel() override { return NString::constantString("Contoso (X1)"); }
    int32_t cpuCoreCount() override { return 4; }
    int32_t cpuClockMHz() override { return clock; }
    int32_t osType() override { return type; }
    void osVersion(int32_t* major, int32_t* minor, int32_t* build) override {
        if (major) *major = version[0];
        if (minor) *minor = version[1];
        if (build) *build = version[2];
    }
    int32_t cpuArchitecture() override { return 2; }

    int32_t type = kNOSTypeWindows;
    int32_t version[3] = {10, 0, 19045};
    int32_t clock = 0;
    NRef<NString> uid, softwareUid;
};

TEST(DeviceInfoTables, VersionTestsFollowTheOperatingSystemAndItsVersion) {
    // Columns: XP, Vista, 7, 8, 10, 10 build 17763, 11, then every macOS test.
    struct Case {
        int32_t type, major, minor, build;
        const char* windows;
        bool macOS;
    } cases[] = {
        {kNOSTypeWindows, 10, 0, 19045, "1111110", false}, {kNOSTypeWindows, 10, 0, 22000, "1111111", false},
        {kNOSTypeWindows, 10, 0, 17762, "1111100", false}, {kNOSTypeWindows, 6, 1, 7601, "1110000", false},
        {kNOSTypeWindows, 6, 2, 9200, "1111000", false},   {kNOSTypeWindows, 6, 0, 6000, "1100000", false},
        {kNOSTypeWindows, 5, 1, 2600, "1000000", false},   {kNOSTypeWindows, 5, 0, 2195, "0000000", false},
        {kNOSTypeWindows, 10, 1, 0, "1111111", false},     {kNOSTypeMacOS, 10, 15, 0, "0000000", true},
        {kNOSTypeMacOS, 11, 0, 0, "0000000", true},        {kNOSTypeLinux, 10, 0, 22000, "0000000", false},
    };
    for (const Case& c : cases) {
        NRef<FakeDevice> device = nnew<FakeDevice>();
        device->type = c.type;
        device->version[0] = c.major, device->version[1] = c.minor, device->version[2] = c.build;
        std::string windows;
        for (bool flag :
             {device->isWindowsXPOrLater(), device->isWindowsVistaOrLater(), device->isWindows7OrLater(),
              device->isWindows8OrLater(), device->isWindows10OrLater(),
              device->isWindows10Build17763OrLater(), device->isWindows11OrLater()})
            windows += flag ? '1' : '0';
        EXPECT_EQ(windows, c.windows) << c.type << " " << c.major << "." << c.minor << "." << c.build;
        for (bool flag :
             {device->isMacOS10_6OrLater(), device->isMacOS10_10OrLater(), device->isMacOS10_15OrLater()})
            EXPECT_EQ(flag, c.macOS) << c.major << "." << c.minor;
    }
    NRef<FakeDevice> old = nnew<FakeDevice>();
    old->type = kNOSTypeMacOS, old->version[0] = 10, old->version[1] = 5;
    EXPECT_FALSE(old->isMacOS10_6OrLater());
    old->version[1] = 9;
    EXPECT_TRUE(old->isMacOS10_9OrLater());
    EXPECT_FALSE(old->isMacOS10_10OrLater());
}

TEST(DeviceInfoTables, PlatformAndArchitectureNames) {
    struct Case {
        int32_t code;
        const char* name;
        const char* tag;
    } platforms[] = {
        {0, "Mac OS X", "macOS"},   {3, "Windows", "windows"}, {5, "Windows Phone", "windowsphone"},
        {6, "Linux", "linux"},      {9, "wasm", "wasm"},       {10, "<absent>", "unknown"},
        {-1, "<absent>", "unknown"}};
    for (const Case& c : platforms) {
        EXPECT_EQ(infoText(NDeviceInfo::platformNameForType(c.code)), c.name) << c.code;
        EXPECT_EQ(infoText(NDeviceInfo::platformTagForType(c.code)), c.tag) << c.code;
    }
    const char* architectures[] = {"Unknown", "x86", "x86_64", "ARM", "ARM64", "Unknown"};
    for (int32_t code = 0; code < 6; ++code)
        EXPECT_EQ(infoText(NDeviceInfo::architectureNameForCode(code)), architectures[code]);
}

TEST(DeviceInfoComposedForms, SummaryAndDictionaryLeaveOutWhatIsAbsent) {
    NRef<FakeDevice> device = nnew<FakeDevice>();
    device->uid = NString::constantString("HW");
    device->softwareUid = NString::constantString("HW");
    std::string summary = infoText(device->systemSummary());
    EXPECT_EQ(summary.rfind("Windows 10.0.19045 Contoso (X1) cpus: x86_64 l:4 p:4", 0), 0u) << summary;
    EXPECT_EQ(summary.find("MHz"), std::string::npos);
    NRef<NMutableDictionary> dictionary = device->deviceDictionary();
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("deviceuid"))), "HW");
    EXPECT_FALSE(dictionary->objectForKey(NSTR("deviceuidsw")));
    EXPECT_FALSE(dictionary->objectForKey(NSTR("deviceuidhw")));
    EXPECT_FALSE(dictionary->objectForKey(NSTR("cpu_mhz")));
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("osTag"))), "windows");
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("os_version"))), "10.0.19045");
    EXPECT_EQ(dictionary->intForKey(NSTR("cpu_logical_cores")), 4);

    device->clock = 2400;
    device->softwareUid = NString::constantString("SW");
    summary = infoText(device->systemSummary());
    EXPECT_NE(summary.find("l:4 p:4 2400 MHz"), std::string::npos) << summary;
    dictionary = device->deviceDictionary();
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("deviceuidsw"))), "SW");
    EXPECT_EQ(dictionary->intForKey(NSTR("cpu_mhz")), 2400);
}

TEST(WindowsVersionTables, ReleaseCodesAndNames) {
    struct Case {
        uint32_t major, minor, build;
        uint8_t productType;
        int32_t code;
        const char* name;
    } cases[] = {
        {5, 0, 2195, 1, 1, "2000"},
        {5, 1, 2600, 1, 2, "XP"},
        {5, 2, 3790, 3, 10, "Server 2003"},
        {6, 0, 6002, 1, 3, "Vista"},
        {6, 1, 7601, 1, 4, "7"},
        {6, 2, 9200, 1, 5, "8"},
        {6, 3, 9600, 1, 6, "8.1"},
        {6, 1, 7601, 3, 12, "Server 2008 R2"},
        {6, 3, 9600, 2, 14, "Server 2012 R2"},
        {10, 0, 19045, 1, 7, "10"},
        {10, 0, 22631, 1, 8, "11"},
        {10, 1, 0, 1, 8, "11"},
        {10, 0, 14393, 3, 15, "Server 2016"},
        {10, 0, 17763, 3, 16, "Server 2019"},
        {10, 0, 20348, 3, 17, "Server 2022"},
        {10, 0, 25398, 3, 9, "Server"},
        {6, 4, 9800, 1, 0, "6.4.9800"},
        {11, 0, 1, 1, 0, "11.0.1"},
    };
    for (const Case& c : cases) {
        NWindowsVersionRecord version;
        version.major = c.major, version.minor = c.minor, version.build = c.build;
        version.platformId = kNWindowsPlatformNT;
        version.productType = c.productType;
        int32_t code = nwindowsOSCode(version);
        EXPECT_EQ(code, c.code) << c.major << "." << c.minor << "." << c.build;
        EXPECT_EQ(infoText(nwindowsOSName(code, version)), c.name);
    }
    NWindowsVersionRecord other;
    other.major = 10, other.platformId = 1;
    EXPECT_EQ(nwindowsOSCode(other), 0);
}

TEST(WindowsVersionTables, EditionsOfProductTypes) {
    struct Case {
        uint32_t type, major;
        const char* edition;
        bool business;
    } cases[] = {
        {48, 10, "Professional", true},
        {101, 10, "Standard", false},
        {121, 10, "Education", true},
        {121, 6, "Education", false},
        {122, 10, "Education N", false},
        {4, 10, "Enterprise", true},
        {2, 6, "Home Basic", false},
        {57, 10, "Unknown", true},
        {999, 10, "Unknown", true},
        {24, 6, "Windows Server 2008 for Windows Essential Server Soutions", true},
    };
    for (const Case& c : cases) {
        bool business = !c.business;
        EXPECT_EQ(infoText(nwindowsEditionForProductType(c.type, c.major, &business)), c.edition) << c.type;
        EXPECT_EQ(business, c.business) << c.type;
    }
}

TEST(WindowsVersionTables, EditionsOfSuiteFlags) {
    struct Case {
        uint32_t suite;
        int32_t code;
        NWindowsSystemMetrics metrics;
        const char* edition;
        bool business;
    } cases[] = {
        {0x400 | 0x80, 10, {}, "Web Edition", true},
        {0x2, 1, {}, "Advanced Server", true},
        {0x2, 10, {}, "Enterprise", true},
        {0x200, 2, {}, "Home", false},
        {0x200, 2, {false, true, false, false}, "Starter", false},
        {0, 2, {true, false, false, false}, "Media Center", true},
        {0, 2, {}, "Professional", true},
        {0x80, 10, {false, false, false, true}, "R2, Datacenter", true},
        {0, 10, {false, false, false, true}, "R2", true},
        {0, 4, {}, "Unknown", true},
    };
    for (const Case& c : cases) {
        NWindowsVersionRecord version;
        version.suiteMask = c.suite;
        bool business = !c.business;
        EXPECT_EQ(infoText(nwindowsEditionForSuite(version, c.code, c.metrics, &business)), c.edition)
            << c.suite;
        EXPECT_EQ(business, c.business) << c.suite;
    }
}

class DeviceInfoPosixTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        registry_ = nnew<NFileManagerRegistry>(folder_.nfile("user").get(), folder_.nfile("machine").get());
    }
    NRef<NDeviceInfoPosix> device(CannedFacts* facts) {
        return nnew<NDeviceInfoPosix>(facts, registry_.get());
    }

    TempFolder folder_{"devinfo"};
    NRef<NFileManagerRegistry> registry_;
};

TEST_F(DeviceInfoPosixTest, ReportsAWindows10DesktopAndNamesTheRealSystemToPeople) {
    NRef<CannedFacts> facts = typicalMachine();
    NRef<NDeviceInfoPosix> info = device(facts.get());
    int32_t major = 0, minor = 0, build = 0;
    info->osVersion(&major, &minor, &build);
    EXPECT_EQ(info->osType(), kNOSTypeWindows);
    EXPECT_EQ(infoText(info->osVersionString()), "10.0.19045");
    EXPECT_EQ(infoText(info->osName()), "10");
    EXPECT_EQ(infoText(info->osEdition()), "Professional");
    EXPECT_TRUE(info->isBusinessEdition());
    EXPECT_FALSE(info->osServicePack());
    EXPECT_TRUE(info->isWindows10Build17763OrLater());
    EXPECT_FALSE(info->isWindows11OrLater());
    EXPECT_EQ(infoText(info->platformTag()), "windows");
    EXPECT_EQ(infoText(info->architectureName()), "x86_64");
    EXPECT_EQ(infoText(info->computerName()), "workstation-7");
    EXPECT_EQ(infoText(info->deviceName()), "workstation-7");
    EXPECT_EQ(infoText(info->cpuName()), "Test CPU 3000");
    EXPECT_EQ(infoText(info->userName()), "alice");
    EXPECT_EQ(infoText(info->fullUserName()), "Alice Example");
    EXPECT_EQ(infoText(info->osDescription()), "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64");
    std::string summary = infoText(info->systemSummary());
    EXPECT_EQ(summary.rfind("Windows 10.0.19045 Contoso (X1) cpus: Test CPU 3000 x86_64 l:2 p:2 2894 MHz", 0),
              0u)
        << summary;
    EXPECT_NE(summary.find(" system: Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"),
              std::string::npos);
}

// The device the cloud gateway hears of in the register message names this system, while the
// values peers parse stay those of the Windows 10 desktop.
TEST_F(DeviceInfoPosixTest, TheGatewaysDeviceDictionaryNamesThisSystem) {
    NRef<CannedFacts> facts = typicalMachine();
    NRef<NDeviceInfoPosix> info = device(facts.get());
    NRef<NMutableDictionary> dictionary = info->deviceDictionary();
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("os"))), "Linux");
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("osTag"))), "linux");
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("os_name"))), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("os_version"))), "6.1.0-18-amd64");
    EXPECT_FALSE(dictionary->objectForKey(NSTR("os_edition")));
    EXPECT_FALSE(dictionary->objectForKey(NSTR("os_servicepack")));
    EXPECT_EQ(infoText(dictionary->stringForKey(NSTR("cpu_arch"))), "x86_64");
    EXPECT_EQ(infoText(info->platformTag()), "windows");
    EXPECT_EQ(infoText(info->osVersionString()), "10.0.19045");
    // Without os-release or the kernel's release: the family name, and no version.
    NRef<CannedFacts> bare = nnew<CannedFacts>();
    NRef<NMutableDictionary> plain = device(bare.get())->deviceDictionary();
    EXPECT_EQ(infoText(plain->stringForKey(NSTR("os_name"))), "Linux");
    EXPECT_FALSE(plain->objectForKey(NSTR("os_version")));
}

TEST_F(DeviceInfoPosixTest, ArchitectureOfTheKernel) {
    struct Case {
        const char* machine;
        int32_t code;
    } cases[] = {{"x86_64", 2}, {"i686", 1}, {"armv7l", 3}, {"aarch64", 0}, {"riscv64", 0}, {"", 0}};
    for (const Case& c : cases) {
        NRef<CannedFacts> facts = nnew<CannedFacts>();
        facts->machineName = c.machine;
        EXPECT_EQ(device(facts.get())->cpuArchitecture(), c.code) << c.machine;
    }
}

TEST_F(DeviceInfoPosixTest, ModelProcessorsAndSerials) {
    NRef<CannedFacts> facts = typicalMachine();
    facts->setFile("/proc/cpuinfo",
                   "processor: 0\nphysical id: 0\ncpu cores: 4\ncpu MHz: 3000.2\n\n"
                   "processor: 1\nphysical id: 1\ncpu cores: 6\ncpu MHz: 2100.7\n");
    NRef<NDeviceInfoPosix> info = device(facts.get());
    EXPECT_EQ(infoText(info->computerModel()), "Contoso (X1)");
    EXPECT_EQ(info->cpuCoreCount(), 10);   // summed over the packages
    EXPECT_EQ(info->cpuClockMHz(), 2101);  // the last package's clock
    EXPECT_EQ(infoText(info->biosSerial()), "PSN-1234");
    EXPECT_EQ(infoText(info->baseBoardSerial()), "MB 5678");
    EXPECT_FALSE(info->osSerial());

    struct Case {
        const char* vendor;
        const char* product;
        const char* model;
    } models[] = {{"Contoso", nullptr, "Contoso"},
                  {nullptr, "X1", "X1"},
                  {nullptr, nullptr, "unknown"},
                  {" ", "", "unknown"}};
    for (const Case& c : models) {
        NRef<CannedFacts> bare = nnew<CannedFacts>();
        if (c.vendor) bare->setFile("/sys/class/dmi/id/sys_vendor", c.vendor);
        if (c.product) bare->setFile("/sys/class/dmi/id/product_name", c.product);
        EXPECT_EQ(infoText(device(bare.get())->computerModel()), c.model);
    }
}

TEST_F(DeviceInfoPosixTest, RootOnlySerialsAndMissingFilesAreAbsentAndRetried) {
    NRef<CannedFacts> facts = typicalMachine();
    facts->denyFile("/sys/class/dmi/id/product_serial");
    facts->removeFile("/sys/class/dmi/id/board_serial");
    NRef<NDeviceInfoPosix> info = device(facts.get());
    EXPECT_FALSE(info->biosSerial());
    EXPECT_TRUE(info->biosSerialUnreadable());
    EXPECT_FALSE(info->baseBoardSerial());
    EXPECT_FALSE(info->baseBoardSerialUnreadable());
    facts->setFile("/sys/class/dmi/id/product_serial", "LATER\n");
    EXPECT_EQ(infoText(info->biosSerial()), "LATER");
    facts->setFile("/sys/class/dmi/id/product_serial", "CHANGED\n");
    EXPECT_EQ(infoText(info->biosSerial()), "LATER");  // kept once found
}

TEST_F(DeviceInfoPosixTest, MacAddressesInSystemOrderWithoutLoopback) {
    struct Case {
        std::vector<NDeviceFactsAdapter> adapters;
        const char* list;
        const char* primary;
    } cases[] = {
        {{adapter("lo", {0, 0, 0, 0, 0, 0}, true), adapter("wg0", {}),
          adapter("eth0", {0x00, 0x1A, 0x2b, 0x3c, 0x4d, 0x5e})},
         "(null),00:1a:2b:3c:4d:5e",
         "00:1a:2b:3c:4d:5e"},
        {{adapter("ib0", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), adapter("x", {0xab, 0xcd})},
         "01:02:03:04:05:06,ab:cd",
         "01:02:03:04:05:06"},
        {{adapter("lo", {0, 0, 0, 0, 0, 0}, true)}, "", "<absent>"},
        {{}, "", "<absent>"},
    };
    for (const Case& c : cases) {
        NRef<CannedFacts> facts = nnew<CannedFacts>();
        facts->adapterList = c.adapters;
        NRef<NDeviceInfoPosix> info = device(facts.get());
        EXPECT_EQ(infoText(info->macAddresses()->componentsJoinedByString(NSTR(",")).get()), c.list);
        EXPECT_EQ(infoText(info->primaryMacAddress()), c.primary);
    }
}

TEST_F(DeviceInfoPosixTest, VolumeSerialBytesLeastSignificantFirst) {
    EXPECT_EQ(infoText(NDeviceInfoPosix::volumeSerialText(0x1A2B3C4Du)), "4D3C2B1A");
    EXPECT_EQ(infoText(NDeviceInfoPosix::volumeSerialText(0x000000FFu)), "FF000000");
    EXPECT_EQ(NDeviceInfoPosix::volumeSerialOfFileSystemId(0x1111111100000000ULL | 0x0B3A2D5CULL),
              0x1A2B3C4Du);

    NRef<CannedFacts> facts = typicalMachine();
    facts->fileSystemIds["/"] = 0;  // the root gives no serial: the next volume does
    facts->fileSystemIds["/home"] = 0x00000000DDCCBBAAULL;
    NRef<NDeviceInfoPosix> info = device(facts.get());
    EXPECT_EQ(infoText(info->firstVolumeSerial()), "AABBCCDD");

    NRef<CannedFacts> none = typicalMachine();
    none->fileSystemIds.clear();
    NRef<NDeviceInfoPosix> without = device(none.get());
    EXPECT_FALSE(without->firstVolumeSerial());
    NRef<NDictionary> serials = without->serialsDictionary();
    EXPECT_FALSE(serials->objectForKey(NSTR("hdd_volume_serial")));
    EXPECT_EQ(infoText(without->serialsDescription()).find("HDD VOLUME"), std::string::npos);
}

TEST_F(DeviceInfoPosixTest, SystemDiskSerialProcedure) {
    struct Case {
        const char* name;
        const char* sdaSerial;   // the root's disk
        const char* nvmeSerial;  // the other disk
        std::string sdaPage;     // raw unit serial number page of sda; empty: none
        bool rootMounted;
        const char* expected;
    } cases[] = {
        {"the system volume's disk, trimmed", "  S1XYZ \t\n", "NV-1", "", true, "S1XYZ"},
        {"no serial on the system disk: the first disk that has one", "", "NV-1", "", true, "NV-1"},
        {"no system volume: the first disk that has one", "S1XYZ", "NV-1", "", false, "NV-1"},
        {"no text serial: the unit serial number page", "", "", std::string("\0\x80\0\x08  PAGE-9", 12), true,
         "PAGE-9"},
        {"a page of another kind is no serial", "", "", std::string("\0\x83\0\x08  PAGE-9", 12), true, ""},
        {"a page shorter than its length", "", "", std::string("\0\x80\x10\0ABC", 7), true, "ABC"},
        {"nothing anywhere: the empty text", "", "", "", true, ""},
    };
    for (const Case& c : cases) {
        NRef<CannedFacts> facts = typicalMachine();
        addDisks(facts.get(), c.sdaSerial, c.nvmeSerial);
        if (!*c.sdaSerial) facts->removeFile("/sys/block/sda/device/serial");
        if (!*c.nvmeSerial) facts->removeFile("/sys/block/nvme0n1/device/serial");
        if (!c.sdaPage.empty()) facts->setFile("/sys/block/sda/device/vpd_pg80", c.sdaPage);
        if (!c.rootMounted) facts->setFile("/proc/self/mountinfo", "");
        NRef<NDeviceInfoPosix> info = device(facts.get());
        EXPECT_EQ(infoText(info->systemDiskSerial()), c.expected) << c.name;
        EXPECT_EQ(infoText(info->serialsDictionary()->stringForKey(NSTR("hdd_serial"))), c.expected)
            << c.name;
        int reads = facts->reads;
        (void)info->systemDiskSerial();  // found once per process, even when empty
        EXPECT_EQ(facts->reads, reads) << c.name;
    }
}

TEST_F(DeviceInfoPosixTest, SerialsDictionaryAndDescription) {
    NRef<CannedFacts> facts = typicalMachine();
    NRef<NDeviceInfoPosix> info = device(facts.get());
    NRef<NDictionary> serials = info->serialsDictionary();
    EXPECT_EQ(infoText(serials->stringForKey(NSTR("bios_serial"))), "PSN-1234");
    EXPECT_EQ(infoText(serials->stringForKey(NSTR("mb_serial"))), "MB 5678");
    EXPECT_EQ(infoText(serials->stringForKey(NSTR("hdd_serial"))), "S1XYZ");
    EXPECT_EQ(infoText(serials->stringForKey(NSTR("hdd_volume_serial"))), "4D3C2B1A");
    EXPECT_EQ(serials->arrayForKey(NSTR("macs"))->count(), 2u);
    std::string guid = infoText(serials->stringForKey(NSTR("machineguid")));
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_EQ(guid.find("0123456789"), std::string::npos);  // the system's identifier itself never leaves
    EXPECT_EQ(guid[14], '4');
    std::string description = infoText(info->serialsDescription());
    EXPECT_EQ(description.rfind("BIOS S/N: PSN-1234 HDD VOLUME S/N: 4D3C2B1A", 0), 0u) << description;
    EXPECT_NE(description.find(" MACHINEGUID: " + guid), std::string::npos);

    // A machine GUID set in the registry is taken as it is.
    ASSERT_EQ(registry_->setObjectAtPath(
                  NSTR("7e1f"), NSTR("HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Cryptography/MachineGuid")),
              NResultOK);
    EXPECT_EQ(infoText(device(facts.get())->machineGuid()), "7e1f");
}

TEST_F(DeviceInfoPosixTest, ProcessorUsageNeedsTwoSamples) {
    NRef<CannedFacts> facts = typicalMachine();
    NRef<NDeviceInfoPosix> info = device(facts.get());
    EXPECT_EQ(info->processCpuUsage(), -1.0);
    // Each later sample reports the share since the one before, once the wall clock has moved; far
    // more processor time than wall-clock time gives a large percentage.
    double usage = -1.0;
    for (int sample = 1; usage == -1.0 && sample < 1000000; ++sample) {
        facts->cpuSeconds = 1e9 * sample;
        usage = info->processCpuUsage();
    }
    EXPECT_GT(usage, 100.0);
    facts->cpuSeconds = -1;
    EXPECT_EQ(info->processCpuUsage(), -1.0);
}

}  // namespace
