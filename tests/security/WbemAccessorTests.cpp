// The management-data queries answered from canned facts, and the readers of the raw facts given odd
// or damaged contents.
#include <gtest/gtest.h>

#include <string>

#include "DeviceFactsSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "platform/device/NSystemFacts.h"
#include "platform/device/NWbemAccessor.h"
#include "platform/device/NWinSecurity.h"
#include "support/LogCapture.h"

namespace {

// The rows as "Key=value;Key=#number;Key=null", keys sorted, rows joined by " | ".
std::string render(NArray* rows) {
    if (!rows) return "<failed>";
    std::string out;
    for (uint64_t i = 0; i < rows->count(); ++i) {
        NDictionary* row = ncast<NDictionary>(rows->objectAtIndexNoRetain(i));
        NRef<NMutableArray> keys = row->allKeys();
        std::vector<std::string> names;
        for (uint64_t k = 0; k < keys->count(); ++k)
            names.push_back(ncast<NString>(keys->objectAtIndexNoRetain(k))->stdString(NStringEncodingUTF8));
        std::sort(names.begin(), names.end());
        if (i) out += " | ";
        for (size_t k = 0; k < names.size(); ++k) {
            NRef<NObject> value = row->objectForKey(NString::stringWithUTF8String(names[k].c_str()).get());
            std::string shown = "null";
            if (NString* text = ncast<NString>(value.get())) shown = text->stdString(NStringEncodingUTF8);
            if (NNumber* number = ncast<NNumber>(value.get()))
                shown = "#" + std::to_string(number->intValue());
            out += (k ? ";" : "") + names[k] + "=" + shown;
        }
    }
    return out;
}

std::string query(CannedFacts* facts, const char* wql, uint32_t* error = nullptr) {
    NRef<NWbemAccessor> wmi = NWbemAccessor::createWithFacts(facts);
    return render(wmi->query(NString::stringWithUTF8String(wql).get(), error).get());
}

TEST(WbemAccessor, RowsOfEachClass) {
    NRef<CannedFacts> facts = typicalMachine();
    facts->denyFile("/sys/class/dmi/id/board_serial");
    const char* prefix = "\\\\workstation-7\\root\\cimv2:";
    struct Case {
        const char* wql;
        std::string rows;
    } cases[] = {
        {"SELECT SerialNumber FROM Win32_BIOS", "SerialNumber=PSN-1234"},
        {"select serialnumber from win32_baseboard", "SerialNumber=null"},
        {"SELECT Manufacturer, Model, SystemType FROM Win32_ComputerSystem",
         "Manufacturer=Contoso;Model=X1;SystemType=x64-based PC"},
        {"SELECT SerialNumber FROM Win32_OperatingSystem", "SerialNumber=null"},
        {"SELECT * FROM Win32_OperatingSystem",
         "Caption=Debian GNU/Linux 12 (bookworm);SerialNumber=null;Version=6.1.0-18-amd64"},
        {"SELECT CurrentClockSpeed, NumberOfCores FROM Win32_Processor",
         "CurrentClockSpeed=#2894;NumberOfCores=#2"},
        {"SELECT SerialNumber, Tag FROM Win32_PhysicalMedia",
         "SerialNumber=NV-1;Tag=\\\\.\\PHYSICALDRIVE0 | SerialNumber=S1XYZ;Tag=\\\\.\\PHYSICALDRIVE1"},
        {"SELECT * FROM Win32_DiskDrive",
         "Index=#0;Model=null;Name=\\\\.\\PHYSICALDRIVE0;SerialNumber=NV-1 | "
         "Index=#1;Model=Disk Model A;Name=\\\\.\\PHYSICALDRIVE1;SerialNumber=S1XYZ"},
        {"SELECT Antecedent, Dependent FROM Win32_LogicalDiskToPartition",
         std::string("Antecedent=") + prefix +
             "Win32_DiskPartition.DeviceID=\"Disk #1, Partition #1\";Dependent=" + prefix +
             "Win32_LogicalDisk.DeviceID=\"/\" | Antecedent=" + prefix +
             "Win32_DiskPartition.DeviceID=\"Disk #0, Partition #0\";Dependent=" + prefix +
             "Win32_LogicalDisk.DeviceID=\"/home\""},
    };
    for (const Case& c : cases) {
        uint32_t error = 1;
        EXPECT_EQ(query(facts.get(), c.wql, &error), c.rows) << c.wql;
        EXPECT_EQ(error, 0u) << c.wql;
    }
}

TEST(WbemAccessor, ProcessorPackagesAndFallbackClock) {
    NRef<CannedFacts> facts = nnew<CannedFacts>();
    facts->setFile(
        "/proc/cpuinfo",
        "processor: 0\nphysical id: 0\ncore id: 0\n\nprocessor: 1\nphysical id: 0\ncore id: 1\n\n"
        "processor: 2\nphysical id: 0\ncore id: 0\n\nprocessor: 3\nphysical id: 1\ncpu MHz: 999.5\n");
    facts->setFile("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "2400000\n");
    EXPECT_EQ(query(facts.get(), "SELECT * FROM Win32_Processor"),
              "CurrentClockSpeed=#2400;Name=null;NumberOfCores=#2;NumberOfLogicalProcessors=#3 | "
              "CurrentClockSpeed=#1000;Name=null;NumberOfCores=#1;NumberOfLogicalProcessors=#1");
    NRef<CannedFacts> none = nnew<CannedFacts>();
    EXPECT_EQ(query(none.get(), "SELECT * FROM Win32_Processor"), "");
    EXPECT_EQ(query(none.get(), "SELECT SerialNumber FROM Win32_BIOS"), "SerialNumber=null");
}

TEST(WbemAccessor, QueriesItCannotAnswerFail) {
    NRef<CannedFacts> facts = typicalMachine();
    LogCapture log;
    struct Case {
        const char* wql;
        uint32_t error;
    } cases[] = {
        {"SELECT SerialNumber FROM Win32_Nothing", kNWbemInvalidClass},
        {"SELECT Colour FROM Win32_BIOS", kNWbemInvalidQuery},
        {"SELECT FROM Win32_BIOS", kNWbemInvalidQuery},
        {"SELECT SerialNumber FROM Win32_BIOS WHERE x = 1", kNWbemInvalidQuery},
        {"DELETE Win32_BIOS", kNWbemInvalidQuery},
        {"", kNWbemInvalidQuery},
    };
    for (const Case& c : cases) {
        uint32_t error = 0;
        EXPECT_EQ(query(facts.get(), c.wql, &error), "<failed>") << c.wql;
        EXPECT_EQ(error, c.error) << c.wql;
    }
    EXPECT_TRUE(log.contains("[WbemAccessor    ] querying failed with error [0x80041010]."));
}

TEST(SystemFactsReaders, OddContentsGiveFewerFactsNeverAFailure) {
    EXPECT_EQ(NSystemFacts::parseOSRelease(
                  "NAME='Odd \"One\"'\n#PRETTY_NAME=x\nVERSION=\"1 \\\"q\\\"\"\n=\nnoequals\n")
                  .name,
              "Odd \"One\"");
    EXPECT_EQ(NSystemFacts::parseOSRelease("VERSION=\"1 \\\"q\\\"\"").version, "1 \"q\"");
    EXPECT_TRUE(NSystemFacts::parseCPUInfo("garbage\n\n::::\nprocessor\n").empty());
    EXPECT_TRUE(NSystemFacts::parseCPUInfo("").empty());
    std::vector<NProcessorFacts> odd =
        NSystemFacts::parseCPUInfo("processor: 0\nphysical id: -5\ncpu cores: 99999999999\ncpu MHz: nan\n");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].cores, 1);
    EXPECT_EQ(odd[0].clockMHz, 0);
    EXPECT_EQ(NSystemFacts::parseVPDSerial(std::string("\0\x80", 2)), "");
    EXPECT_EQ(NSystemFacts::parseVPDSerial(std::string("\0\x80\0\x04SN\0\0", 8)), "SN");
    EXPECT_EQ(NSystemFacts::unescapeMountField("/mnt/my\\040disk\\"), "/mnt/my disk\\");
    EXPECT_EQ(NSystemFacts::unescapeMountField("/a\\09z"), "/a\\09z");

    NRef<CannedFacts> facts = nnew<CannedFacts>();
    facts->setFile(
        "/proc/self/mountinfo",
        "x\n1 2 3\n28 1 8:x / / rw - ext4 /dev/sda rw\n28 1 8:2 / - ext4\n"
        "29 1 99999999999:1 / /big rw - ext4 /dev/x rw\n30 1 7:0 / /\\040odd rw - ext4 /dev/loop0 rw\n");
    NSystemFacts system(facts.get());
    std::vector<NMountFacts> mounts = system.blockMounts();
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mountPoint, "/ odd");
    EXPECT_EQ(mounts[0].disk, -1);
    facts->setFile("/etc/machine-id", "not-an-id\n");
    EXPECT_EQ(system.machineId(), "");
    facts->setFile("/etc/machine-id", std::string(32, '0'));
    EXPECT_EQ(system.machineId(), "");
    facts->setFile("/sys/class/dmi/id/product_serial", std::string("AB\0CD\nEF", 8));
    EXPECT_EQ(system.dmiValue("product_serial").text, "AB");
}

TEST(SystemFactsReaders, VolumesOverDeviceMapperReachTheirDisk) {
    NRef<CannedFacts> facts = typicalMachine();
    facts->links["/sys/dev/block/254:0"] = "../../devices/virtual/block/dm-0";
    facts->folders["/sys/dev/block/254:0/slaves"] = {"sda3"};
    facts->setFile("/sys/class/block/sda3/dev", "8:3\n");
    facts->links["/sys/dev/block/8:3"] = "../../devices/pci0000:00/ata1/host0/block/sda/sda3";
    facts->setFile("/sys/dev/block/8:3/partition", "3\n");
    // A volume that names itself as its member must not loop.
    facts->links["/sys/dev/block/254:1"] = "../../devices/virtual/block/dm-1";
    facts->folders["/sys/dev/block/254:1/slaves"] = {"dm-1"};
    facts->setFile("/sys/class/block/dm-1/dev", "254:1\n");
    facts->setFile(
        "/proc/self/mountinfo",
        "28 1 254:0 / / rw - ext4 /dev/mapper/root rw\n29 1 254:1 / /loop rw - ext4 /dev/dm-1 rw\n");
    NSystemFacts system(facts.get());
    std::vector<NMountFacts> mounts = system.blockMounts();
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].disk, 1);
    EXPECT_EQ(mounts[0].partition, 2);
    EXPECT_EQ(mounts[1].disk, -1);
}

TEST(SessionsAndAccounts, TheRunningSessionsUserAndItsIdentifier) {
    NRef<CannedFacts> facts = typicalMachine();
    facts->setFile("/proc/self/sessionid", "7\n");
    NRef<NWTSApiHelper> sessions = nnew<NWTSApiHelper>(facts.get());
    uint32_t session = 0;
    ASSERT_EQ(sessions->sessionOfCurrentProcess(&session), NResultOK);
    EXPECT_EQ(session, 7u);
    NRef<NString> user, domain;
    ASSERT_EQ(sessions->userNameForSession(7, &user), NResultOK);
    ASSERT_EQ(sessions->domainForSession(7, &domain), NResultOK);
    EXPECT_EQ(user->stdString(NStringEncodingUTF8), "alice");
    EXPECT_EQ(domain->stdString(NStringEncodingUTF8), "workstation-7");
    EXPECT_EQ(sessions->userNameForSession(8, &user), NResultNotFound);
    std::string sid;
    int32_t type = 0;
    ASSERT_EQ(nplatform::lookupAccountName(facts.get(), "workstation-7\\alice", &sid, &type), NResultOK);
    EXPECT_EQ(sid, "S-1-22-1-1000");
    EXPECT_EQ(type, kNSidTypeUser);
    EXPECT_EQ(nplatform::lookupAccountName(facts.get(), "bob", &sid, &type), NResultNotFound);
    facts->setFile("/proc/self/sessionid", "99999999999\n");
    EXPECT_EQ(sessions->sessionOfCurrentProcess(&session), NResultNotFound);
}

TEST(SessionsAndAccounts, PrivilegesAreTheProcessCapabilities) {
    uint32_t value = 0;
    EXPECT_EQ(nplatform::NProcessToken::lookupPrivilegeValue("SeBackupPrivilege", &value), NResultNotFound);
    ASSERT_EQ(nplatform::NProcessToken::lookupPrivilegeValue("SeTakeOwnershipPrivilege", &value), NResultOK);
    NRef<nplatform::NProcessToken> token;
    ASSERT_EQ(nplatform::openProcessToken(&token), NResultOK);
    bool enabled = false;
    ASSERT_EQ(token->privilegeCheck(value, &enabled), NResultOK);
    // Enabling what is in force already changes nothing; an ordinary user holds no such right.
    NResult result = nplatform::WinHelper::enablePrivilege(token.get(), "SeTakeOwnershipPrivilege", true);
    if (enabled)
        EXPECT_EQ(result, NResultOK);
    else
        EXPECT_LT(result.code(), 0);
    EXPECT_EQ(nplatform::WinHelper::enablePrivilege(token.get(), "NoSuchPrivilege", true), NResultNotFound);
}

}  // namespace
