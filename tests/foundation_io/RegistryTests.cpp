#include <gtest/gtest.h>

#include <cstdlib>

#include "FileTestSupport.h"
#include "PlistTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/io/NPropertyList.h"

using namespace filetest;

namespace {

class RegistryTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        registry_ = nnew<NFileManagerRegistry>(path("user").get(), path("machine").get());
    }
    std::string valuesOf(const std::string& keyFolder) {
        return readFile(pathOf(keyFolder + "/values.plist"));
    }

    NRef<NFileManagerRegistry> registry_;
};

// How a value reads back: its class and its contents.
std::string describe(NObject* value) {
    if (!value) return "null";
    if (NString* text = ncast<NString>(value)) {
        std::string out = "string:";
        for (uint64_t i = 0; i < text->length(); ++i) {
            char16_t unit = text->characterAtIndex(i);
            if (unit < 0x20)
                out += "\\" + std::to_string(unit);
            else
                out += std::string(NString::stringWithCharacters(&unit, 1)->UTF8String());
        }
        return out;
    }
    if (NData* data = ncast<NData>(value)) return "data:" + bytesOf(data);
    if (NNumber* number = ncast<NNumber>(value))
        return std::string(number->numberType() == NNumberTypeInt ? "int:" : "long:") +
               std::to_string(number->longLongValue());
    return "other";
}

TEST_F(RegistryTest, ValuesOfEveryTypeAreWrittenAndReadBackThroughOtherSpellings) {
    struct Case {
        const char* written;
        const char* read;
        NRef<NObject> value;
        std::string expected;
        const char* storedType;
    } cases[] = {
        {"HKEY_CURRENT_USER\\Software\\Acme\\Name", "hkey_current_user/SOFTWARE/acme/NAME", str("Quendal é"),
         "string:Quendal é", "REG_SZ"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Blob", "HKEY_CURRENT_USER/software\\ACME/blob",
         dataOf(std::string("\0\1\2\xff", 4)), std::string("data:\0\1\2\xff", 9), "REG_BINARY"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Small", "Hkey_Current_User\\Software\\Acme\\small",
         NNumber::numberWithInt(7), "int:7", "REG_DWORD"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Minus", "HKEY_CURRENT_USER\\Software\\Acme\\Minus",
         NNumber::numberWithInt(-1), "int:-1", "REG_DWORD"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Unsigned", "HKEY_CURRENT_USER\\Software\\Acme\\Unsigned",
         NNumber::numberWithUnsignedInt(0xFFFFFFFEu), "int:-2", "REG_DWORD"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Flag", "HKEY_CURRENT_USER\\Software\\Acme\\FLAG",
         NNumber::trueNumber(), "int:1", "REG_DWORD"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Big", "HKEY_CURRENT_USER\\Software\\Acme\\big",
         NNumber::numberWithLongLong(1LL << 40), "long:1099511627776", "REG_QWORD"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Negative", "HKEY_CURRENT_USER\\Software\\Acme\\Negative",
         NNumber::numberWithLongLong(-(1LL << 40)), "long:-1099511627776", "REG_QWORD"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Whole", "HKEY_CURRENT_USER\\Software\\Acme\\Whole",
         NNumber::numberWithDouble(3.0), "int:3", "REG_DWORD"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Control", "HKEY_CURRENT_USER\\Software\\Acme\\Control",
         NString::stringWithCharacters(u"a\x01"
                                       u"b",
                                       3),
         "string:a\\1b", "REG_SZ"},
        {"HKEY_CURRENT_USER\\Software\\Acme\\Zeros", "HKEY_CURRENT_USER\\Software\\Acme\\Zeros",
         NString::stringWithCharacters(u"ab\0\0", 4), "string:ab", "REG_SZ"},
        {"HKEY_USERS/S-1-5/Console/Title", "hkey_users/s-1-5/console/title", str("x"), "string:x", "REG_SZ"},
        {"HKEY_CLASSES_ROOT\\.rdp\\", "HKEY_CLASSES_ROOT/.RDP/", str("default"), "string:default", "REG_SZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(registry_->setValueAtPath(c.value.get(), str(c.written).get()), NResultOK);
        NRef<NObject> read = registry_->valueAtPath(str(c.read).get());
        EXPECT_EQ(describe(read.get()), c.expected);
        EXPECT_EQ(describe(registry_->contentsAtPath(str(c.written).get()).get()), c.expected);
        EXPECT_TRUE(registry_->fileExistsAtPath(str(c.read).get()));
    }
    // The values file is an XML property list a person can read, one typed entry per value.
    std::string text = valuesOf("user/HKEY_CURRENT_USER/Software/Acme");
    EXPECT_EQ(text.compare(0, 5, "<?xml"), 0);
    NRef<NObject> plist = NPropertyList::propertyListWithXMLData(dataOf(text).get());
    NDictionary* values = ncast<NDictionary>(plist.get());
    ASSERT_TRUE(values);
    for (const Case& c : cases) {
        std::string written = c.written;
        if (written.find("Acme") == std::string::npos) continue;
        NRef<NString> name = str(written.substr(written.rfind('\\') + 1));
        NRef<NDictionary> entry = values->dictionaryForKey(name.get());
        ASSERT_TRUE(entry) << written;
        EXPECT_STREQ(entry->stringForKey(NSTR("type"))->UTF8String(), c.storedType) << written;
    }
    EXPECT_EQ(values->dictionaryForKey(NSTR("Unsigned"))->longLongForKey(NSTR("data")), 4294967294LL);
    EXPECT_EQ(values->dictionaryForKey(NSTR("Minus"))->longLongForKey(NSTR("data")), 4294967295LL);
    EXPECT_EQ(values->dictionaryForKey(NSTR("Name"))->stringForKey(NSTR("data"))->UTF8String(),
              std::string("Quendal é"));
    // Keys keep the case they were made with.
    EXPECT_EQ(listFolder(pathOf("user")),
              (std::vector<std::string>{"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_USERS"}));
    EXPECT_EQ(listFolder(pathOf("user/HKEY_CURRENT_USER/Software")), std::vector<std::string>{"Acme"});
    EXPECT_EQ(modeOf(pathOf("user/HKEY_CURRENT_USER/Software/Acme/values.plist")), 0600u);
}

TEST_F(RegistryTest, ValueNamesAreOneWhateverTheirCase) {
    EXPECT_EQ(registry_->setValueAtPath(str("first").get(), str("HKEY_CURRENT_USER\\K\\Value").get()),
              NResultOK);
    EXPECT_EQ(registry_->setValueAtPath(str("second").get(), str("HKEY_CURRENT_USER\\k\\VALUE").get()),
              NResultOK);
    NRef<NObject> plist =
        NPropertyList::propertyListWithContentsOfFile(path("user/HKEY_CURRENT_USER/K/values.plist").get());
    NDictionary* values = ncast<NDictionary>(plist.get());
    ASSERT_TRUE(values);
    EXPECT_EQ(values->count(), 1u);
    EXPECT_TRUE(values->objectForKey(NSTR("Value")));  // the first spelling stays
    EXPECT_EQ(describe(registry_->valueAtPath(str("HKEY_CURRENT_USER/K/value").get()).get()),
              "string:second");
}

TEST_F(RegistryTest, NoneValuesExistWithoutContents) {
    EXPECT_EQ(registry_->setValueAtPath(nullptr, str("HKEY_CURRENT_USER\\K\\Empty").get()), NResultOK);
    EXPECT_TRUE(registry_->fileExistsAtPath(str("HKEY_CURRENT_USER\\K\\Empty").get()));
    EXPECT_FALSE(registry_->valueAtPath(str("HKEY_CURRENT_USER\\K\\Empty").get()));
    EXPECT_NE(valuesOf("user/HKEY_CURRENT_USER/K").find("REG_NONE"), std::string::npos);
}

TEST_F(RegistryTest, UnstorableValuesAreRefused) {
    NRef<NObject> cases[] = {NNumber::numberWithDouble(2.5), NArray::arrayWithObject(str("x").get()),
                             NDictionary::dictionary()};
    for (const NRef<NObject>& value : cases)
        EXPECT_EQ(registry_->setValueAtPath(value.get(), str("HKEY_CURRENT_USER\\K\\V").get()),
                  NResultInvalidArguments);
    EXPECT_FALSE(registry_->fileExistsAtPath(str("HKEY_CURRENT_USER\\K\\V").get()));
}

TEST_F(RegistryTest, PathsThatClimbOrDoNotParseAreRefused) {
    const char* cases[] = {
        "HKEY_CURRENT_USER\\..\\escape",
        "HKEY_CURRENT_USER\\Software\\..\\..\\..\\escape\\v",
        "HKEY_CURRENT_USER/../../machine/HKEY_LOCAL_MACHINE/v",
        "HKEY_CURRENT_USER\\.\\v",
        "HKEY_CURRENT_USER\\Software\\..",
        "HKEY_CURRENT_USER\\Software\\.",
        "HKEY_CURRENT_USER\\a\\\\b\\v",
        "HKEY_CURRENT_USER\\values.plist\\v",
        "HKEY_CURRENT_USER\\VALUES.PLIST\\v",
        "HKEY_NOWHERE\\Software\\v",
        "..\\v",
        "HKEY_CURRENT_USER",
        "",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(registry_->setValueAtPath(str("x").get(), str(c).get()), NResultInvalidArguments);
        EXPECT_FALSE(registry_->valueAtPath(str(c).get()));
    }
    NRef<NString> zero = NString::stringWithCharacters(u"HKEY_CURRENT_USER\\a\0b\\v", 24);
    EXPECT_EQ(registry_->setValueAtPath(str("x").get(), zero.get()), NResultInvalidArguments);
    EXPECT_EQ(registry_->createDirectoryAtPath(str("HKEY_CURRENT_USER\\a\\..\\..\\b").get(), true),
              NResultInvalidArguments);
    EXPECT_EQ(registry_->removeItemAtPath(str("HKEY_CURRENT_USER\\..").get()), NResultInvalidArguments);
    NRef<NFileManagerRegistryKey> key;
    EXPECT_EQ(registry_->openKeyAtPath(str("HKEY_CURRENT_USER\\..\\x").get(), true, &key),
              NResultInvalidArguments);
    // Nothing was made anywhere.
    EXPECT_EQ(listFolder(folder_), std::vector<std::string>{});
}

TEST_F(RegistryTest, KeysAreMadeRemovedAndFound) {
    EXPECT_EQ(registry_->createDirectoryAtPath(str("HKEY_CURRENT_USER\\A\\B").get(), false),
              NResultFileNotFound);
    EXPECT_EQ(registry_->createDirectoryAtPath(str("HKEY_CURRENT_USER\\A\\B\\C").get(), true), NResultOK);
    EXPECT_EQ(registry_->createDirectoryAtPath(str("HKEY_CURRENT_USER\\a\\b\\c\\D").get(), false), NResultOK);
    EXPECT_EQ(registry_->createDirectoryAtPath(str("hkey_current_user/a/B/c").get(), false),
              NResultOK);  // exists: fine
    EXPECT_TRUE(registry_->fileExistsAtPath(str("HKEY_CURRENT_USER\\a\\b\\C\\d").get()));
    EXPECT_TRUE(registry_->fileExistsAtPath(str("HKEY_CURRENT_USER").get()));
    EXPECT_TRUE(registry_->fileExistsAtPath(str("HKEY_LOCAL_MACHINE").get()));
    EXPECT_FALSE(registry_->fileExistsAtPath(str("HKEY_CURRENT_USER\\A\\X").get()));
    EXPECT_EQ(registry_->setValueAtPath(str("v").get(), str("HKEY_CURRENT_USER\\A\\B\\Value").get()),
              NResultOK);

    // A value goes before a key of the same name; then the key with everything under it.
    EXPECT_EQ(registry_->setValueAtPath(str("shadow").get(), str("HKEY_CURRENT_USER\\A\\b").get()),
              NResultOK);
    EXPECT_EQ(registry_->removeItemAtPath(str("HKEY_CURRENT_USER\\a\\B").get()), NResultOK);
    EXPECT_FALSE(registry_->valueAtPath(str("HKEY_CURRENT_USER\\A\\B").get()));
    EXPECT_TRUE(registry_->fileExistsAtPath(str("HKEY_CURRENT_USER\\A\\B\\C\\D").get()));
    EXPECT_EQ(registry_->removeItemAtPath(str("HKEY_CURRENT_USER\\a\\B").get()), NResultOK);
    EXPECT_FALSE(registry_->fileExistsAtPath(str("HKEY_CURRENT_USER\\A\\B").get()));
    EXPECT_FALSE(registry_->fileExistsAtPath(str("HKEY_CURRENT_USER\\A\\B\\Value").get()));
    EXPECT_EQ(listFolder(pathOf("user/HKEY_CURRENT_USER/A")), std::vector<std::string>{});

    EXPECT_EQ(registry_->removeItemAtPath(str("HKEY_CURRENT_USER\\A\\Missing").get()), NResultFileNotFound);
    EXPECT_EQ(registry_->removeItemAtPath(str("HKEY_CURRENT_USER").get()), NResultInvalidArguments);

    // The last value of a key takes its values file with it.
    EXPECT_EQ(registry_->setValueAtPath(str("v").get(), str("HKEY_CURRENT_USER\\A\\Only").get()), NResultOK);
    EXPECT_EQ(registry_->removeItemAtPath(str("HKEY_CURRENT_USER\\A\\ONLY").get()), NResultOK);
    EXPECT_FALSE(exists(pathOf("user/HKEY_CURRENT_USER/A/values.plist")));
}

TEST_F(RegistryTest, OpenedKeysNameTheirFolder) {
    NRef<NFileManagerRegistryKey> key;
    EXPECT_EQ(registry_->openKeyAtPath(str("HKEY_CURRENT_USER\\Software\\Run").get(), false, &key),
              NResultFileNotFound);
    EXPECT_FALSE(key);
    EXPECT_EQ(registry_->openKeyAtPath(str("HKEY_CURRENT_USER\\Software\\Run").get(), true, &key), NResultOK);
    ASSERT_TRUE(key);
    EXPECT_EQ(std::string(key->folder()->UTF8String()), pathOf("user/HKEY_CURRENT_USER/Software/Run"));
    EXPECT_EQ(modeOf(pathOf("user/HKEY_CURRENT_USER/Software/Run")), 0700u);
    EXPECT_EQ(registry_->setValueAtPath(str("x").get(), str("HKEY_CURRENT_USER\\Software\\Run\\App").get()),
              NResultOK);
    EXPECT_EQ(key->setPermissions(0750), NResultOK);
    EXPECT_EQ(modeOf(pathOf("user/HKEY_CURRENT_USER/Software/Run")), 0750u);
    EXPECT_EQ(modeOf(pathOf("user/HKEY_CURRENT_USER/Software/Run/values.plist")), 0640u);
}

TEST_F(RegistryTest, MachinePoliciesLiveApartAndMayBeWrittenByHand) {
    // An administrator's file: plain and typed entries.
    std::string key = pathOf("machine/HKEY_LOCAL_MACHINE/SOFTWARE/Policies/Vostrel/Quendal");
    ASSERT_EQ(std::system(("mkdir -p '" + key + "'").c_str()), 0);
    ASSERT_TRUE(writeFile(key + "/values.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\"><dict>\n"
                          "<key>UseCommonSettings</key><integer>1</integer>\n"
                          "<key>DisableCloud</key><dict><key>type</key><string>REG_DWORD_BIG_ENDIAN</string>"
                          "<key>data</key><integer>0</integer></dict>\n"
                          "<key>DisableBonjour</key><dict><key>type</key><string>REG_SZ</string>"
                          "<key>data</key><string>1</string></dict>\n"
                          "<key>Lines</key><dict><key>type</key><string>REG_MULTI_SZ</string>"
                          "<key>data</key><array><string>a</string><string>b</string></array></dict>\n"
                          "<key>Odd</key><dict><key>type</key><string>REG_DWORD</string>"
                          "<key>data</key><string>1</string></dict>\n"
                          "</dict></plist>\n"));
    const char* base = "HKEY_LOCAL_MACHINE\\Software\\Policies\\Vostrel\\Quendal\\";
    EXPECT_EQ(describe(registry_->valueAtPath(str(std::string(base) + "UseCommonSettings").get()).get()),
              "int:1");
    EXPECT_EQ(describe(registry_->valueAtPath(str(std::string(base) + "DisableCloud").get()).get()), "int:0");
    EXPECT_EQ(describe(registry_->valueAtPath(str(std::string(base) + "DisableBonjour").get()).get()),
              "string:1");
    EXPECT_EQ(describe(registry_->valueAtPath(str(std::string(base) + "Lines").get()).get()), "string:a\\0b");
    EXPECT_EQ(describe(registry_->valueAtPath(str(std::string(base) + "Odd").get()).get()), "null");
    EXPECT_TRUE(registry_->fileExistsAtPath(str(std::string(base) + "Odd").get()));
    EXPECT_FALSE(registry_->valueAtPath(str(std::string(base) + "Missing").get()));
    EXPECT_FALSE(exists(pathOf("user")));  // reading made nothing

    // Written machine values go to the machine folder, readable by all.
    EXPECT_EQ(registry_->setValueAtPath(NNumber::numberWithInt(1).get(),
                                        str("HKEY_LOCAL_MACHINE\\Software\\X\\On").get()),
              NResultOK);
    // (into the existing "SOFTWARE" key)
    EXPECT_EQ(modeOf(pathOf("machine/HKEY_LOCAL_MACHINE/SOFTWARE/X/values.plist")), 0644u);
    EXPECT_EQ(std::string(registry_->folderForRoot(str("hkey_local_machine").get())->UTF8String()),
              pathOf("machine/HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(std::string(registry_->folderForRoot(str("HKEY_CURRENT_CONFIG").get())->UTF8String()),
              pathOf("user/HKEY_CURRENT_CONFIG"));
    EXPECT_FALSE(registry_->folderForRoot(str("HKEY_ELSEWHERE").get()));
}

TEST_F(RegistryTest, AnUnreadableValuesFileIsNeverOverwritten) {
    ASSERT_EQ(registry_->createDirectoryAtPath(str("HKEY_CURRENT_USER\\K").get(), true), NResultOK);
    std::string file = pathOf("user/HKEY_CURRENT_USER/K/values.plist");
    ASSERT_TRUE(writeFile(file, "<?xml version=\"1.0\"?><plist><dict><key>A</key>"));
    EXPECT_EQ(registry_->setValueAtPath(str("x").get(), str("HKEY_CURRENT_USER\\K\\B").get()),
              NResultFileIOError);
    EXPECT_FALSE(registry_->valueAtPath(str("HKEY_CURRENT_USER\\K\\A").get()));
    EXPECT_EQ(readFile(file), "<?xml version=\"1.0\"?><plist><dict><key>A</key>");
    EXPECT_EQ(registry_->removeItemAtPath(str("HKEY_CURRENT_USER\\k").get()),
              NResultOK);  // the key goes whole
    EXPECT_FALSE(exists(file));
}

TEST_F(RegistryTest, TheFoldersComeFromTheEnvironmentAndTheFactory) {
    setenv(kNRegistryMachineFolderVariable, pathOf("env-machine").c_str(), 1);
    setenv(kNRegistryUserFolderVariable, pathOf("env-user").c_str(), 1);
    NRef<NFileManagerRegistry> registry = NFileManagerRegistry::create();
    unsetenv(kNRegistryMachineFolderVariable);
    unsetenv(kNRegistryUserFolderVariable);
    ASSERT_TRUE(registry);
    EXPECT_EQ(std::string(registry->folderForRoot(str("HKEY_LOCAL_MACHINE").get())->UTF8String()),
              pathOf("env-machine/HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(registry->setValueAtPath(str("v").get(), str("HKEY_CURRENT_USER\\K\\V").get()), NResultOK);
    EXPECT_TRUE(exists(pathOf("env-user/HKEY_CURRENT_USER/K/values.plist")));

    // Without the variables: the machine-wide folder and the user's application data.
    NRef<NFileManagerRegistry> plain = nnew<NFileManagerRegistry>();
    EXPECT_STREQ(plain->folderForRoot(str("HKEY_LOCAL_MACHINE").get())->UTF8String(),
                 "/etc/quendal-registry/HKEY_LOCAL_MACHINE");
    NRef<NString> user = plain->folderForRoot(str("HKEY_CURRENT_USER").get());
    ASSERT_TRUE(user);
    EXPECT_NE(std::string(user->UTF8String()).find("/quendal-registry/HKEY_CURRENT_USER"), std::string::npos);
}

// The Run key is the desktop's autostart folder: what the registry writes there the desktop starts.
TEST_F(RegistryTest, RunValuesAreAutostartEntries) {
    const std::string config = pathOf("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    NRef<NString> run = str("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Quendal");
    NRef<NString> otherSpelling =
        str("hkey_current_user/SOFTWARE/microsoft/windows/currentversion/run/QUENDAL");
    const std::string entry = config + "/autostart/Quendal.desktop";

    EXPECT_FALSE(registry_->fileExistsAtPath(run.get()));
    EXPECT_EQ(registry_->removeItemAtPath(run.get()), NResultFileNotFound);
    const struct {
        const char* command;
        const char* exec;  // the Exec line as the desktop reads it
    } cases[] = {
        {"/opt/Quendal/bin/quendal", "Exec=\"/opt/Quendal/bin/quendal\""},
        {"/home/a b/$HOME/100%/q\"t\\x", "Exec=\"/home/a b/\\\\$HOME/100%%/q\\\\\"t\\\\\\\\x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(registry_->setValueAtPath(str(c.command).get(), run.get()), NResultOK);
        const std::string text = readFile(entry);
        EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\nName=Quendal\n", 0), 0u) << text;
        EXPECT_NE(text.find(std::string(c.exec) + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Hidden="), std::string::npos);
        EXPECT_EQ(describe(registry_->valueAtPath(otherSpelling.get()).get()),
                  std::string("string:") + c.command);
        EXPECT_TRUE(registry_->fileExistsAtPath(otherSpelling.get()));
    }
    // Nothing went into the registry's own folders.
    EXPECT_FALSE(exists(pathOf("user/HKEY_CURRENT_USER")));

    // A value without data stays as an entry the desktop does not start; it reads as no string.
    ASSERT_EQ(registry_->setValueAtPath(nullptr, run.get()), NResultOK);
    EXPECT_NE(readFile(entry).find("Hidden=true\n"), std::string::npos);
    EXPECT_EQ(registry_->valueAtPath(run.get()), nullptr);
    EXPECT_TRUE(registry_->fileExistsAtPath(run.get()));
    EXPECT_EQ(registry_->setValueAtPath(NNumber::numberWithInt(1).get(), run.get()), NResultInvalidArguments);

    // An entry another program wrote reads as its command line.
    ASSERT_TRUE(writeFile(config + "/autostart/Other.desktop",
                          "[Desktop Entry]\nType=Application\nExec=/usr/bin/other -x\n"));
    EXPECT_EQ(
        describe(
            registry_
                ->valueAtPath(
                    str("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\other").get())
                .get()),
        "string:/usr/bin/other -x");

    EXPECT_EQ(registry_->removeItemAtPath(otherSpelling.get()), NResultOK);
    EXPECT_FALSE(exists(entry));
    EXPECT_FALSE(registry_->fileExistsAtPath(run.get()));

    // A folder that cannot be made fails the write and leaves nothing behind.
    const std::string blocked = pathOf("blocked");
    ASSERT_TRUE(writeFile(blocked + "-file", ""));
    setenv("XDG_CONFIG_HOME", (blocked + "-file").c_str(), 1);
    EXPECT_NE(registry_->setValueAtPath(str("/opt/q").get(), run.get()), NResultOK);
    EXPECT_EQ(registry_->valueAtPath(run.get()), nullptr);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
