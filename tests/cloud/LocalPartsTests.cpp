// The parts that need no network: the path check, the state file (against python's plistlib), the
// content hash (against python's hashlib), the API answer readers, the sign-in helpers and the storage
// as a plain local folder.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include "CloudTestSupport.h"
#include "cloud/NCloudContentHash.h"
#include "cloud/NCloudPath.h"
#include "cloud/NDropboxSignIn.h"
#include "cloud/NHTTPJSONMessage.h"
#include "foundation/io/NPropertyList.h"
#include "security/NSHA.h"

using namespace cloudtest;

namespace {

// ---- the path check ----

TEST(CloudPath, OnlySoundRelativePathsAreTaken) {
    struct Case {
        std::string cloudPath;
        const char* relative;  // null: refused
    };
    const Case cases[] = {
        {"/a.plist", "a.plist"},
        {"a.plist", "a.plist"},
        {"/sub/a.plist", "sub/a.plist"},
        {"/.hidden", ".hidden"},
        {"/a..b", "a..b"},
        {"/...", "..."},
        {"/1:x", "1:x"},  // colons that name no drive
        {"/ab:c", "ab:c"},
        {"", nullptr},
        {"/", nullptr},
        {"//a", nullptr},
        {"/a/", nullptr},
        {"/a//b", nullptr},
        {"/.", nullptr},
        {"/..", nullptr},
        {"/../a", nullptr},
        {"/a/../b", nullptr},
        {"/a/./b", nullptr},
        {"/a\\b", nullptr},
        {"\\a", nullptr},
        {"/C:/a", nullptr},
        {"/c:", nullptr},
        {"/sub/D:x", nullptr},
        {"/x:y", nullptr},  // "x:" then a path relative to that drive
        {std::string("/a\0b", 4), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cloudPath);
        NRef<NString> relative;
        NResult result = ncloudpath::relativePathOfCloudPath(ns(c.cloudPath).get(), &relative);
        if (c.relative) {
            EXPECT_EQ(NResultOK, result);
            EXPECT_EQ(c.relative, sv(relative));
            EXPECT_EQ("/" + std::string(c.relative), sv(ncloudpath::cloudPathOfRelativePath(relative.get())));
        } else {
            EXPECT_EQ(NResultInvalidArguments, result);
            EXPECT_FALSE(relative);
        }
    }
    EXPECT_FALSE(ncloudpath::isSoundRelativePath(nullptr));
}

TEST(CloudPath, LinksThatLeaveTheFolderAreRefused) {
    TempFolder parent("cloud-path");
    const std::string folder = parent.file("sync");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((folder + "/sub").c_str(), 0700));
    ASSERT_EQ(0, ::symlink(parent.path().c_str(), (folder + "/out").c_str()));
    ASSERT_EQ(0, ::symlink((folder + "/sub").c_str(), (folder + "/in").c_str()));
    ASSERT_EQ(0, ::symlink("sub", (folder + "/relative-in").c_str()));
    ASSERT_EQ(0, ::symlink("../", (folder + "/relative-out").c_str()));
    ASSERT_EQ(0, ::symlink(parent.file("nothing").c_str(), (folder + "/dangling").c_str()));
    struct Case {
        const char* relative;
        int32_t result;
    };
    const Case cases[] = {
        {"new.plist", NResultOK},
        {"sub/new.plist", NResultOK},
        {"missing/deeper/new.plist", NResultOK},
        {"in/new.plist", NResultOK},
        {"relative-in/new.plist", NResultOK},
        {"out", NResultNoPermission},
        {"out/sync", NResultOK},  // out through the link and back in: the folder itself
        {"out/anything", NResultNoPermission},
        {"relative-out/x", NResultNoPermission},
        {"dangling", NResultNoPermission},
        {"../x", NResultInvalidArguments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        NRef<NString> local;
        EXPECT_EQ(c.result,
                  ncloudpath::localPathInFolder(ns(folder).get(), ns(c.relative).get(), &local).code());
        if (c.result == NResultOK.code())
            EXPECT_EQ(folder + "/" + c.relative, sv(local));
        else
            EXPECT_FALSE(local);
    }
    NRef<NString> local;
    EXPECT_EQ(NResultFileNotFound,
              ncloudpath::localPathInFolder(ns(parent.file("no-folder")).get(), NSTR("a"), &local));
}

// Paths whose every part already exists take a shorter way than those still to be made; both give the
// same answers, also when the folder itself is reached through a link or named with a final slash.
TEST(CloudPath, ExistingPathsAreCheckedLikeNewOnes) {
    TempFolder parent("cloud-path-existing");
    const std::string folder = parent.file("sync");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((folder + "/sub").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(parent.file("elsewhere").c_str(), 0700));
    for (const std::string& file : {folder + "/item.plist", folder + "/sub/item.plist",
                                    parent.file("secret.plist"), parent.file("elsewhere/item.plist")}) {
        FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_TRUE(out) << file;
        std::fclose(out);
    }
    ASSERT_EQ(0, ::symlink(parent.file("secret.plist").c_str(), (folder + "/leak.plist").c_str()));
    ASSERT_EQ(0, ::symlink(parent.file("elsewhere").c_str(), (folder + "/outdir").c_str()));
    ASSERT_EQ(0, ::symlink("item.plist", (folder + "/sub/alias.plist").c_str()));
    ASSERT_EQ(0, ::symlink(folder.c_str(), parent.file("link-to-sync").c_str()));
    struct Case {
        const char* relative;
        int32_t result;
    };
    const Case cases[] = {
        {"item.plist", NResultOK},
        {"sub", NResultOK},
        {"sub/item.plist", NResultOK},
        {"sub/alias.plist", NResultOK},
        {"leak.plist", NResultNoPermission},
        {"outdir", NResultNoPermission},
        {"outdir/item.plist", NResultNoPermission},
        {"item.plist/below", NResultOK},  // under a file: nothing there, and nothing leaves the folder
    };
    for (const std::string& given : {folder, folder + "/", parent.file("link-to-sync")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(given + " " + c.relative);
            NRef<NString> local;
            EXPECT_EQ(c.result,
                      ncloudpath::localPathInFolder(ns(given).get(), ns(c.relative).get(), &local).code());
            const std::string joined = given.back() == '/' ? given + c.relative : given + "/" + c.relative;
            if (c.result == NResultOK.code())
                EXPECT_EQ(joined, sv(local));
            else
                EXPECT_FALSE(local);
        }
    }
}

// ---- the state file ----

std::string runPython(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/python3", "-c", program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    peers::CommandResult result = peers::runCommand(command);
    EXPECT_TRUE(result.ok()) << result.errors;
    return result.output;
}

TEST(LocalState, TheFileIsABinaryPropertyListWithTheChangeInFlightFirst) {
    TempFolder folder("cloud-state");
    NRef<NDropboxLocalState> state = nnew<NDropboxLocalState>();
    state->noteModified(NSTR("b.plist"));
    state->noteModified(NSTR("c.plist"));
    state->noteModified(NSTR("b.plist"));  // once
    state->noteDeleted(NSTR("c.plist"));   // a deletion takes it out of the modifications
    state->noteModified(NSTR("a.plist"));
    NRef<NString> current = ncast<NString>(state->pendingModifications()->firstObject());
    state->pendingModifications()->removeFirstObject();
    state->setCurrentModification(current.get());  // "b.plist" is on its way up
    ASSERT_TRUE(writeFile(folder.file("state.plist"), bytesOf(state->exportState().get())));
    EXPECT_EQ("{'deleted': ['c.plist'], 'modified': ['b.plist', 'a.plist']}\n",
              runPython("import plistlib,sys\n"
                        "d=plistlib.load(open(sys.argv[1],'rb'),fmt=plistlib.FMT_BINARY)\n"
                        "print(dict(sorted(d.items())))",
                        {folder.file("state.plist")}));
    EXPECT_EQ(1u, state->pendingModifications()->count());  // exporting changes nothing

    // Written by another program: arrays are taken, anything else gives empty lists, and only sound
    // paths are taken, each once.
    struct Case {
        const char* python;  // the top object
        const char* modified;
        const char* deleted;
    };
    const Case cases[] = {
        {"{'modified': ['x', 'y'], 'deleted': ['z']}", "x,y,", "z,"},
        {"{'modified': 'x', 'deleted': ['z']}", "", "z,"},
        {"{'deleted': ['z', 'z', '../up', '/abs', 'a\\\\b', 5]}", "", "z,"},
        {"['modified']", "", ""},
        {"{'modified': {'x': 1}}", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.python);
        runPython("import plistlib,sys\nopen(sys.argv[1],'wb').write(plistlib.dumps(" +
                      std::string(c.python) + ",fmt=plistlib.FMT_BINARY))",
                  {folder.file("in.plist")});
        NRef<NDropboxLocalState> read = nnew<NDropboxLocalState>();
        read->setCurrentModification(NSTR("kept"));
        read->importState(dataOf(readFile(folder.file("in.plist"))).get());
        auto joined = [](NArray* list) {
            std::string text;
            for (uint64_t i = 0; i < list->count(); ++i)
                text += sv(ncast<NString>(list->objectAtIndexNoRetain(i))) + ",";
            return text;
        };
        EXPECT_EQ(c.modified, joined(read->pendingModifications()));
        EXPECT_EQ(c.deleted, joined(read->pendingDeletions()));
        EXPECT_EQ("kept", sv(read->currentModification()));  // the slots are not touched
    }
    NRef<NDropboxLocalState> broken = nnew<NDropboxLocalState>();
    broken->importState(dataOf("bplist00 cut short").get());
    EXPECT_FALSE(broken->hasPendingChanges());
}

// ---- the content hash ----

TEST(ContentHash, EqualsPythonsHashlibOfTheBlockRule) {
    TempFolder folder("cloud-hash");
    const uint64_t block = kNCloudContentHashBlockLength;
    const uint64_t sizes[] = {0, 1, 4095, block - 1, block, block + 1, 2 * block, 2 * block + 7};
    NRef<NSHA> blockHasher = NSHA::sha256();
    NRef<NSHA> totalHasher = NSHA::sha256();
    std::string pythonInput;
    std::vector<std::string> ours;
    for (uint64_t size : sizes) {
        std::string bytes(size, '\0');
        for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        const std::string name = folder.file("f" + std::to_string(size));
        ASSERT_TRUE(writeFile(name, bytes));
        pythonInput += name + "\n";
        NRef<NString> hash = ncloudContentHash(bytes.data(), size, blockHasher.get(), totalHasher.get());
        ASSERT_TRUE(hash);
        EXPECT_EQ(sv(hash), sv(ncloudContentHashOfBytes(bytes.data(), size)));
        ours.push_back(sv(hash));
    }
    const std::string python =
        "import hashlib,sys\n"
        "for name in sys.stdin.read().split():\n"
        "  data=open(name,'rb').read(); t=hashlib.sha256()\n"
        "  for i in range(0,len(data),4194304): t.update(hashlib.sha256(data[i:i+4194304]).digest())\n"
        "  print(t.hexdigest())\n";
    peers::CommandResult result = peers::runCommand({"/usr/bin/python3", "-c", python}, pythonInput);
    ASSERT_TRUE(result.ok()) << result.errors;
    std::string expected;
    for (const std::string& hash : ours) expected += hash + "\n";
    EXPECT_EQ(expected, result.output);
    // No bytes: the SHA-256 of nothing.
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", ours[0]);
}

// ---- the API answer readers ----

TEST(JSONMessage, RepliesAreReadByTheirTypeAndStatusByTheDialect) {
    struct Case {
        int32_t kind;
        const char* contentType;  // null: none
        const char* resultHeader;
        const char* body;
        const char* reply;  // "dictionary", "string", "data", or null: no reply
        int32_t transport;
    };
    const Case cases[] = {
        {kNHTTPJSONMessageCall, "application/json", nullptr, R"({"status": -40002})", "dictionary", 0},
        {kNHTTPJSONMessageCall, "application/json; charset=utf-8", nullptr, R"({"a": 1})", "string", 0},
        {kNHTTPJSONMessageCall, "application/json", nullptr, "{broken", nullptr, NResultFail.code()},
        {kNHTTPJSONMessageCall, "application/json", nullptr, "\xff\xfe", nullptr, NResultFail.code()},
        {kNHTTPJSONMessageUpload, "application/x-plist", nullptr, "not a plist", nullptr, 0},
        {kNHTTPJSONMessageCall, "text/html", nullptr, "<html>", "string", 0},
        {kNHTTPJSONMessageCall, nullptr, nullptr, "raw", "data", 0},
        {kNHTTPJSONMessageDownload, "application/octet-stream", R"({"path_display": "/a", "status": 0})",
         "bytes", "dictionary", 0},
        {kNHTTPJSONMessageDownload, "application/octet-stream", nullptr, "bytes", nullptr, 0},
        {kNHTTPJSONMessageDownload, nullptr, "{not json", "", nullptr, NResultFail.code()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " / " + (c.contentType ? c.contentType : "(none)"));
        int32_t transport = 99;
        NRef<NString> type = c.contentType ? ns(c.contentType) : nullptr;
        NRef<NString> header = c.resultHeader ? ns(c.resultHeader) : nullptr;
        NRef<NObject> reply =
            NHTTPJSONMessage::readReply(c.kind, type.get(), header.get(), dataOf(c.body).get(), &transport);
        EXPECT_EQ(c.transport, transport);
        const char* kind = !reply                            ? nullptr
                           : ncast<NDictionary>(reply.get()) ? "dictionary"
                           : ncast<NString>(reply.get())     ? "string"
                           : ncast<NData>(reply.get())       ? "data"
                                                             : "other";
        EXPECT_EQ(std::string(c.reply ? c.reply : "(none)"), std::string(kind ? kind : "(none)"));
    }
    // The outcome: the HTTP status in the Dropbox dialect, the reply's "status" in the own one.
    NRef<NObject> withStatus = parseObject(R"({"status": -40001})");
    NRef<NObject> without = parseObject(R"({"x": 1})");
    EXPECT_EQ(0, NHTTPJSONMessage::serviceStatusOf(false, withStatus.get(), 200));
    EXPECT_EQ(-603, NHTTPJSONMessage::serviceStatusOf(false, nullptr, 400));
    EXPECT_EQ(-604, NHTTPJSONMessage::serviceStatusOf(false, nullptr, 401));
    EXPECT_EQ(-600, NHTTPJSONMessage::serviceStatusOf(false, withStatus.get(), 409));
    EXPECT_EQ(-40001, NHTTPJSONMessage::serviceStatusOf(true, withStatus.get(), 500));
    EXPECT_EQ(0, NHTTPJSONMessage::serviceStatusOf(true, without.get(), 200));
    EXPECT_EQ(0, NHTTPJSONMessage::serviceStatusOf(true, NSTR("text"), 200));
    EXPECT_EQ(-600, NHTTPJSONMessage::serviceStatusOf(true, without.get(), 502));  // an error page
}

TEST(JSONMessage, TheHostChoosesTheDialect) {
    struct Case {
        const char* url;
        bool own;
    };
    const Case cases[] = {
        {"https://api.dropboxapi.com/2/files/list_folder", false},
        {"https://mydropboxmirror.example/x", false},
        {"https://api.Dropboxapi.com/x", true},  // the search is case-sensitive
        {"https://cloud.quendal.test/gs/storage/upload", true},
        {"https://example.com/dropbox/path", true},  // only the host counts
    };
    for (const Case& c : cases) {
        NRef<NHTTPJSONMessage> message = NHTTPJSONMessage::messageWithService(
            ns(c.url).get(), NDictionary::dictionary().get(), nullptr, kNHTTPJSONMessageCall);
        EXPECT_EQ(c.own, message->isOwnService()) << c.url;
    }
    NRef<NHTTPJSONMessage> message =
        NHTTPJSONMessage::messageWithService(NSTR("https://a/"), nullptr, nullptr, kNHTTPJSONMessageCall);
    EXPECT_EQ(60.0, message->timeout());
    EXPECT_FALSE(message->isLocalChange());
}

// ---- sign-in ----

TEST(SignIn, TokensComeOnlyWithTheStateThisProgramSent) {
    NRef<NString> state = ndropboxNewState();
    ASSERT_TRUE(state);
    EXPECT_EQ(32u, state->length());
    EXPECT_FALSE(state->isEqual(ndropboxNewState().get()));
    NRef<NURL> authorize = ndropboxAuthorizeURL(state.get());
    ASSERT_TRUE(authorize);
    EXPECT_EQ("https", sv(authorize->scheme()));
    EXPECT_EQ("/oauth2/authorize", sv(authorize->path()));
    NRef<NDictionary> query = authorize->queryParameters();
    EXPECT_EQ("token", sv(query->stringForKey(NSTR("response_type"))));
    EXPECT_EQ(kNDropboxAppKey, sv(query->stringForKey(NSTR("client_id"))));
    EXPECT_EQ(std::string("db-") + kNDropboxAppKey + "://quendal",
              sv(query->stringForKey(NSTR("redirect_uri"))));
    EXPECT_EQ("false", sv(query->stringForKey(NSTR("disable_signup"))));
    EXPECT_EQ(sv(state), sv(query->stringForKey(NSTR("state"))));
    EXPECT_FALSE(ndropboxAuthorizeURL(nullptr));

    const std::string scheme = std::string("db-") + kNDropboxAppKey;
    struct Case {
        std::string url;
        const char* expected;  // the state expected
        const char* token;     // null: none
        const char* error;
    };
    const Case cases[] = {
        {scheme + "://quendal/#access_token=T1&token_type=bearer&state=" + sv(state), nullptr, "T1", nullptr},
        {scheme + "://quendal/#access_token=T1&state=forged", nullptr, nullptr, nullptr},
        {scheme + "://quendal/#access_token=T1", nullptr, nullptr, nullptr},
        {scheme + "://quendal/?error_description=access+denied&state=" + sv(state), nullptr, nullptr,
         "access denied"},
        {scheme + "://1/connect?oauth_token_secret=T2&state=oauth2:abc", "abc", "T2", nullptr},
        {scheme + "://1/connect?oauth_token_secret=T2&state=oauth2:abc", "abd", nullptr, nullptr},
        {scheme + "://1/connect?oauth_token_secret=T2&state=oauth3:abc", "abc", nullptr, nullptr},
        {scheme + "://1/connect?oauth_token_secret=T2&state=oauth2:abc:x", "abc", nullptr, nullptr},
        {scheme + "://1/connect?oauth_token_secret=T2", "abc", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        NRef<NURL> url = NURL::URLWithString(ns(c.url).get());
        ASSERT_TRUE(url);
        EXPECT_TRUE(ndropboxIsRedirectURL(url.get()));
        NRef<NString> expected = c.expected ? ns(c.expected) : state;
        NRef<NMutableDictionary> answer = ndropboxTokenFromRedirectURL(url.get(), expected.get());
        EXPECT_EQ(c.token ? c.token : "(null)", sv(answer->stringForKey(NSTR("accessToken"))));
        EXPECT_EQ(c.error ? c.error : "(null)", sv(answer->stringForKey(NSTR("errorDescription"))));
        EXPECT_EQ((c.token ? 1u : 0u) + (c.error ? 1u : 0u), answer->count());
    }
    // No expected state: nothing is accepted.
    NRef<NURL> answerURL =
        NURL::URLWithString(ns(scheme + "://1/connect?oauth_token_secret=T&state=oauth2:").get());
    EXPECT_EQ(0u, ndropboxTokenFromRedirectURL(answerURL.get(), nullptr)->count());
    NRef<NURL> otherCase =
        NURL::URLWithString(ns("DB-" + std::string(kNDropboxAppKey) + "://quendal/").get());
    EXPECT_FALSE(ndropboxIsRedirectURL(otherCase.get()));
    NRef<NURL> connect = ndropboxConnectURL(NSTR("dbapi-2"), NSTR("n0nce"));
    EXPECT_EQ("1", sv(connect->host()));
    EXPECT_EQ("/connect", sv(connect->path()));
    EXPECT_EQ("oauth2:n0nce", sv(connect->queryParameters()->stringForKey(NSTR("state"))));
    EXPECT_EQ("", sv(ndropboxConnectURL(NSTR("dbapi-2"), nullptr)->query()));
}

// ---- the storage as a plain local folder ----

TEST(LocalFolder, TypesAndLocalOperations) {
    EXPECT_FALSE(NCloudFileStorage::storageWithType(1));
    EXPECT_FALSE(NCloudFileStorage::storageWithType(4));
    EXPECT_FALSE(NCloudFileStorage::storageWithType(-1));
    NRef<NCloudFileStorage> storage = NCloudFileStorage::storageWithType(kNCloudFileStorageTypeLocal);
    ASSERT_TRUE(storage);
    EXPECT_EQ(kNCloudFileStorageTypeLocal, storage->type());
    EXPECT_TRUE(storage->isAvailable());
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    ncast<NCloudFileStorageDropbox>(storage.get())->setRunLoop(loop.get());

    TempFolder parent("cloud-local");
    const std::string folder = parent.file("made/deeper");
    ASSERT_EQ(NResultOK, storage->createLocalStorage(ns(folder).get()));
    struct stat info;
    ASSERT_EQ(0, ::stat(folder.c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    ASSERT_TRUE(writeFile(parent.file("a-file"), "x"));
    EXPECT_EQ(NResultFail, storage->createLocalStorage(ns(parent.file("a-file")).get()));
    ASSERT_EQ(NResultOK, storage->createLocalStorage(ns(folder).get()));

    NRef<StorageEvents> seen = nnew<StorageEvents>();
    seen->listen(storage.get());
    ASSERT_EQ(NResultOK, storage->storeData(dataOf("one").get(), NSTR("a.plist")));
    ASSERT_EQ(0, ::stat((folder + "/a.plist").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    const auto written = info.st_mtim;
    ASSERT_EQ(NResultOK, storage->storeData(dataOf("one").get(), NSTR("/a.plist")));  // the same bytes
    ASSERT_EQ(0, ::stat((folder + "/a.plist").c_str(), &info));
    EXPECT_TRUE(written.tv_sec == info.st_mtim.tv_sec && written.tv_nsec == info.st_mtim.tv_nsec);
    EXPECT_TRUE(storage->fileExists(NSTR("a.plist")));
    EXPECT_EQ("one", bytesOf(storage->contentsAtPath(NSTR("a.plist")).get()));
    NRef<NError> error;
    NRef<NArray> names = storage->contentsOfDirectory(NSTR("/"), &error);
    ASSERT_TRUE(names);
    EXPECT_EQ(1u, names->count());
    // Paths that would leave the folder are refused by every operation.
    for (const char* hostile : {"../escape", "/../escape", "a/../../escape", "C:/x", "..\\x", ""}) {
        NRef<NString> path = ns(hostile);
        EXPECT_EQ(NResultInvalidArguments, storage->storeData(dataOf("x").get(), path.get()).code())
            << hostile;
        EXPECT_EQ(NResultInvalidArguments, storage->removeItem(path.get()).code()) << hostile;
        EXPECT_FALSE(storage->contentsAtPath(path.get())) << hostile;
        EXPECT_FALSE(storage->fileExists(path.get())) << hostile;
    }
    EXPECT_NE(0, ::access(parent.file("made/escape").c_str(), F_OK));
    ASSERT_EQ(NResultOK, storage->removeItem(NSTR("a.plist")));
    EXPECT_FALSE(storage->fileExists(NSTR("a.plist")));

    // Synchronisation of a local folder: nothing to send and nothing recorded.
    EXPECT_EQ(kNCloudSyncStateOff, storage->syncState());
    ASSERT_EQ(NResultOK, storage->setSyncEnabled(true, nullptr));
    EXPECT_TRUE(storage->isSyncEnabled());
    ASSERT_EQ(NResultOK, storage->storeData(dataOf("two").get(), NSTR("b.plist")));
    (void)loop->runForTimeInterval(0.05);
    EXPECT_EQ(0u, ncast<NCloudFileStorageDropbox>(storage.get())->pendingModifications()->count());
    EXPECT_EQ(1u, seen->states.size());
    EXPECT_TRUE(seen->events.empty());
    ASSERT_EQ(NResultOK, storage->setSyncEnabled(false, nullptr));
    storage->removeListenersForTarget(seen.get());
    loop->cancelPerformSelectorsWithTarget(storage.get());
    loop->stop();
}

// Reading a file of the folder: a plain file right in it is read at once; a link is read only where
// it leads inside the folder, as the path check says; a folder, a FIFO and a missing file give nothing
// (and a FIFO without a writer is not waited for).
TEST(LocalFolder, ReadsFollowOnlyLinksThatStayInside) {
    TempFolder parent("cloud-local-read");
    const std::string folder = parent.file("sync");
    NRef<NCloudFileStorage> storage = NCloudFileStorage::storageWithType(kNCloudFileStorageTypeLocal);
    ASSERT_TRUE(storage);
    ASSERT_EQ(NResultOK, storage->createLocalStorage(ns(folder).get()));
    ASSERT_EQ(0, ::mkdir((folder + "/sub").c_str(), 0700));
    ASSERT_TRUE(writeFile(folder + "/plain.plist", "plain"));
    ASSERT_TRUE(writeFile(folder + "/sub/deeper.plist", "deeper"));
    ASSERT_TRUE(writeFile(parent.file("secret"), "outside"));
    ASSERT_EQ(0, ::symlink(parent.file("secret").c_str(), (folder + "/out-link").c_str()));
    ASSERT_EQ(0, ::symlink("plain.plist", (folder + "/in-link").c_str()));
    ASSERT_EQ(0, ::symlink("sub/deeper.plist", (folder + "/deep-link").c_str()));
    ASSERT_EQ(0, ::symlink(parent.file("nothing").c_str(), (folder + "/dangling").c_str()));
    ASSERT_EQ(0, ::mkfifo((folder + "/fifo").c_str(), 0600));
    struct Case {
        const char* path;
        const char* contents;  // null: nothing read
    };
    const Case cases[] = {
        {"plain.plist", "plain"},   {"/plain.plist", "plain"}, {"sub/deeper.plist", "deeper"},
        {"in-link", "plain"},       {"deep-link", "deeper"},   {"out-link", nullptr},
        {"dangling", nullptr},      {"sub", nullptr},          {"fifo", nullptr},
        {"missing.plist", nullptr}, {"../secret", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        NRef<NData> data = storage->contentsAtPath(ns(c.path).get());
        if (c.contents)
            EXPECT_EQ(c.contents, bytesOf(data.get()));
        else
            EXPECT_FALSE(data);
    }
}

}  // namespace
