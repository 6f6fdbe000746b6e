#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "FileTestSupport.h"
#include "HelperProcesses.h"
#include "foundation/containers/NArray.h"
#include "foundation/io/NFileStorage.h"
#include "foundation/time/NDate.h"

using namespace filetest;

namespace {

class FileStorageTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        NResult status = -1;
        storage_ = NFileStorage::storageWithPath(path("store").get(), &status);
        ASSERT_EQ(status, NResultOK);
        ASSERT_TRUE(storage_);
    }
    std::string stored(const std::string& name) { return readFile(pathOf("store/" + name)); }

    NRef<NFileStorage> storage_;
};

NRef<NString> units(const std::u16string& text) {
    return NString::stringWithCharacters(text.data(), text.size());
}

TEST(FileStorageEscaping, KeysBecomeFileNames) {
    struct Case {
        std::u16string key;
        const char* current;
        const char* older;
    } cases[] = {
        {u"abcXYZ019", "abcXYZ019", "abcXYZ019"},
        {u"a b-c.d_e", "a b-c.d_e", "a%20b%2dc%2ed%5fe"},
        {u"server.qdserver", "server.qdserver", "server%2eqdserver"},
        {u"a/b", "a%002fb", "a%2fb"},
        {u"a/g", "a%2fg", "a%2fg"},
        {u"..\\x", "%2e.%5cx", "%2e%2e%5cx"},
        {u".", "%2e", "%2e"},
        {u"..", "%2e.", "%2e%2e"},
        {u".hidden", "%2ehidden", "%2ehidden"},
        {u"x.", "x.", "x%2e"},
        {u"%", "%25", "%25"},
        {u"%a", "%0025a", "%25a"},
        {u"%z", "%25z", "%25z"},
        {u"\u00e9", "%e9", "%e9"},
        {u"\u00e9z", "%e9z", "%e9z"},
        {u"\u00e91", "%00e91", "%e91"},
        {u"\u0e91", "%e91", "%e91"},
        {u"\u20ac1", "%20ac1", "%20ac1"},
        {u"a\n", "a%a", "a%a"},
        {u"\nb", "%000ab", "%ab"},
        {u"\u00ab", "%ab", "%ab"},
        {u"\U0001F600", "%d83d%de00", "%d83d%de00"},
        {u"a:b*c?", "a%003ab%002ac%3f", "a%3ab%2ac%3f"},
        {u"a:z", "a%3az", "a%3az"},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        NRef<NString> key = units(c.key);
        SCOPED_TRACE(key->UTF8String());
        EXPECT_STREQ(NFileStorage::escapedKey(key.get())->UTF8String(), c.current);
        EXPECT_STREQ(NFileStorage::olderEscapedKey(key.get())->UTF8String(), c.older);
        names.insert(c.current);
    }
    // Every key has a name of its own.
    EXPECT_EQ(names.size(), sizeof cases / sizeof cases[0]);
    EXPECT_FALSE(NFileStorage::escapedKey(str("").get()));
    EXPECT_FALSE(NFileStorage::escapedKey(nullptr));
}

TEST_F(FileStorageTest, KeysRoundTripAndStayInsideTheFolder) {
    const char* keys[] = {".",     "..",    ".x",        "a/b", "../evil", "../../etc/passwd",
                          "plain", "Grüße", "with space"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        std::string contents = std::string("data of ") + key;
        EXPECT_EQ(storage_->setDataForKey(dataOf(contents).get(), str(key).get()), NResultOK);
        EXPECT_EQ(bytesOf(storage_->dataForKey(str(key).get()).get()), contents);
        NRef<NString> where = storage_->existingPathForKey(str(key).get());
        ASSERT_TRUE(where);
        EXPECT_EQ(std::string(where->UTF8String()),
                  pathOf("store/") + NFileStorage::escapedKey(str(key).get())->UTF8String());
    }
    EXPECT_EQ(listFolder(folder_), std::vector<std::string>{"store"});
    EXPECT_EQ(listFolder(pathOf("store")).size(), sizeof keys / sizeof keys[0]);
    EXPECT_EQ(stored("%2e"), "data of .");
    EXPECT_EQ(stored("%2e."), "data of ..");

    NRef<NArray> listed = storage_->keys();
    EXPECT_EQ(listed->count(), sizeof keys / sizeof keys[0]);
    EXPECT_TRUE(listed->containsObject(str("a%002fb").get()));

    for (const char* key : keys) EXPECT_EQ(storage_->removeDataForKey(str(key).get()), NResultOK);
    EXPECT_EQ(listFolder(pathOf("store")), std::vector<std::string>{});
    EXPECT_EQ(storage_->removeDataForKey(str("plain").get()), NResultOK);  // none: fine
}

TEST_F(FileStorageTest, OlderNamesAreFoundAndReplaced) {
    // "settings.plist" under the older scheme, and ".x" as written before leading dots were escaped.
    ASSERT_TRUE(writeFile(pathOf("store/settings%2eplist"), "older"));
    ASSERT_TRUE(writeFile(pathOf("store/.x"), "dotted"));
    EXPECT_EQ(bytesOf(storage_->dataForKey(str("settings.plist").get()).get()), "older");
    EXPECT_STREQ(storage_->existingPathForKey(str("settings.plist").get())->UTF8String(),
                 pathOf("store/settings%2eplist").c_str());
    EXPECT_EQ(bytesOf(storage_->dataForKey(str(".x").get()).get()), "dotted");
    EXPECT_TRUE(storage_->modificationDateForKey(str("settings.plist").get()));

    EXPECT_EQ(storage_->setDataForKey(dataOf("current").get(), str("settings.plist").get()), NResultOK);
    EXPECT_EQ(storage_->setDataForKey(dataOf("current dot").get(), str(".x").get()), NResultOK);
    EXPECT_EQ(listFolder(pathOf("store")), (std::vector<std::string>{"%2ex", "settings.plist"}));
    EXPECT_EQ(bytesOf(storage_->dataForKey(str("settings.plist").get()).get()), "current");

    // When both exist, the current name wins; removal takes both.
    ASSERT_TRUE(writeFile(pathOf("store/settings%2eplist"), "older again"));
    EXPECT_EQ(bytesOf(storage_->dataForKey(str("settings.plist").get()).get()), "current");
    EXPECT_EQ(storage_->removeDataForKey(str("settings.plist").get()), NResultOK);
    EXPECT_FALSE(storage_->dataForKey(str("settings.plist").get()));
    EXPECT_EQ(listFolder(pathOf("store")), std::vector<std::string>{"%2ex"});
}

TEST_F(FileStorageTest, AnEarlierNameThatIsAnotherKeysNameIsLeftAlone) {
    // "é1" was once written as "%e91", which is now the name of the key U+0E91.
    NRef<NString> thai = units(u"\u0e91"), accented = units(u"\u00e91");
    EXPECT_EQ(storage_->setDataForKey(dataOf("thai").get(), thai.get()), NResultOK);
    EXPECT_EQ(listFolder(pathOf("store")), std::vector<std::string>{"%e91"});
    EXPECT_FALSE(storage_->dataForKey(accented.get()));
    EXPECT_EQ(storage_->setDataForKey(dataOf("accented").get(), accented.get()), NResultOK);
    EXPECT_EQ(storage_->removeDataForKey(accented.get()), NResultOK);
    EXPECT_EQ(bytesOf(storage_->dataForKey(thai.get()).get()), "thai");
    EXPECT_EQ(listFolder(pathOf("store")), std::vector<std::string>{"%e91"});
}

TEST_F(FileStorageTest, MissingKeysAndBadArgumentsAnswerNothing) {
    EXPECT_FALSE(storage_->dataForKey(str("missing").get()));
    EXPECT_FALSE(storage_->existingPathForKey(str("missing").get()));
    EXPECT_FALSE(storage_->modificationDateForKey(str("missing").get()));
    EXPECT_FALSE(storage_->dataForKey(str("").get()));
    EXPECT_EQ(storage_->setDataForKey(dataOf("x").get(), str("").get()), NResultInvalidArguments);
    EXPECT_EQ(storage_->setDataForKey(nullptr, str("k").get()), NResultInvalidArguments);
    // A folder under a key's name is no key's file.
    ASSERT_EQ(mkdir(pathOf("store/folder").c_str(), 0755), 0);
    EXPECT_FALSE(storage_->dataForKey(str("folder").get()));
}

TEST_F(FileStorageTest, DatesAndListingsFollowTheFiles) {
    ASSERT_EQ(storage_->setDataForKey(dataOf("1").get(), str("k").get()), NResultOK);
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, pathOf("store/k").c_str(), times, 0), 0);
    NRef<NDate> date = storage_->modificationDateForKey(str("k").get());
    ASSERT_TRUE(date);
    EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), 1600000000.0);

    ASSERT_TRUE(writeFile(pathOf("store/.k.tmp-a1B2c3"), "write in progress"));
    NRef<NArray> keys = storage_->keys();
    EXPECT_EQ(keys->count(), 1u);
    EXPECT_TRUE(keys->containsObject(str("k").get()));
}

TEST_F(FileStorageTest, TheFolderIsMadeWithItsParents) {
    NRef<NFileStorage> nested = nnew<NFileStorage>();
    EXPECT_EQ(nested->initWithPath(path("a/b/c").get()), NResultOK);
    EXPECT_TRUE(exists(pathOf("a/b/c")));
    EXPECT_STREQ(nested->folderPath()->UTF8String(), pathOf("a/b/c").c_str());
    EXPECT_EQ(nested->initWithPath(path("a/b/c").get()), NResultOK);  // already there

    ASSERT_TRUE(writeFile(pathOf("file"), "x"));
    NResult status = 0;
    EXPECT_FALSE(NFileStorage::storageWithPath(path("file").get(), &status));
    EXPECT_EQ(status, NResultFileNotFound);
    EXPECT_FALSE(NFileStorage::storageWithPath(path("file/below").get(), &status));
    EXPECT_LT(status, 0);
}

TEST_F(FileStorageTest, NewFilesAreTheOwnersAloneAndRewrittenFilesKeepTheirMode) {
    mode_t mask = umask(022);
    struct Case {
        const char* key;
        mode_t before;  // 0: no file yet
        mode_t after;
    } cases[] = {{"new", 0, 0600}, {"shared", 0644, 0644}, {"group", 0640, 0640}, {"private", 0600, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string file = pathOf(std::string("store/") + c.key);
        if (c.before) {
            ASSERT_TRUE(writeFile(file, "before"));
            ASSERT_EQ(chmod(file.c_str(), c.before), 0);
        }
        EXPECT_EQ(storage_->setDataForKey(dataOf("after").get(), str(c.key).get()), NResultOK);
        EXPECT_EQ(modeOf(file), c.after);
        EXPECT_EQ(stored(c.key), "after");
    }
    umask(mask);
}

TEST_F(FileStorageTest, OpeningRemovesWhatDeadWritersLeftAndNothingElse) {
    ASSERT_EQ(storage_->setDataForKey(dataOf("kept").get(), str("k").get()), NResultOK);
    // Keys whose names look like leftovers, as the current scheme writes them.
    ASSERT_EQ(storage_->setDataForKey(dataOf("key").get(), str(".k.tmp-abcdef").get()), NResultOK);
    ASSERT_EQ(storage_->setDataForKey(dataOf("key").get(), str("k.tmp-abcdef").get()), NResultOK);
    const char* gone[] = {".k.tmp-a1B2c3", ".%2ek.tmp-abcdef.tmp-XyZ789", ".other.tmp-000000"};
    const char* kept[] = {".k.tmp-a1B2c", ".k.tmp-a1B2c%", ".k.tmp-a1B2c3d", ".k.tmp-Live42"};
    for (const char* name : gone) ASSERT_TRUE(writeFile(pathOf(std::string("store/") + name), "half"));
    for (const char* name : kept) ASSERT_TRUE(writeFile(pathOf(std::string("store/") + name), "half"));
    ASSERT_EQ(mkdir(pathOf("store/.d.tmp-abcdef").c_str(), 0700), 0);
    ASSERT_EQ(symlink("k", pathOf("store/.l.tmp-abcdef").c_str()), 0);
    int held = holdLikeAWriter(pathOf("store/.k.tmp-Live42"));  // a save in progress
    ASSERT_GE(held, 0);

    NResult status = -1;
    NRef<NFileStorage> again = NFileStorage::storageWithPath(path("store").get(), &status);
    ASSERT_EQ(status, NResultOK);
    close(held);
    std::vector<std::string> expected = {".d.tmp-abcdef", ".l.tmp-abcdef", "%2ek.tmp-abcdef", "k",
                                         "k.tmp-abcdef"};
    for (const char* name : kept) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(pathOf("store")), expected);
    EXPECT_EQ(stored("k"), "kept");
}

// Opening the storage while another storage on the folder saves never takes a temporary file from
// under the save.
TEST_F(FileStorageTest, OpeningWhileAnotherStorageSavesLeavesTheSaveAlone) {
    std::atomic<bool> saving{true};
    std::thread opener([this, &saving]() {
        while (saving.load()) {
            NRef<NFileStorage> other = NFileStorage::storageWithPath(path("store").get(), nullptr);
            EXPECT_TRUE(other);
        }
    });
    for (int i = 0; i < 40; ++i) {
        std::string payload = helpertest::settingsPayload(i);
        NResult saved = storage_->setDataForKey(dataOf(payload).get(), str("k").get());
        EXPECT_EQ(saved, NResultOK) << i;
        EXPECT_EQ(stored("k"), payload) << i;
        if (saved != NResultOK) break;  // the opener is still to be joined
    }
    saving = false;
    opener.join();
    EXPECT_EQ(listFolder(pathOf("store")), std::vector<std::string>{"k"});
}

// A writer killed at any moment of a save leaves the key's whole old or new data, never a copy
// readable by others, and what it left behind goes when the storage is next opened.
TEST_F(FileStorageTest, AWriterKilledWhileSavingLeavesWholeDataAndNoLeftovers) {
    constexpr int kRounds = 50;
    NRef<NString> key = str(helpertest::kStorageKey);
    ASSERT_EQ(storage_->setDataForKey(dataOf(helpertest::settingsPayload(0)).get(), key.get()), NResultOK);
    std::mt19937 random(20240612);
    int leftovers = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        HelperProcess writer = startHelper("storage-writer", pathOf("store"));
        ASSERT_GT(writer.pid, 0);
        // Once one of its first saves has started; the short random delay only varies the moment.
        ASSERT_TRUE(waitForLine(writer, "writing " + std::to_string(1 + random() % 3), 60000));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        int status = endHelper(writer, SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended on its own: " << status;
        for (const std::string& name : temporaryFiles(pathOf("store"))) {
            ++leftovers;
            EXPECT_EQ(modeOf(pathOf("store/" + name)) & ~0600u, 0u) << name;
        }

        NResult opened = -1;
        NRef<NFileStorage> again = NFileStorage::storageWithPath(path("store").get(), &opened);
        ASSERT_EQ(opened, NResultOK);
        EXPECT_EQ(listFolder(pathOf("store")), std::vector<std::string>{helpertest::kStorageKey});
        EXPECT_EQ(modeOf(pathOf(std::string("store/") + helpertest::kStorageKey)), 0600u);
        std::string data = bytesOf(again->dataForKey(key.get()).get());
        ASSERT_GT(data.size(), 2u);
        EXPECT_EQ(data, helpertest::settingsPayload(std::atoi(data.c_str() + 1)));
    }
    RecordProperty("leftovers", leftovers);
}

}  // namespace
