#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <utime.h>

#include <chrono>
#include <random>
#include <thread>

#include "FileTestSupport.h"
#include "HelperProcesses.h"
#include "PlistTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NPropertyList.h"

using namespace filetest;

namespace {

class AppSettingsTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        settings_ = nnew<NAppSettingsGeneric>();
        file_ = pathOf(kNAppSettingsFileName);
    }
    NRef<NAppSettingsGeneric> reload() {
        NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
        EXPECT_EQ(settings->loadFromPath(str(file_).get()), NResultOK);
        return settings;
    }

    NRef<NAppSettingsGeneric> settings_;
    std::string file_;
};

TEST_F(AppSettingsTest, TheSharedSettingsAreTheRegisteredStore) {
    NRef<NAppSettings> shared = NAppSettings::sharedSettings();
    ASSERT_TRUE(shared);
    EXPECT_NE(ncast<NAppSettingsGeneric>(shared.get()), nullptr);
    EXPECT_EQ(shared, NAppSettings::sharedSettings());
    EXPECT_STREQ(kNAppSettingsDidChangeExternallyNotification->UTF8String(),
                 "kNAppSettingsDidChangeExternallyNotification");
}

TEST_F(AppSettingsTest, TypedGettersAnswerOnlyForTheirType) {
    settings_->setObjectForKey(str("12").get(), NSTR("text"));
    settings_->setObjectForKey(NNumber::numberWithInt(12).get(), NSTR("int"));
    settings_->setObjectForKey(NNumber::numberWithDouble(2.75).get(), NSTR("double"));
    settings_->setObjectForKey(NNumber::numberWithLongLong(1LL << 40).get(), NSTR("long"));
    settings_->setObjectForKey(NNumber::trueNumber().get(), NSTR("bool"));
    settings_->setObjectForKey(dataOf("12").get(), NSTR("data"));
    settings_->setObjectForKey(NArray::arrayWithObject(NNumber::numberWithInt(1).get()).get(), NSTR("array"));

    struct Case {
        const char* key;
        bool asBool;
        int32_t asInt;
        int64_t asLong;
        double asDouble;
        const char* asString;  // null: no string
    } cases[] = {
        {"text", false, 0, 0, 0.0, "12"},      {"int", true, 12, 12, 12.0, nullptr},
        {"double", true, 2, 2, 2.75, nullptr}, {"long", true, 0, 1LL << 40, 1099511627776.0, nullptr},
        {"bool", true, 1, 1, 1.0, nullptr},    {"data", false, 0, 0, 0.0, nullptr},
        {"array", false, 0, 0, 0.0, nullptr},  {"absent", false, 0, 0, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        NRef<NString> key = str(c.key);
        EXPECT_EQ(settings_->boolForKey(key.get()), c.asBool);
        EXPECT_EQ(settings_->intForKey(key.get()), c.asInt);
        EXPECT_EQ(settings_->longLongForKey(key.get()), c.asLong);
        EXPECT_DOUBLE_EQ(settings_->doubleForKey(key.get()), c.asDouble);
        NRef<NString> text = settings_->stringForKey(key.get());
        if (c.asString) {
            ASSERT_TRUE(text);
            EXPECT_STREQ(text->UTF8String(), c.asString);
        } else {
            EXPECT_FALSE(text);
        }
        EXPECT_EQ(settings_->hasObjectForKey(key.get()), std::string(c.key) != "absent");
    }
}

TEST_F(AppSettingsTest, SettersStoreTheirTypeAndNullRemoves) {
    settings_->setBoolForKey(true, NSTR("on"));
    settings_->setBoolForKey(false, NSTR("off"));
    settings_->setIntForKey(-5, NSTR("int"));
    settings_->setLongLongForKey(-(1LL << 50), NSTR("long"));
    settings_->setDoubleForKey(0.125, NSTR("double"));
    EXPECT_EQ(settings_->objectForKey(NSTR("on")).get(), NNumber::trueNumber().get());
    EXPECT_EQ(settings_->objectForKey(NSTR("off")).get(), NNumber::falseNumber().get());
    EXPECT_EQ(settings_->intForKey(NSTR("int")), -5);
    EXPECT_EQ(settings_->longLongForKey(NSTR("long")), -(1LL << 50));
    EXPECT_EQ(ncast<NNumber>(settings_->objectForKey(NSTR("double")).get())->numberType(), NNumberTypeDouble);

    // A key that changes later does not move the stored value.
    NRef<NMutableString> key = NMutableString::stringWithString(NSTR("moving"));
    settings_->setIntForKey(1, key.get());
    key->appendUTF8String("-changed");
    EXPECT_EQ(settings_->intForKey(NSTR("moving")), 1);

    settings_->setObjectForKey(nullptr, NSTR("on"));
    EXPECT_FALSE(settings_->hasObjectForKey(NSTR("on")));
    settings_->removeObjectForKey(NSTR("int"));
    EXPECT_FALSE(settings_->objectForKey(NSTR("int")));
    settings_->setObjectForKey(str("x").get(), nullptr);  // no key: nothing
    EXPECT_EQ(settings_->dictionaryCopy()->count(), 4u);
}

TEST_F(AppSettingsTest, SavedSettingsLoadAgainAndOnlyTheOwnerReadsThem) {
    EXPECT_EQ(settings_->loadFromPath(str(file_).get()), NResultOK);  // missing: empty
    EXPECT_EQ(settings_->dictionaryCopy()->count(), 0u);
    settings_->setIntForKey(42, NSTR("answer"));
    settings_->setObjectForKey(str("Grüße").get(), NSTR("greeting"));
    settings_->setObjectForKey(NArray::arrayWithObjects(str("a"), str("b")).get(), NSTR("qcHistory"));
    NResult status = -1;
    EXPECT_EQ(settings_->synchronize(&status), NResultOK);
    EXPECT_EQ(status, NResultOK);
    EXPECT_EQ(readFile(file_).compare(0, 8, "bplist00"), 0);
    EXPECT_EQ(modeOf(file_), 0600u);
    EXPECT_EQ(listFolder(folder_), std::vector<std::string>{kNAppSettingsFileName});

    NRef<NAppSettingsGeneric> again = reload();
    EXPECT_EQ(again->intForKey(NSTR("answer")), 42);
    EXPECT_STREQ(again->stringForKey(NSTR("greeting"))->UTF8String(), "Grüße");
    EXPECT_TRUE(again->dictionaryCopy()->isEqual(settings_->dictionaryCopy().get()));
    EXPECT_STREQ(again->path()->UTF8String(), file_.c_str());

    // An existing file keeps its permissions.
    ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
    again->setIntForKey(43, NSTR("answer"));
    EXPECT_EQ(again->synchronize(), NResultOK);
    EXPECT_EQ(modeOf(file_), 0644u);
    EXPECT_EQ(reload()->intForKey(NSTR("answer")), 43);
}

// Saving settings that match the file leaves the file alone (the defaults are saved at every start);
// any difference, or a file changed by someone else, is written. An atomic save makes a new file,
// so the inode tells whether a save wrote.
TEST_F(AppSettingsTest, SavingUnchangedSettingsLeavesTheFileAlone) {
    auto inodeOf = [&] {
        struct stat info = {};
        return stat(file_.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    ASSERT_EQ(settings_->loadFromPath(str(file_).get()), NResultOK);
    settings_->setIntForKey(42, NSTR("answer"));
    ASSERT_EQ(settings_->synchronize(), NResultOK);
    const ino_t first = inodeOf();
    ASSERT_NE(first, ino_t(0));
    EXPECT_EQ(settings_->synchronize(), NResultOK);
    EXPECT_EQ(inodeOf(), first);
    EXPECT_EQ(reload()->synchronize(), NResultOK);  // the same values, read again
    EXPECT_EQ(inodeOf(), first);

    settings_->setIntForKey(43, NSTR("answer"));
    EXPECT_EQ(settings_->synchronize(), NResultOK);
    const ino_t second = inodeOf();
    EXPECT_NE(second, first);
    EXPECT_EQ(reload()->intForKey(NSTR("answer")), 43);

    // Changed behind the store's back (same length, other bytes): written again.
    std::string bytes = readFile(file_);
    ASSERT_FALSE(bytes.empty());
    bytes.back() = char(bytes.back() ^ 0x5a);
    ASSERT_TRUE(writeFile(file_, bytes));
    EXPECT_EQ(settings_->synchronize(), NResultOK);
    EXPECT_EQ(reload()->intForKey(NSTR("answer")), 43);
}

TEST_F(AppSettingsTest, WithoutAPathOrWithUnstorableValuesNothingIsWritten) {
    EXPECT_EQ(settings_->synchronize(), NResultFail);
    EXPECT_EQ(settings_->loadFromPath(str(file_).get()), NResultOK);
    settings_->setObjectForKey(nnew<NMutableDictionary>().get(), NSTR("fine"));
    settings_->setObjectForKey(NNull::null().get(), NSTR("unstorable"));
    NResult status = 0;
    EXPECT_EQ(settings_->synchronize(&status), NResultInvalidArguments);
    EXPECT_EQ(status, NResultInvalidArguments);
    EXPECT_FALSE(exists(file_));
    EXPECT_EQ(settings_->loadFromPath(nullptr), NResultInvalidArguments);
}

TEST_F(AppSettingsTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    const std::string cases[] = {
        "not a property list at all",
        "bplist00\x01\x02\x03",
        "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>",  // no dictionary
        "",
    };
    for (const std::string& contents : cases) {
        SCOPED_TRACE(contents);
        std::string command = "rm -f '" + folder_ + "'/*";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(writeFile(file_, contents));
        plisttest::LogCapture log;
        EXPECT_EQ(settings_->loadFromPath(str(file_).get()), NResultFileIOError);
        EXPECT_EQ(settings_->dictionaryCopy()->count(), 0u);
        EXPECT_TRUE(log.contains("cannot be read; kept as ["));
        std::vector<std::string> names = listFolder(folder_);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].compare(0, 29, "appsettings.plist.unreadable-"), 0) << names[0];
        EXPECT_EQ(readFile(pathOf(names[0])), contents);

        settings_->setIntForKey(1, NSTR("fresh"));
        EXPECT_EQ(settings_->synchronize(), NResultOK);
        EXPECT_EQ(reload()->intForKey(NSTR("fresh")), 1);
        EXPECT_EQ(readFile(pathOf(names[0])), contents);  // still there
    }
}

TEST_F(AppSettingsTest, AFileThatCannotBeMovedAsideIsNotOverwritten) {
    ASSERT_EQ(mkdir(pathOf("settings").c_str(), 0755), 0);
    std::string file = pathOf("settings/appsettings.plist");
    ASSERT_TRUE(writeFile(file, "damaged"));
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(chmod(pathOf("settings").c_str(), 0555), 0);  // no renames in here (for the child)
    int line = runUnprivileged([&]() {
        NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
        CHILD_CHECK(settings->loadFromPath(str(file).get()) == NResultFileIOError);
        settings->setIntForKey(1, NSTR("x"));
        CHILD_CHECK(settings->synchronize() == NResultFileExists);
        return 0;
    });
    EXPECT_EQ(line, 0) << "failed check at line " << line;
    EXPECT_EQ(readFile(file), "damaged");
}

TEST_F(AppSettingsTest, LeftoversOfInterruptedSavesGoUnlessASaveHoldsThem) {
    std::string stale = pathOf(".appsettings.plist.tmp-AbC123");
    std::string fresh = pathOf(".appsettings.plist.tmp-XyZ789");  // a writer killed a moment ago
    std::string inProgress = pathOf(".appsettings.plist.tmp-Live42");
    std::string foreign = pathOf(".other.plist.tmp-AbC123");
    for (const std::string& file : {stale, fresh, inProgress, foreign}) ASSERT_TRUE(writeFile(file, "half"));
    struct utimbuf old = {1000, 1000};
    ASSERT_EQ(utime(stale.c_str(), &old), 0);
    ASSERT_EQ(utime(foreign.c_str(), &old), 0);
    int held = holdLikeAWriter(inProgress);
    ASSERT_GE(held, 0);
    EXPECT_EQ(settings_->loadFromPath(str(file_).get()), NResultOK);
    EXPECT_FALSE(exists(stale));
    EXPECT_FALSE(exists(fresh));
    EXPECT_TRUE(exists(inProgress));  // its save is still running
    EXPECT_TRUE(exists(foreign));
    close(held);
}

TEST_F(AppSettingsTest, LeftoversBesideTheFileALinkNamesGoToo) {
    ASSERT_EQ(mkdir(pathOf("real").c_str(), 0700), 0);
    EXPECT_EQ(settings_->loadFromPath(path("real/stored.plist").get()), NResultOK);
    ASSERT_EQ(settings_->synchronize(), NResultOK);
    ASSERT_EQ(symlink("real/stored.plist", file_.c_str()), 0);
    EXPECT_EQ(settings_->loadFromPath(str(file_).get()), NResultOK);
    settings_->setIntForKey(1, NSTR("counter"));
    ASSERT_EQ(settings_->synchronize(), NResultOK);
    ASSERT_TRUE(writeFile(pathOf("real/.stored.plist.tmp-AbC123"), "half"));
    EXPECT_EQ(reload()->intForKey(NSTR("counter")), 1);
    EXPECT_EQ(listFolder(pathOf("real")), std::vector<std::string>{"stored.plist"});
}

TEST_F(AppSettingsTest, ThreadsChangingAndSavingAtOnceLeaveAWholeFile) {
    EXPECT_EQ(settings_->loadFromPath(str(file_).get()), NResultOK);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t]() {
            for (int i = 0; i < 25; ++i) {
                settings_->setIntForKey(i, str("thread" + std::to_string(t)).get());
                EXPECT_EQ(settings_->synchronize(), NResultOK);
            }
        });
    for (std::thread& thread : threads) thread.join();
    NRef<NAppSettingsGeneric> again = reload();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(again->intForKey(str("thread" + std::to_string(t)).get()), 24);
}

TEST_F(AppSettingsTest, AWriterKilledWhileSavingLeavesAWholeFile) {
    std::mt19937 random(20240611);
    int killedAfterFirstSave = 0;
    int leftovers = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        HelperProcess writer = startHelper("settings-writer", file_);
        ASSERT_GT(writer.pid, 0);
        ASSERT_TRUE(waitForLine(writer, "ready", 60000));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        int status = endHelper(writer, SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended on its own: " << status;
        ++killedAfterFirstSave;
        for (const std::string& name : temporaryFiles(folder_)) {
            ++leftovers;
            EXPECT_EQ(modeOf(pathOf(name)) & ~0600u, 0u) << name;  // never readable by others
        }

        // Whatever the moment, the file holds one whole save, and the leftovers are gone.
        NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
        ASSERT_EQ(settings->loadFromPath(str(file_).get()), NResultOK);
        EXPECT_EQ(listFolder(folder_), std::vector<std::string>{kNAppSettingsFileName});
        int32_t counter = settings->intForKey(NSTR("counter"));
        ASSERT_GE(counter, 1);
        NRef<NString> payload = settings->stringForKey(NSTR("payload"));
        ASSERT_TRUE(payload);
        EXPECT_EQ(std::string(payload->UTF8String()), helpertest::settingsPayload(counter));
    }
    EXPECT_EQ(killedAfterFirstSave, 12);
    RecordProperty("leftovers", leftovers);
}

}  // namespace
