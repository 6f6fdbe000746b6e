// The life cycle of the device identifiers on a registry in a temporary folder and canned facts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>

#include "DeviceFactsSupport.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/text/NString.h"
#include "security/NDeviceInfoPosix.h"
#include "security/NDeviceUIDPosix.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

namespace {

// MD5 of "<MAC>:<BIOS serial>:<disk serial>" as Python's hashlib gives it.
constexpr char kTypicalUID[] = "17A5976E3495E7A4FED08EAE87A907BD";  // 00:1a:2b:3c:4d:5e:PSN-1234:S1XYZ
constexpr char kNewBiosUID[] = "4491FF07EC02589ABB6AF82F40C74FF6";  // ...:PSN-NEW:S1XYZ
constexpr char kNoBiosUID[] = "7A4E9810731BF0E9254FA58D025A9663";   // 00:1a:2b:3c:4d:5e::S1XYZ
constexpr char kNothingUID[] = "4501C091B0366D76EA3218B6CFDD8097";  // "::"
constexpr char kConfig[] = "HKEY_CURRENT_USER\\Software\\Vostrel\\Quendal\\Config";

std::string uidText(const NRef<NString>& value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string("<absent>");
}

class DeviceUIDTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    // A machine of its own: an empty registry in a new folder and the typical facts.
    void reset() {
        folder_ = std::make_unique<TempFolder>("deviceuid");
        ASSERT_FALSE(folder_->path().empty());
        registry_ = nnew<NFileManagerRegistry>(folder_->nfile("user").get(), folder_->nfile("machine").get());
        facts_ = typicalMachine();
    }
    // A new start of the program: new device information and a new store over the same registry.
    NRef<NDeviceUIDPosixGlobal> start(bool machineWide = false) {
        NRef<NDeviceInfoPosix> info = nnew<NDeviceInfoPosix>(facts_.get(), registry_.get());
        NRef<NDeviceUIDPosixGlobal> store = nnew<NDeviceUIDPosixGlobal>(info.get(), registry_.get());
        store->setMachineWide(machineWide);
        return store;
    }
    std::string stored(const char* name, const char* key = kConfig) {
        NRef<NObject> value =
            registry_->contentsAtPath(NString::stringWithFormat(NSTR("%s\\%s"), key, name).get());
        NString* string = ncast<NString>(value.get());
        return string ? string->stdString(NStringEncodingUTF8) : std::string("<absent>");
    }
    void store(const char* name, const char* value, const char* key = kConfig) {
        ASSERT_EQ(registry_->setObjectAtPath(NString::stringWithUTF8String(value).get(),
                                             NString::stringWithFormat(NSTR("%s\\%s"), key, name).get()),
                  NResultOK);
    }
    std::string configFolder() {
        return folder_->path() + "/user/HKEY_CURRENT_USER/Software/Vostrel/Quendal/Config";
    }
    static uint32_t modeOf(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFFFFFF;
    }

    std::unique_ptr<TempFolder> folder_;
    NRef<NFileManagerRegistry> registry_;
    NRef<CannedFacts> facts_;
    LogCapture log_;
};

TEST_F(DeviceUIDTest, FirstStartMakesBothAndStoresThemInAnOwnerOnlyKey) {
    NRef<NDeviceUIDPosixGlobal> uid = start();
    EXPECT_EQ(uidText(uid->configKeyPath(false)), kConfig);
    EXPECT_EQ(uidText(uid->configKeyPath(true)),
              "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Vostrel\\Quendal\\Config");
    EXPECT_EQ(uidText(uid->hardwareUID()), kTypicalUID);
    std::string software = uidText(uid->softwareUID());
    EXPECT_EQ(software.size(), 36u);
    EXPECT_TRUE(log_.contains("[UIDGlobal       ] doesn't have config."));
    EXPECT_TRUE(log_.contains("[UID             ] loading legacy uids."));
    EXPECT_TRUE(log_.contains("[UID             ] generating hardware UID."));
    EXPECT_EQ(stored("DeviceUID"), kTypicalUID);
    EXPECT_EQ(stored("DeviceUIDSW"), software);
    EXPECT_EQ(stored("BIOSSN"), "PSN-1234");
    EXPECT_EQ(stored("MotherboardSN"), "MB 5678");
    EXPECT_EQ(modeOf(configFolder()), 0700u);
    EXPECT_EQ(modeOf(configFolder() + "/values.plist"), 0600u);
}

TEST_F(DeviceUIDTest, UnchangedRestartReadsAndWritesNothing) {
    std::string software = uidText(start()->softwareUID());
    std::string before = readFile(configFolder() + "/values.plist");
    log_.clear();
    NRef<NDeviceUIDPosixGlobal> again = start();
    EXPECT_EQ(uidText(again->hardwareUID()), kTypicalUID);
    EXPECT_EQ(uidText(again->softwareUID()), software);
    EXPECT_FALSE(log_.mentions("generating"));
    EXPECT_EQ(readFile(configFolder() + "/values.plist"), before);
}

TEST_F(DeviceUIDTest, ChangedSerialsReplaceOnlyTheHardwareUID) {
    struct Case {
        const char* name;
        void (*change)(CannedFacts*);
        const char* logLine;  // null: the UID stays
        const char* uid;
    } cases[] = {
        {"new board", [](CannedFacts* f) { f->setFile("/sys/class/dmi/id/board_serial", "MB-NEW"); },
         "[UIDGlobal       ] motherboard serial number changed: [MB 5678] -> [MB-NEW].", kTypicalUID},
        {"new BIOS", [](CannedFacts* f) { f->setFile("/sys/class/dmi/id/product_serial", "PSN-NEW"); },
         "[UIDGlobal       ] bios serial number changed: [PSN-1234] -> [PSN-NEW].", kNewBiosUID},
        {"BIOS serial gone", [](CannedFacts* f) { f->removeFile("/sys/class/dmi/id/product_serial"); },
         "[UIDGlobal       ] bios serial number changed: [PSN-1234] -> [(null)].", kNoBiosUID},
        {"BIOS serial only the administrator may read",
         [](CannedFacts* f) { f->denyFile("/sys/class/dmi/id/product_serial"); }, nullptr, kTypicalUID},
        {"another first adapter alone",
         [](CannedFacts* f) { f->adapterList.erase(f->adapterList.begin() + 1); }, nullptr, kTypicalUID},
    };
    for (const Case& c : cases) {
        reset();
        std::string software = uidText(start()->softwareUID());
        c.change(facts_.get());
        log_.clear();
        NRef<NDeviceUIDPosixGlobal> uid = start();
        std::string hardware = uidText(uid->hardwareUID());
        EXPECT_EQ(uidText(uid->softwareUID()), software) << c.name;
        if (!c.logLine) {
            EXPECT_EQ(hardware, kTypicalUID) << c.name;
            EXPECT_FALSE(log_.mentions("generating hardware UID.")) << c.name;
            continue;
        }
        EXPECT_TRUE(log_.contains(c.logLine)) << c.name << "\n" << log_.text();
        // Made anew from the current values (the board serial is not one of them) and stored with
        // the current serials.
        EXPECT_TRUE(log_.contains("[UID             ] generating hardware UID.")) << c.name;
        EXPECT_EQ(hardware, c.uid) << c.name;
        EXPECT_EQ(stored("DeviceUID"), hardware) << c.name;
    }
    reset();
    (void)start()->hardwareUID();
    facts_->setFile("/sys/class/dmi/id/board_serial", "MB-NEW");
    (void)start()->hardwareUID();
    EXPECT_EQ(stored("MotherboardSN"), "MB-NEW");
}

TEST_F(DeviceUIDTest, StoredValuesThatAreMissingEmptyOrDamaged) {
    struct Case {
        const char* name;
        const char* uid;  // null: not stored
        bool serials;
        const char* expected;
    } cases[] = {
        {"a UID without serials stays; the serials are written", "0123456789ABCDEF0123456789ABCDEF", false,
         "0123456789ABCDEF0123456789ABCDEF"},
        {"an empty UID is made anew", "", true, kTypicalUID},
        {"a damaged UID is made anew", "bad\x01value", true, kTypicalUID},
        {"a UID of another form is kept", "{legacy-form-uid}", true, "{legacy-form-uid}"},
        {"a missing UID is made anew", nullptr, true, kTypicalUID},
    };
    for (const Case& c : cases) {
        reset();
        if (c.uid) store("DeviceUID", c.uid);
        store("DeviceUIDSW", "11111111-2222-3333-4444-555555555555");
        if (c.serials) {
            store("BIOSSN", "PSN-1234");
            store("MotherboardSN", "MB 5678");
        }
        NRef<NDeviceUIDPosixGlobal> uid = start();
        EXPECT_EQ(uidText(uid->hardwareUID()), c.expected) << c.name;
        EXPECT_EQ(uidText(uid->softwareUID()), "11111111-2222-3333-4444-555555555555") << c.name;
        EXPECT_EQ(stored("DeviceUID"), c.expected) << c.name;
        EXPECT_EQ(stored("BIOSSN"), "PSN-1234") << c.name;
        EXPECT_EQ(stored("MotherboardSN"), "MB 5678") << c.name;
    }
}

TEST_F(DeviceUIDTest, EarlierBuildsValuesAreTakenOver) {
    constexpr char kMachine[] = "HKEY_LOCAL_MACHINE\\Software\\Vostrel";
    constexpr char kUser[] = "HKEY_CURRENT_USER\\Software\\Vostrel";
    constexpr char kFixed[] = "HKEY_CURRENT_USER\\SOFTWARE\\Vostrel LTD";
    struct Value {
        const char* key;
        const char* name;
        const char* value;
    };
    struct Case {
        const char* name;
        std::vector<Value> values;
        const char* hardware;  // expected; "generated" for a new one
        const char* software;
        const char* logLine;
    } cases[] = {
        {"machine values",
         {{kMachine, "DeviceUID", "MACHINEUID"}, {kMachine, "DeviceUIDSW", "MACHINESW"}},
         "MACHINEUID",
         "MACHINESW",
         "[UID             ] found legacy uid."},
        {"machine UID with equal serials",
         {{kMachine, "DeviceUID", "MACHINEUID"},
          {kMachine, "MotherboardSN", "MB 5678"},
          {kMachine, "BIOSSN", "PSN-1234"},
          {kUser, "DeviceUIDSW", "USERSW"}},
         "MACHINEUID",
         "USERSW",
         "[UID             ] found legacy local uid sw."},
        {"machine UID with another board",
         {{kMachine, "DeviceUID", "MACHINEUID"},
          {kMachine, "MotherboardSN", "OLD-MB"},
          {kMachine, "BIOSSN", "PSN-1234"},
          {kFixed, "DeviceUID", "FIXEDUID"},
          {kMachine, "DeviceUIDSW", "MACHINESW"}},
         kTypicalUID,
         "MACHINESW",
         "[UID             ] motherboard serial number changed [OLD-MB] -> [MB 5678]."},
        {"the fixed user value before the vendor's",
         {{kFixed, "DeviceUID", "FIXEDUID"}, {kUser, "DeviceUID", "USERUID"}},
         "FIXEDUID",
         "generated",
         "[UID             ] loading legacy uids."},
        {"the vendor's user value",
         {{kUser, "DeviceUID", "USERUID"}, {kUser, "DeviceUIDSW", "USERSW"}},
         "USERUID",
         "USERSW",
         "[UID             ] found legacy local uid."},
    };
    for (const Case& c : cases) {
        reset();
        for (const Value& v : c.values) store(v.name, v.value, v.key);
        log_.clear();
        NRef<NDeviceUIDPosixGlobal> uid = start();
        std::string hardware = uidText(uid->hardwareUID()), software = uidText(uid->softwareUID());
        EXPECT_EQ(hardware, c.hardware) << c.name;
        if (std::string(c.software) == "generated") {
            EXPECT_EQ(software.size(), 36u) << c.name;
        } else {
            EXPECT_EQ(software, c.software) << c.name;
        }
        EXPECT_TRUE(log_.contains(c.logLine)) << c.name << "\n" << log_.text();
        // Taken over into the program's own key; the earlier values stay as they were.
        EXPECT_EQ(stored("DeviceUID"), hardware) << c.name;
        EXPECT_EQ(stored("DeviceUIDSW"), software) << c.name;
        for (const Value& v : c.values) EXPECT_EQ(stored(v.name, v.key), v.value) << c.name;
    }
}

TEST_F(DeviceUIDTest, RegeneratingTheSoftwareUIDKeepsTheHardwareUID) {
    NRef<NDeviceUIDPosixGlobal> first = start();
    std::string software = uidText(first->softwareUID());
    log_.clear();
    first->regenerateSoftwareUID();
    std::string renewed = uidText(first->softwareUID());
    EXPECT_TRUE(log_.contains("[UID             ] regenerating sw uid."));
    EXPECT_NE(renewed, software);
    EXPECT_EQ(renewed.size(), 36u);
    EXPECT_EQ(stored("DeviceUIDSW"), renewed);
    EXPECT_EQ(stored("DeviceUID"), kTypicalUID);
    EXPECT_EQ(uidText(start()->softwareUID()), renewed);

    // Asked before anything was read, the stored hardware UID is kept.
    store("DeviceUID", "STOREDUID");
    NRef<NDeviceUIDPosixGlobal> fresh = start();
    fresh->regenerateSoftwareUID();
    EXPECT_EQ(stored("DeviceUID"), "STOREDUID");
    EXPECT_EQ(uidText(fresh->hardwareUID()), "STOREDUID");
}

TEST_F(DeviceUIDTest, ConcurrentFirstCallersShareOneLoadingSequence) {
    NRef<NDeviceUIDPosixGlobal> uid = start();
    std::string hardware[2], software[2];
    std::thread first([&] {
        hardware[0] = uidText(uid->hardwareUID());
        software[0] = uidText(uid->softwareUID());
    });
    std::thread second([&] {
        software[1] = uidText(uid->softwareUID());
        hardware[1] = uidText(uid->hardwareUID());
    });
    first.join();
    second.join();
    EXPECT_EQ(hardware[0], kTypicalUID);
    EXPECT_EQ(hardware[1], kTypicalUID);
    EXPECT_EQ(software[0], software[1]);
    EXPECT_EQ(log_.countLines("[UID             ] generating software UID."), 1);
}

TEST_F(DeviceUIDTest, NothingKnownGivesTheDigestOfTwoColons) {
    facts_ = nnew<CannedFacts>();
    EXPECT_EQ(uidText(start()->hardwareUID()), kNothingUID);
    EXPECT_EQ(stored("BIOSSN"), "<absent>");
    EXPECT_EQ(stored("MotherboardSN"), "<absent>");
}

TEST_F(DeviceUIDTest, AStoreThatCannotBeWrittenKeepsTheIdentifiersInMemory) {
    // A values file that does not read is never overwritten.
    ASSERT_EQ(
        registry_->createDirectoryAtPath(NSTR("HKEY_CURRENT_USER\\Software\\Vostrel\\Quendal\\Config"), true),
        NResultOK);
    ASSERT_TRUE(writeFile(configFolder() + "/values.plist", "<plist><dict><key>DeviceUID"));
    NRef<NDeviceUIDPosixGlobal> uid = start();
    EXPECT_EQ(uidText(uid->hardwareUID()), kTypicalUID);
    EXPECT_TRUE(log_.contains("[UIDGlobal       ] failed to save uid."));
    EXPECT_TRUE(log_.contains("[UIDGlobal       ] failed to save uidsw."));
    EXPECT_EQ(readFile(configFolder() + "/values.plist"), "<plist><dict><key>DeviceUID");
}

TEST_F(DeviceUIDTest, MachineWideStoreAndTheLoggedOnUsersTree) {
    facts_->setFile("/proc/self/sessionid", "3\n");
    NRef<NDeviceUIDPosixGlobal> uid = start(true);
    EXPECT_EQ(uidText(uid->loggedUserRegistryPath()), "HKEY_USERS\\S-1-22-1-1000");
    store("DeviceUIDSW", "LOGGEDSW", "HKEY_USERS\\S-1-22-1-1000\\Software\\Vostrel");
    std::string software = uidText(uid->softwareUID());
    EXPECT_EQ(software, "LOGGEDSW");
    EXPECT_EQ(stored("DeviceUIDSW", "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Vostrel\\Quendal\\Config"),
              "LOGGEDSW");
    std::string folder =
        folder_->path() + "/machine/HKEY_LOCAL_MACHINE/Software/Wow6432Node/Vostrel/Quendal/Config";
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/values.plist"), 0600u);
    EXPECT_EQ(uid->createConfigKey(), NResultOK);

    facts_->removeFile("/proc/self/sessionid");
    log_.clear();
    EXPECT_FALSE(start(true)->loggedUserRegistryPath());
    EXPECT_TRUE(log_.mentions("failed to get current process session with error"));
    EXPECT_TRUE(log_.contains("[UIDGlobal       ] failed to get current logged user sid."));
}

}  // namespace
