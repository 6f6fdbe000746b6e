#include <gtest/gtest.h>

#include <set>

#include "FileTestSupport.h"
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

}  // namespace
