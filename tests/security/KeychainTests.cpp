// The keychain's items across reopening, its queries, the generations of its files with the fall-back
// to a backup, the key file with its password, file modes, and what reaches the log.
#include <thread>
#include <vector>

#include "KeychainTestSupport.h"
#include "support/LogCapture.h"

namespace {

using namespace keychaintest;

// ---- items ----

TEST_F(KeychainTest, ItemsSetFoundAndRemovedSurviveReopening) {
    {
        NRef<NKeychainGeneric> keychain = open();
        ASSERT_EQ(keychain->setDataForAccount(dataOf("alpha-secret").get(), str("alice").get()), NResultOK);
        NRef<NMutableDictionary> extra = dict({{"label", "Office PC"}, {"account", "bob"}});
        ASSERT_EQ(keychain->setDataForService(str("uid-42").get(), extra.get(), dataOf("beta-secret").get()),
                  NResultOK);
        ASSERT_EQ(keychain->setDataForAccount(dataOf("gamma").get(), str("carol").get()), NResultOK);
        ASSERT_EQ(keychain->removeItemForAccount(str("carol").get()), NResultOK);
    }
    NRef<NKeychainGeneric> again = open();
    EXPECT_EQ(dataForAccount(again.get(), "alice"), "alpha-secret");
    EXPECT_EQ(textOf(again->dataForService(str("alice").get()).get()), "alpha-secret");  // service = account
    EXPECT_EQ(textOf(again->dataForService(str("uid-42").get()).get()), "beta-secret");
    EXPECT_EQ(again->dataForAccount(str("carol").get()), nullptr);
    NRef<NDictionary> item = again->itemForService(str("uid-42").get());
    ASSERT_TRUE(item);
    EXPECT_TRUE(nisEqualObjects(item->objectForKey(NSTR("label")).get(), NSTR("Office PC")));
    EXPECT_TRUE(nisEqualObjects(item->objectForKey(NSTR("account")).get(), NSTR("bob")));
    EXPECT_TRUE(nisEqualObjects(item->objectForKey(NSTR("class")).get(), NSTR("genericPassword")));
}

TEST_F(KeychainTest, SettingAServiceAgainReplacesItAndMovesItToTheEnd) {
    NRef<NKeychainGeneric> keychain = open();
    ASSERT_EQ(keychain->setDataForService(str("first").get(), nullptr, dataOf("1").get()), NResultOK);
    ASSERT_EQ(keychain->setDataForService(str("second").get(), nullptr, dataOf("2").get()), NResultOK);
    ASSERT_EQ(keychain->setDataForService(str("first").get(), nullptr, dataOf("1b").get()), NResultOK);
    NRef<NArray> all;
    ASSERT_EQ(keychain->itemsMatching(nullptr, &all), NResultOK);
    ASSERT_EQ(all->count(), 2u);
    NRef<NDictionary> last = ncast<NDictionary>(all->lastObject());
    EXPECT_TRUE(nisEqualObjects(last->objectForKey(NSTR("service")).get(), NSTR("first")));
    EXPECT_EQ(textOf(keychain->dataForService(str("first").get()).get()), "1b");
    NRef<NArray> onDisk = itemsIn(items());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->count(), 2u);
}

TEST_F(KeychainTest, QueriesMatchAsTheStoredKeysSay) {
    NRef<NKeychainGeneric> keychain = open();
    ASSERT_EQ(keychain->setItem(dict({{"service", "s1"}}).get(), dict({{"class", "genericPassword"},
                                                                       {"service", "s1"},
                                                                       {"server", "host-a"},
                                                                       {"data", "<data:one>"}})
                                                                     .get()),
              NResultOK);
    ASSERT_EQ(
        keychain->setItem(dict({{"service", "s2"}}).get(),
                          dict({{"service", "s2"}, {"server", "host-a"}, {"data", "<data:two>"}}).get()),
        NResultOK);
    struct Case {
        const char* what;
        NRef<NMutableDictionary> query;
        uint64_t matches;
    };
    const Case cases[] = {
        {"one key", dict({{"service", "s1"}}), 1},
        {"shared key", dict({{"server", "host-a"}}), 2},
        {"unknown attribute is ignored", dict({{"service", "s2"}, {"colour", "blue"}}), 1},
        {"another class matches every class", dict({{"class", "internetPassword"}, {"server", "host-a"}}), 2},
        {"class restricts", dict({{"class", "genericPassword"}}), 1},
        {"case-sensitive", dict({{"service", "S1"}}), 0},
        {"key the item lacks", dict({{"account", "x"}}), 0},
        {"empty query", dict({}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NArray> found;
        EXPECT_EQ(keychain->itemsMatching(c.query.get(), &found), NResultOK);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->count(), c.matches);
        NRef<NDictionary> first;
        EXPECT_EQ(keychain->firstItemMatching(c.query.get(), &first),
                  c.matches ? NResultOK : NResultNotFound);
        for (uint64_t i = 0; i < found->count(); ++i) {
            NRef<NDictionary> attributes = ncast<NDictionary>(found->objectAtIndex(i));
            EXPECT_FALSE(attributes->objectForKey(NSTR("data")));
            EXPECT_EQ(attributes->count(), attributes->objectForKey(NSTR("class")) ? 3u : 2u);
        }
    }
    NRef<NData> data;
    EXPECT_EQ(keychain->dataMatching(dict({{"service", "nothing"}}).get(), &data), NResultNotFound);
}

TEST_F(KeychainTest, AnItemWithoutDataIsKeptAndAnswersNoData) {
    NRef<NKeychainGeneric> keychain = open();
    LogCapture log;
    ASSERT_EQ(keychain->setItem(dict({{"service", "bare"}}).get(), dict({{"service", "bare"}}).get()),
              NResultOK);
    EXPECT_TRUE(log.contains("[NKeychainGeneric] setting item without data"));
    NRef<NData> data = dataOf("untouched");
    EXPECT_EQ(keychain->dataMatching(dict({{"service", "bare"}}).get(), &data), NResultOK);
    EXPECT_EQ(data, nullptr);
}

TEST_F(KeychainTest, RemovingWithoutAMatchWritesNothing) {
    NRef<NKeychainGeneric> keychain = open();
    ASSERT_EQ(keychain->setDataForAccount(dataOf("x").get(), str("a").get()), NResultOK);
    std::string before = readFile(items());
    EXPECT_EQ(keychain->removeItemForAccount(str("nobody").get()), NResultOK);
    EXPECT_FALSE(exists(generation(1)));
    EXPECT_EQ(readFile(items()), before);
}

TEST_F(KeychainTest, OldAttributeNamesAreRenamedWhenLoading) {
    NRef<NMutableDictionary> old = dict({{"kNKeychainGenericClass", "kNKeychainGenericClassGenericPassword"},
                                         {"NKeychainAttrAccount", "legacy-user"},
                                         {"NKeychainAttrLabel", "Old label"},
                                         {"kNKeychainGenericData", "<data:plain-old>"}});
    NRef<NArray> array = NArray::arrayWithObject(old.get());
    ASSERT_TRUE(writeFile(items(), textOf(NPropertyList::dataWithPropertyListFlagged(array.get(), 1).get())));
    NRef<NKeychainGeneric> keychain = open();
    EXPECT_EQ(dataForAccount(keychain.get(), "legacy-user"), "plain-old");
    NRef<NDictionary> item;
    ASSERT_EQ(keychain->firstItemMatching(dict({{"account", "legacy-user"}}).get(), &item), NResultOK);
    EXPECT_TRUE(nisEqualObjects(item->objectForKey(NSTR("label")).get(), NSTR("Old label")));
}

TEST_F(KeychainTest, ThreadsStoringAtOnceLoseNoItem) {
    NRef<NKeychainGeneric> keychain = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&keychain, t]() {
            for (int i = 0; i < 8; ++i) {
                std::string account = "t" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_EQ(keychain->setDataForAccount(dataOf(account).get(), str(account).get()), NResultOK);
                EXPECT_EQ(dataForAccount(keychain.get(), account), account);
            }
        });
    for (std::thread& thread : threads) thread.join();
    NRef<NKeychainGeneric> again = open();
    NRef<NArray> all;
    ASSERT_EQ(again->itemsMatching(nullptr, &all), NResultOK);
    EXPECT_EQ(all->count(), 32u);
    EXPECT_EQ(dataForAccount(again.get(), "t3-7"), "t3-7");
}

TEST(SharedKeychain, IsTheRegisteredLocalKeychain) {
    NRef<NKeychain> shared = NKeychain::sharedKeychain();
    ASSERT_TRUE(shared);
    EXPECT_EQ(NKeychain::sharedKeychain().get(), shared.get());
    EXPECT_TRUE(ncast<NKeychainGeneric>(shared.get()));
    MKeychainGeneric* generic = ncast<MKeychainGeneric>(shared.get());
    ASSERT_TRUE(generic);
    EXPECT_FALSE(generic->hasMasterKey());  // not opened yet
    EXPECT_EQ(shared->setDataForAccount(dataOf("x").get(), str("a").get()), NResultFail);
}

// ---- generations ----

TEST_F(KeychainTest, EachSaveRotatesFiveGenerations) {
    NRef<NKeychainGeneric> keychain = open();
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(keychain->setDataForAccount(dataOf("v").get(), str("user" + std::to_string(i)).get()),
                  NResultOK);
        // The file holds i items, ".1" the save before, and so on.
        for (int g = 0; g < kNKeychainGenerations; ++g) {
            SCOPED_TRACE(testing::Message() << "save " << i << " generation " << g);
            NRef<NArray> held = itemsIn(g == 0 ? items() : generation(g));
            if (i - g >= 1) {
                ASSERT_TRUE(held);
                EXPECT_EQ(held->count(), static_cast<uint64_t>(i - g));
            } else {
                EXPECT_FALSE(exists(generation(g)));
            }
        }
    }
    EXPECT_FALSE(exists(generation(5)));
}

TEST_F(KeychainTest, OpeningWhereNoFileIsStartsEmptyAndWritesNothingUntilAChange) {
    NRef<NMutableDictionary> item = dict({{"kNKeychainGenericAccount", "ghost"}});
    NRef<NData> bytes =
        NPropertyList::dataWithPropertyListFlagged(NArray::arrayWithObject(item.get()).get(), 1);
    ASSERT_TRUE(writeFile(generation(1), textOf(bytes.get())));
    NRef<NKeychainGeneric> keychain = open();
    NRef<NArray> all;
    ASSERT_EQ(keychain->itemsMatching(nullptr, &all), NResultOK);
    EXPECT_EQ(all->count(), 0u);
    EXPECT_FALSE(exists(items()));
    ASSERT_EQ(keychain->setDataForAccount(dataOf("x").get(), str("a").get()), NResultOK);
    EXPECT_EQ(readFile(generation(2)), textOf(bytes.get()));  // the old backup moved up
}

// A new keychain whose key file is written beside the caller: it opens at once with its master key
// in memory; the files follow (the default key's and the key file), the first save finds both on
// the disk, and a later opening of the same files reads what was stored.
TEST_F(KeychainTest, ANewKeyFileWrittenLaterHoldsTheKeyTheFirstSaveUsed) {
    for (bool saveAtOnce : {true, false}) {
        SCOPED_TRACE(saveAtOnce ? "saved at once" : "saved after the write");
        clearKeychainFiles();
        NRef<NKeychainGeneric> keychain = make();
        keychain->setWritesNewKeyFileLater(true);
        ASSERT_EQ(keychain->setKeychainFilePath(str(items()).get(), legacyKey().get(), str(keyFile()).get()),
                  NResultOK);
        EXPECT_TRUE(keychain->hasMasterKey());
        if (!saveAtOnce) {
            keychain->flushPendingWrites();
            EXPECT_TRUE(exists(keyFile()));
            EXPECT_TRUE(exists(defaultKeyFile()));
            EXPECT_FALSE(exists(items()));
        }
        // The save writes a key file still waiting first: the items never lie without it.
        ASSERT_EQ(keychain->setDataForAccount(dataOf("kept").get(), str("later").get()), NResultOK);
        EXPECT_TRUE(exists(keyFile()));
        EXPECT_EQ(modeOf(keyFile()), 0600u);
        keychain->flushPendingWrites();
        NRef<NKeychainGeneric> reopened = open();
        EXPECT_EQ(dataForAccount(reopened.get(), "later"), "kept");
    }
}

// Damage done to generations before opening, and which account the open then finds.
struct Damage {
    const char* what;
    void (*apply)(const std::string& path);
};

void truncateFile(const std::string& path) {
    std::string bytes = readFile(path);
    ASSERT_TRUE(writeFile(path, bytes.substr(0, bytes.size() / 2)));
}

void flipMagicByte(const std::string& path) {
    std::string bytes = readFile(path);
    bytes[0] ^= 0x01;
    ASSERT_TRUE(writeFile(path, bytes));
}

void flipTrailerByte(const std::string& path) {
    // The high byte of the offset-table position in the trailer: the table now lies outside the file.
    std::string bytes = readFile(path);
    bytes[bytes.size() - 8] ^= static_cast<char>(0x80);
    ASSERT_TRUE(writeFile(path, bytes));
}

void emptyFile(const std::string& path) {
    ASSERT_TRUE(writeFile(path, ""));
}

TEST_F(KeychainTest, ADamagedFileFallsBackToTheNewestReadableBackup) {
    const Damage damages[] = {{"truncated", &truncateFile},
                              {"magic byte flipped", &flipMagicByte},
                              {"trailer byte flipped", &flipTrailerByte},
                              {"emptied", &emptyFile}};
    for (const Damage& damage : damages) {
        for (int damaged = 1; damaged <= 2; ++damaged) {
            SCOPED_TRACE(testing::Message() << damage.what << ", generations damaged: " << damaged);
            clearKeychainFiles();
            {
                NRef<NKeychainGeneric> keychain = open();
                for (int i = 1; i <= 3; ++i)
                    ASSERT_EQ(
                        keychain->setDataForAccount(dataOf("v" + std::to_string(i)).get(), str("me").get()),
                        NResultOK);
            }
            for (int g = 0; g < damaged; ++g) damage.apply(g == 0 ? items() : generation(g));
            LogCapture log;
            NRef<NKeychainGeneric> keychain = open();
            // Generation g holds the value of save 3 - g.
            EXPECT_EQ(dataForAccount(keychain.get(), "me"), "v" + std::to_string(3 - damaged));
            EXPECT_TRUE(log.mentions("Using backup keychain at " + generation(damaged)));
        }
    }
}

TEST_F(KeychainTest, AFileHoldingNoArrayIsReportedCorruptedEvenWithGoodBackups) {
    {
        NRef<NKeychainGeneric> keychain = open();
        ASSERT_EQ(keychain->setDataForAccount(dataOf("v1").get(), str("me").get()), NResultOK);
        ASSERT_EQ(keychain->setDataForAccount(dataOf("v2").get(), str("me").get()), NResultOK);
    }
    NRef<NDictionary> notAnArray = dict({{"a", "b"}});
    ASSERT_TRUE(
        writeFile(items(), textOf(NPropertyList::dataWithPropertyListFlagged(notAnArray.get(), 1).get())));
    LogCapture log;
    NResult opened;
    NRef<NKeychainGeneric> keychain = open(&opened);
    EXPECT_EQ(opened, NResultFail);
    EXPECT_TRUE(log.contains("[NKeychainGeneric] keychain file corrupted, 0"));
    // Not open: nothing is stored over the files.
    EXPECT_EQ(keychain->setDataForAccount(dataOf("v3").get(), str("me").get()), NResultFail);
}

TEST_F(KeychainTest, NoReadableGenerationFailsTheOpen) {
    ASSERT_TRUE(writeFile(items(), "not a property list"));
    ASSERT_TRUE(writeFile(generation(1), "bplist00 but broken"));
    NResult opened;
    NRef<NKeychainGeneric> keychain = open(&opened);
    EXPECT_EQ(opened, NResultFail);
}

TEST_F(KeychainTest, ALegacyKeyOfAnotherLengthFailsTheOpen) {
    for (const char* key : {"", "short", "0123456789abcdefX"}) {
        SCOPED_TRACE(key);
        NRef<NKeychainGeneric> keychain = make();
        LogCapture log;
        EXPECT_EQ(keychain->setKeychainFilePath(str(items()).get(), dataOf(key).get(), str(keyFile()).get()),
                  NResultFail);
        EXPECT_TRUE(log.contains("[NKeychainGeneric] failed to set key, failing"));
    }
}

// ---- the key file and the password ----

TEST_F(KeychainTest, TheKeyFileIsCreatedLockedUnlockedGivenAPasswordAndFreedOfIt) {
    {
        NRef<NKeychainGeneric> keychain = open();
        EXPECT_TRUE(exists(keyFile()));
        EXPECT_FALSE(keychain->hasPassword());
        EXPECT_TRUE(keychain->hasMasterKey());
        ASSERT_EQ(keychain->setDataForAccount(dataOf("kept").get(), str("me").get()), NResultOK);
        EXPECT_EQ(keychain->changePassword(str("").get()), NResultFail);  // no key: nothing changes
        EXPECT_FALSE(keychain->hasPassword());
        ASSERT_EQ(keychain->changePassword(str("open sesame").get()), NResultOK);
        EXPECT_TRUE(keychain->hasPassword());
    }
    {
        NRef<NKeychainGeneric> locked = open();
        EXPECT_FALSE(locked->hasMasterKey());
        NRef<NData> data;
        EXPECT_EQ(locked->dataMatching(dict({{"account", "me"}}).get(), &data), NResultFail);
        // Storing needs the master key; the failed store loses nothing.
        EXPECT_EQ(locked->setDataForAccount(dataOf("lost?").get(), str("me").get()), NResultFail);
        EXPECT_EQ(locked->unlockWithPassword(str("open sesame ").get()), NResultKeychainWrongPassword);
        EXPECT_EQ(locked->unlockWithPassword(str("").get()), NResultFail);
        EXPECT_EQ(locked->unlockWithPassword(nullptr), NResultFail);
        EXPECT_FALSE(locked->hasMasterKey());
        ASSERT_EQ(locked->unlockWithPassword(str("open sesame").get()), NResultOK);
        EXPECT_TRUE(locked->hasPassword());
        EXPECT_EQ(dataForAccount(locked.get(), "me"), "kept");
        ASSERT_EQ(locked->changePassword(nullptr), NResultOK);
        EXPECT_FALSE(locked->hasPassword());
    }
    NRef<NKeychainGeneric> free = open();
    EXPECT_TRUE(free->hasMasterKey());
    EXPECT_EQ(dataForAccount(free.get(), "me"), "kept");
}

TEST_F(KeychainTest, ChangingThePasswordNeedsAnUnlockedKeychain) {
    {
        NRef<NKeychainGeneric> keychain = open();
        ASSERT_EQ(keychain->changePassword(str("pw").get()), NResultOK);
    }
    NRef<NKeychainGeneric> locked = open();
    EXPECT_EQ(locked->changePassword(str("other").get()), NResultFail);
    EXPECT_EQ(locked->changePassword(nullptr), NResultFail);
    EXPECT_EQ(locked->unlockWithPassword(str("pw").get()), NResultOK);
}

TEST_F(KeychainTest, WithoutAKeyFilePathTheKeyFileLiesBesideTheItems) {
    NRef<NKeychainGeneric> keychain = make();
    ASSERT_EQ(keychain->setKeychainFilePath(str(items()).get(), legacyKey().get(), nullptr), NResultOK);
    EXPECT_TRUE(exists(items() + ".key"));
    EXPECT_TRUE(keychain->hasMasterKey());
    ASSERT_EQ(keychain->setDataForAccount(dataOf("s").get(), str("me").get()), NResultOK);
    NRef<NKeychainGeneric> again = make();
    ASSERT_EQ(again->setKeychainFilePath(str(items()).get(), legacyKey().get(), nullptr), NResultOK);
    EXPECT_EQ(dataForAccount(again.get(), "me"), "s");
}

TEST_F(KeychainTest, KeyFilesAreCheckedBeforeTheirSecretIsKept) {
    struct Case {
        const char* what;
        TextPairs entries;
        int64_t version;  // 0: none
        NResult expected;
    };
    const Case cases[] = {
        {"current", {{"keytype", "aes256"}}, 2, NResultOK},
        {"cloud version", {{"keytype", "aes256"}}, 1, NResultOK},
        {"without version", {{"keytype", "aes256"}}, 0, NResultOK},
        {"too new", {{"keytype", "aes256"}}, 3, NResultFail},
        {"other key type", {{"keytype", "des"}}, 2, NResultFail},
        {"without key type", {}, 2, NResultFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NMutableDictionary> info = dict(c.entries);
        if (c.version) info->setObjectForKey(NNumber::numberWithLongLong(c.version).get(), NSTR("version"));
        info->setObjectForKey(dataOf(std::string(48, 'x')).get(), NSTR("secret"));
        ASSERT_TRUE(
            writeFile(keyFile(), textOf(NPropertyList::dataWithPropertyListFlagged(info.get(), 1).get())));
        NRef<NKeychainGeneric> keychain = make();
        EXPECT_EQ(keychain->readInfo(str(keyFile()).get()), c.expected);
    }
    ASSERT_TRUE(writeFile(keyFile(), "garbage"));
    EXPECT_EQ(make()->readInfo(str(keyFile()).get()), NResultFail);
}

TEST_F(KeychainTest, ADamagedSecretReadsAsAWrongPassword) {
    { NRef<NKeychainGeneric> keychain = open(); }
    NRef<NKeychainGeneric> keychain = make();
    ASSERT_EQ(keychain->readInfo(str(keyFile()).get()), NResultOK);
    NRef<NMutableData> rightKey = keychain->defaultPasswordKey();
    ASSERT_TRUE(rightKey);
    EXPECT_EQ(keychain->unlockInfo(rightKey.get()), NResultOK);
    rightKey->mutableBytes()[0] ^= 1;
    EXPECT_EQ(keychain->unlockInfo(rightKey.get()), NResultKeychainWrongPassword);
    EXPECT_EQ(keychain->unlockInfo(dataOf("short key").get()), NResultKeychainWrongPassword);
    EXPECT_EQ(keychain->unlockInfo(nullptr), NResultFail);
}

TEST_F(KeychainTest, PasswordKeysFollowEveryByteOfThePassword) {
    EXPECT_EQ(NKeychainGeneric::keyFromPassword(nullptr), nullptr);
    EXPECT_EQ(NKeychainGeneric::keyFromPassword(str("").get()), nullptr);
    NRef<NMutableData> plain = NKeychainGeneric::keyFromPassword(str("secret").get());
    NRef<NMutableData> spaced = NKeychainGeneric::keyFromPassword(str("secret ").get());
    ASSERT_TRUE(plain && spaced);
    EXPECT_EQ(plain->length(), kNKeychainKeyLength);
    EXPECT_FALSE(plain->isEqual(spaced.get()));
    EXPECT_TRUE(plain->isEqual(NKeychainGeneric::keyFromPassword(str("secret").get()).get()));
}

// ---- the per-user default key ----

TEST_F(KeychainTest, TheDefaultKeyIsMadeOnceAndKeptForTheUserAlone) {
    NRef<NKeychainGeneric> keychain = open();
    ASSERT_TRUE(exists(defaultKeyFile()));
    EXPECT_EQ(modeOf(defaultKeyFile()), 0600u);
    EXPECT_EQ(modeOf(folder_.file("appdata")), 0700u);
    EXPECT_EQ(readFile(defaultKeyFile()).size(), kNKeychainKeyLength);
    NRef<NMutableData> first = keychain->defaultPasswordKey();
    NRef<NMutableData> second = make()->defaultPasswordKey();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isEqual(second.get()));
    EXPECT_EQ(readFile(defaultKeyFile()), textOf(first.get()));
}

TEST_F(KeychainTest, ACopiedKeychainDoesNotOpenWithAnotherUsersDefaultKey) {
    {
        NRef<NKeychainGeneric> keychain = open();
        ASSERT_EQ(keychain->setDataForAccount(dataOf("mine").get(), str("me").get()), NResultOK);
    }
    NRef<NKeychainGeneric> stranger = open(nullptr, folder_.file("other-user/keychain-default.key"));
    EXPECT_FALSE(stranger->hasMasterKey());
    EXPECT_EQ(stranger->dataForAccount(str("me").get()), nullptr);
}

TEST_F(KeychainTest, ADamagedDefaultKeyFileIsNeverReplaced) {
    ASSERT_EQ(mkdir(folder_.file("appdata").c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(defaultKeyFile(), "too short"));
    NRef<NKeychainGeneric> keychain = make();
    EXPECT_EQ(keychain->defaultPasswordKey(), nullptr);
    EXPECT_EQ(readFile(defaultKeyFile()), "too short");
    // Without a default key no key file can be written: the open fails rather than lose the key.
    EXPECT_EQ(keychain->setKeychainFilePath(str(items()).get(), legacyKey().get(), str(keyFile()).get()),
              NResultFail);
}

// ---- files and logs ----

TEST_F(KeychainTest, FilesAreTheOwnersAloneAndFoldersAreMade0700) {
    std::string nested = folder_.file("settings/deeper/keychain.plist");
    NRef<NKeychainGeneric> keychain = make();
    ASSERT_EQ(keychain->setKeychainFilePath(str(nested).get(), legacyKey().get(), nullptr), NResultOK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(keychain->setDataForAccount(dataOf("v").get(), str("a" + std::to_string(i)).get()),
                  NResultOK);
    ASSERT_EQ(keychain->changePassword(str("pw").get()), NResultOK);
    for (const std::string& file :
         {nested, nested + ".1", nested + ".2", nested + ".key", nested + ".key.1"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(modeOf(file), 0600u);
    }
    EXPECT_EQ(modeOf(folder_.file("settings/deeper")), 0700u);
}

TEST_F(KeychainTest, AFileOthersCouldReadIsClosedToThemAtTheNextSave) {
    // The items file and each backup generation, left readable (or writable) by others by an older
    // build: after one more save, every generation is the owner's alone.
    for (int opened = 0; opened <= 3; ++opened) {
        SCOPED_TRACE(testing::Message() << "generation " << opened);
        const std::string path = folder_.file("modes-" + std::to_string(opened) + "/keychain.plist");
        NRef<NKeychainGeneric> keychain = make();
        ASSERT_EQ(keychain->setKeychainFilePath(str(path).get(), legacyKey().get(), nullptr), NResultOK);
        for (int i = 0; i < kNKeychainGenerations; ++i)
            ASSERT_EQ(keychain->setDataForAccount(dataOf("v").get(), str("a" + std::to_string(i)).get()),
                      NResultOK);
        const std::string file = opened == 0 ? path : path + "." + std::to_string(opened);
        ASSERT_EQ(chmod(file.c_str(), opened % 2 ? 0644 : 0666), 0);
        ASSERT_EQ(keychain->setDataForAccount(dataOf("w").get(), str("a").get()), NResultOK);
        for (const std::string& generation : {path, path + ".1", path + ".2", path + ".3", path + ".4"}) {
            SCOPED_TRACE(generation);
            EXPECT_EQ(modeOf(generation), 0600u);
        }
    }
}

TEST_F(KeychainTest, SecretsNeverReachTheLog) {
    LogCapture log;
    {
        NRef<NKeychainGeneric> keychain = open();
        ASSERT_EQ(keychain->setDataForAccount(dataOf("S3cr3t-Data").get(), str("me").get()), NResultOK);
        ASSERT_EQ(keychain->changePassword(str("Pa55-Word").get()), NResultOK);
        EXPECT_EQ(keychain->unlockWithPassword(str("Wr0ng-Word").get()), NResultKeychainWrongPassword);
        EXPECT_EQ(dataForAccount(keychain.get(), "me"), "S3cr3t-Data");
    }
    NRef<NKeychainGeneric> locked = open();
    EXPECT_EQ(locked->setDataForAccount(dataOf("S3cr3t-Two").get(), str("me").get()), NResultFail);
    std::string text = log.text();
    EXPECT_NE(text.find("password changed successfully"), std::string::npos);
    for (const char* secret : {"S3cr3t", "Pa55", "Wr0ng", "53336372"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
}

}  // namespace
