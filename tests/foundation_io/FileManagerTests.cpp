#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "FileTestSupport.h"
#include "PlistTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/posix/NFileManagerPosix.h"
#include "foundation/time/NDate.h"

using namespace filetest;

namespace {

class FileManagerTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        manager_ = NFileManager::defaultManager();
        ASSERT_TRUE(manager_);
    }
    void TearDown() override {
        NFileManagerPosix::setRenameFunction(nullptr);
        for (const std::string& point : mounts_) umount2(point.c_str(), MNT_DETACH);
        TempFolderTest::TearDown();
    }
    // Mounts a tmpfs (with the options) at a new folder; false when this system does not allow it.
    bool mountTmpfs(const std::string& name, const char* options = nullptr) {
        if (geteuid() != 0) return false;
        std::string point = pathOf(name);
        if (mkdir(point.c_str(), 0755) != 0) return false;
        if (mount("quendal-test", point.c_str(), "tmpfs", 0, options) != 0) return false;
        mounts_.push_back(point);
        return true;
    }
    NString* typeOf(NDictionary* attributes) {
        NRef<NString> type = attributes ? attributes->stringForKey(kNFileManagerFileType) : nullptr;
        return type ? type.get() : nullptr;  // interned: stays alive
    }

    NRef<NFileManager> manager_;
    std::vector<std::string> mounts_;
};

bool makeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path.c_str());
    bool ok = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

TEST_F(FileManagerTest, TheRegisteredManagerIsThisSystemsAndKnowsDrives) {
    EXPECT_NE(ncast<NFileManagerPosix>(manager_.get()), nullptr);
    EXPECT_EQ(manager_, NFileManager::defaultManager());  // one shared instance
    EXPECT_NE(ncast<MFileManagerDriveInfo>(manager_.get()), nullptr);
}

TEST_F(FileManagerTest, AttributeDictionariesDescribeEachKindOfItem) {
    ASSERT_TRUE(writeFile(pathOf("file.txt"), "hello"));
    ASSERT_EQ(chmod(pathOf("file.txt").c_str(), 0640), 0);
    ASSERT_TRUE(writeFile(pathOf(".hidden"), ""));
    ASSERT_EQ(mkdir(pathOf("folder").c_str(), 0750), 0);
    ASSERT_EQ(symlink("file.txt", pathOf("link").c_str()), 0);
    ASSERT_EQ(mkfifo(pathOf("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(makeSocket(pathOf("socket")));

    struct Case {
        std::string path;
        NString* type;
        int32_t code;
        int64_t size;  // -1: not checked
        bool hidden;
    } cases[] = {
        {pathOf("file.txt"), kNFileManagerFileTypeRegular, 2, 5, false},
        {pathOf(".hidden"), kNFileManagerFileTypeRegular, 2, 0, true},
        {pathOf("folder"), kNFileManagerFileTypeDirectory, 1, -1, false},
        {pathOf("link"), kNFileManagerFileTypeSymbolicLink, 3, 8, false},  // the link itself: "file.txt"
        {pathOf("socket"), kNFileManagerFileTypeSocket, 4, -1, false},
        {"/dev/null", kNFileManagerFileTypeCharacterSpecial, 5, -1, false},
        {pathOf("fifo"), kNFileManagerFileTypeFIFO, 7, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat info {};
        ASSERT_EQ(lstat(c.path.c_str(), &info), 0);
        NRef<NError> error;
        NRef<NDictionary> attributes = manager_->attributesOfItemAtPath(str(c.path).get(), &error);
        ASSERT_TRUE(attributes);
        EXPECT_FALSE(error);
        EXPECT_TRUE(typeOf(attributes.get())->isEqual(c.type));
        EXPECT_EQ(nfileTypeCode(typeOf(attributes.get())), c.code);
        NRef<NNumber> size = attributes->numberForKey(kNFileManagerFileSize);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->longLongValue(), static_cast<int64_t>(info.st_size));
        if (c.size >= 0) {
            EXPECT_EQ(size->longLongValue(), c.size);
        }
        EXPECT_EQ(attributes->intForKey(kNFilePosixPermissions), static_cast<int32_t>(info.st_mode & 07777));
        EXPECT_EQ(attributes->boolForKey(kNFileManagerHidden), c.hidden);
        NRef<NDate> modified = attributes->dateForKey(kNFileManagerFileModificationDate);
        ASSERT_TRUE(modified);
        EXPECT_NEAR(modified->timeIntervalSince1970(), info.st_mtim.tv_sec + info.st_mtim.tv_nsec / 1e9,
                    1e-6);
        NRef<NDate> changed = attributes->dateForKey(kNFileManagerAttributeModificationDate);
        ASSERT_TRUE(changed);
        EXPECT_NEAR(changed->timeIntervalSince1970(), info.st_ctim.tv_sec + info.st_ctim.tv_nsec / 1e9, 1e-6);
        NRef<NDate> accessed = attributes->dateForKey(kNFileManagerAccessDate);
        ASSERT_TRUE(accessed);
        EXPECT_NEAR(accessed->timeIntervalSince1970(), info.st_atim.tv_sec + info.st_atim.tv_nsec / 1e9,
                    1e-6);
        NRef<NDate> created = attributes->dateForKey(kNFileManagerFileCreationDate);
        ASSERT_TRUE(created);
        EXPECT_LE(created->timeIntervalSince1970(), modified->timeIntervalSince1970() + 1e-6);
        EXPECT_FALSE(attributes->objectForKey(kNFileManagerBackupDate));
    }
    EXPECT_EQ(nfileTypeCode(kNFileManagerFileTypeBlockSpecial), 6);
    EXPECT_EQ(nfileTypeCode(NSTR("kNFileManagerFileTypeOther")), 0);
    EXPECT_EQ(nfileTypeCode(nullptr), 0);
}

TEST_F(FileManagerTest, TheEnumeratorAndTheListingAgreeWithTheAttributes) {
    ASSERT_TRUE(writeFile(pathOf("a.txt"), "12345"));
    ASSERT_EQ(mkdir(pathOf("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.txt", pathOf("link").c_str()), 0);
    ASSERT_EQ(mkfifo(pathOf("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink(folder_.c_str(), pathOf("sub/up").c_str()), 0);

    NRef<NArray> names = manager_->contentsOfDirectoryAtPath(str(folder_).get());
    ASSERT_TRUE(names);
    std::set<std::string> listed;
    for (uint64_t i = 0; i < names->count(); ++i)
        listed.insert(ncast<NString>(names->objectAtIndexNoRetain(i))->UTF8String());
    EXPECT_EQ(listed, (std::set<std::string>{"a.txt", "link", "pipe", "sub"}));

    NResult result = -1;
    NRef<NDirectoryEnumerator> enumerator = manager_->enumeratorAtPath(str(folder_).get(), &result);
    ASSERT_EQ(result, NResultOK);
    ASSERT_TRUE(enumerator);
    std::set<std::string> enumerated;
    while (NRef<NObject> next = enumerator->nextObject()) {
        std::string name = ncast<NString>(next.get())->UTF8String();
        enumerated.insert(name);
        NRef<NDictionary> expected = manager_->attributesOfItemAtPath(path(name).get());
        NRef<NDictionary> attributes = enumerator->fileAttributes();
        ASSERT_TRUE(attributes);
        EXPECT_TRUE(enumerator->fileType()->isEqual(expected->stringForKey(kNFileManagerFileType).get()))
            << name;
        EXPECT_EQ(enumerator->fileSize(), expected->longLongForKey(kNFileManagerFileSize)) << name;
    }
    EXPECT_EQ(enumerated, listed);
    EXPECT_FALSE(enumerator->nextObject());  // stays at the end

    // A link to a folder is followed.
    NRef<NDirectoryEnumerator> throughLink = manager_->enumeratorAtPath(path("sub/up").get(), &result);
    ASSERT_TRUE(throughLink);
    int count = 0;
    while (throughLink->nextObject()) ++count;
    EXPECT_EQ(count, 4);

    EXPECT_FALSE(manager_->enumeratorAtPath(path("missing").get(), &result));
    EXPECT_EQ(result, NResultFileNotFound);
    NRef<NError> error;
    EXPECT_FALSE(manager_->contentsOfDirectoryAtPath(path("a.txt").get(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NResultFileNotFound);
}

TEST_F(FileManagerTest, ExistenceTreatsLinksAsTheyLook) {
    ASSERT_EQ(mkdir(pathOf("dir").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(pathOf("file"), "x"));
    ASSERT_EQ(symlink("dir", pathOf("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", pathOf("dangling").c_str()), 0);
    struct Case {
        const char* name;
        bool exists, isDirectory, isLink;
    } cases[] = {{"dir", true, true, false},
                 {"file", true, false, false},
                 {"dirlink", true, true, true},
                 {"dangling", true, false, true},
                 {"missing", false, false, false}};
    for (const Case& c : cases) {
        bool isDirectory = !c.isDirectory;
        EXPECT_EQ(manager_->fileExistsAtPath(path(c.name).get(), &isDirectory), c.exists) << c.name;
        EXPECT_EQ(isDirectory, c.isDirectory) << c.name;
        EXPECT_EQ(manager_->isSymbolicLink(path(c.name).get()), c.isLink) << c.name;
    }
    EXPECT_TRUE(manager_->fileExistsAtPath(path("file").get()));  // the flag is optional
}

TEST_F(FileManagerTest, FailuresAnswerTheirCodes) {
    ASSERT_TRUE(writeFile(pathOf("file"), "data"));
    ASSERT_TRUE(writeFile(pathOf("other"), "other"));
    ASSERT_EQ(mkdir(pathOf("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(pathOf("fifo").c_str(), 0600), 0);
    NRef<NString> zero = NString::stringWithCharacters(u"/tmp/a\0b", 8);
    NRef<NString> link;

    struct Case {
        const char* what;
        NResult got, expected;
    } cases[] = {
        {"create an existing folder", manager_->createDirectoryAtPath(path("dir").get(), false, nullptr),
         NResultFileExists},
        {"create over a file", manager_->createDirectoryAtPath(path("file").get(), true, nullptr),
         NResultFileExists},
        {"create without parents", manager_->createDirectory(path("a/b/c").get(), false),
         NResultFileNotFound},
        {"remove nothing", manager_->removeItemAtPath(path("missing").get()), NResultFileNotFound},
        {"move nothing", manager_->moveItemAtPath(path("missing").get(), path("x").get()),
         NResultFileNotFound},
        {"move onto a file", manager_->moveItem(path("file").get(), path("other").get()), NResultFileExists},
        {"move onto a folder", manager_->moveItem(path("file").get(), path("dir").get()), NResultFileExists},
        {"link over a file", manager_->createSymbolicLinkAtPath(path("file").get(), str("x").get()),
         NResultFileExists},
        {"destination of no link", manager_->destinationOfSymbolicLinkAtPath(path("file").get(), &link),
         NResultInvalidArguments},
        {"destination of nothing", manager_->destinationOfSymbolicLinkAtPath(path("missing").get(), &link),
         NResultFileNotFound},
        {"create a file without data", manager_->createFileAtPath(path("new").get(), nullptr, nullptr),
         NResultFail},
        {"a path with a zero unit", manager_->removeItemAtPath(zero.get()), NResultInvalidArguments},
        {"an empty path", manager_->createDirectoryAtPath(str("").get(), true, nullptr),
         NResultInvalidArguments},
        {"remove the root", manager_->removeItemAtPath(str("/").get()), NResultInvalidArguments},
        {"bookmark", manager_->bookmarkForPath(path("file").get(), nullptr), NResultFail},
        {"path of a bookmark", manager_->pathForBookmark(dataOf("x").get(), nullptr), NResultFail},
        {"scoped access", manager_->setSecurityScopedAccess(path("file").get(), true), NResultFail},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // Nothing was replaced or made.
    EXPECT_EQ(readFile(pathOf("file")), "data");
    EXPECT_EQ(readFile(pathOf("other")), "other");
    EXPECT_FALSE(exists(pathOf("new")));
    EXPECT_FALSE(exists(pathOf("a")));

    EXPECT_FALSE(manager_->contentsAtPath(path("missing").get()));
    EXPECT_FALSE(manager_->contentsAtPath(path("fifo").get()));  // answered at once, not read
    EXPECT_FALSE(manager_->contentsAtPath(path("dir").get()));
    EXPECT_FALSE(manager_->fileExistsAtPath(zero.get()));

    plisttest::LogCapture log;
    NRef<NError> error;
    EXPECT_FALSE(manager_->attributesOfItemAtPath(path("missing").get(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NResultFileNotFound);
    EXPECT_TRUE(log.contains("failed to get file [" + pathOf("missing") + "] attrs with error [2]."));

    NRef<NFileHandle> handle;
    EXPECT_EQ(manager_->fileHandleForReadingAtPath(path("missing").get(), &handle), NResultFileNotFound);
    EXPECT_FALSE(handle);
    EXPECT_EQ(manager_->fileHandleForWritingAtPath(path("missing/x").get(), &handle), NResultFileNotFound);
}

TEST_F(FileManagerTest, ContentsAreReadWholeAndOversizedFilesAreRefused) {
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(writeFile(pathOf("data"), bytes));
    EXPECT_EQ(bytesOf(manager_->contentsAtPath(path("data").get()).get()), bytes);
    ASSERT_TRUE(writeFile(pathOf("empty"), ""));
    NRef<NData> empty = manager_->contentsAtPath(path("empty").get());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);

    // A sparse file one byte over the limit is refused before anything is read.
    int fd = open(pathOf("huge").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kNFileManagerMaxContentsLength) + 1), 0);
    close(fd);
    EXPECT_FALSE(manager_->contentsAtPath(path("huge").get()));
}

TEST_F(FileManagerTest, CreatedFilesAndFoldersTakeTheirAttributes) {
    NRef<NDate> stamp = NDate::dateWithTimeIntervalSince1970(1000000000.25);
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    attributes->setObjectForKey(NNumber::numberWithInt(0604).get(), kNFilePosixPermissions);
    attributes->setObjectForKey(stamp.get(), kNFileManagerFileModificationDate);

    ASSERT_TRUE(writeFile(pathOf("f"), "a much longer old content"));
    EXPECT_EQ(manager_->createFileAtPath(path("f").get(), dataOf("new").get(), attributes.get()), NResultOK);
    EXPECT_EQ(readFile(pathOf("f")), "new");  // truncated
    EXPECT_EQ(modeOf(pathOf("f")), 0604u);
    NRef<NDictionary> read = manager_->attributesOfItemAtPath(path("f").get());
    EXPECT_NEAR(read->dateForKey(kNFileManagerFileModificationDate)->timeIntervalSince1970(), 1000000000.25,
                1e-6);

    attributes->setObjectForKey(NNumber::numberWithInt(0711).get(), kNFilePosixPermissions);
    EXPECT_EQ(manager_->createDirectoryAtPath(path("x/y/z").get(), true, attributes.get()), NResultOK);
    bool isDirectory = false;
    EXPECT_TRUE(manager_->fileExistsAtPath(path("x/y/z").get(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(modeOf(pathOf("x/y/z")), 0711u);
    EXPECT_EQ(manager_->createDirectory(path("x/y/w").get(), false), NResultOK);  // the parent is there
}

TEST_F(FileManagerTest, SetAttributesAppliesDatesPermissionsAndExtendedAttributes) {
    ASSERT_TRUE(writeFile(pathOf("f"), "x"));
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    attributes->setObjectForKey(NNumber::numberWithInt(0600).get(), kNFilePosixPermissions);
    attributes->setObjectForKey(NDate::dateWithTimeIntervalSince1970(1234567890.5).get(),
                                kNFileManagerFileModificationDate);
    attributes->setObjectForKey(NDate::dateWithTimeIntervalSince1970(1234567000.0).get(),
                                kNFileManagerAccessDate);
    EXPECT_EQ(manager_->setAttributesOfItemAtPath(attributes.get(), path("f").get()), NResultOK);
    struct stat info {};
    ASSERT_EQ(stat(pathOf("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(info.st_mtim.tv_nsec, 500000000);
    EXPECT_EQ(info.st_atim.tv_sec, 1234567000);

    // Finder information and extended attributes, where the file system keeps user attributes.
    if (setxattr(pathOf("f").c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user attributes here";
    std::string finder(16, 'F'), finderX(16, 'X');
    NRef<NMutableDictionary> apple = NMutableDictionary::dictionary();
    apple->setObjectForKey(dataOf(finder).get(), kNFileManagerMacOSXFinderInfo);
    apple->setObjectForKey(dataOf(finderX).get(), kNFileManagerMacOSXFinderXInfo);
    apple->setObjectForKey(str("0;134217984").get(), kNFileManagerMacOSXTextEncodingHint);
    NRef<NDictionary> extended = NDictionary::dictionaryWithObjectsAndKeys(
        str("com.apple.ResourceFork"), NSTR("key"), dataOf("fork"), NSTR("value"));
    apple->setObjectForKey(extended.get(), kNFileManagerMacOSXExtendedAttribute);
    EXPECT_EQ(manager_->setAttributesOfItemAtPath(apple.get(), path("f").get()), NResultOK);
    NRef<NDictionary> read = manager_->attributesOfItemAtPath(path("f").get());
    EXPECT_EQ(bytesOf(read->dataForKey(kNFileManagerMacOSXFinderInfo).get()), finder);
    EXPECT_EQ(bytesOf(read->dataForKey(kNFileManagerMacOSXFinderXInfo).get()), finderX);
    EXPECT_STREQ(read->stringForKey(kNFileManagerMacOSXTextEncodingHint)->UTF8String(), "0;134217984");
    char fork[16] = {};
    EXPECT_EQ(getxattr(pathOf("f").c_str(), "user.com.apple.ResourceFork", fork, sizeof fork), 4);
    EXPECT_STREQ(fork, "fork");

    // One half alone keeps the other.
    NRef<NDictionary> half = NDictionary::dictionaryWithObjectForKey(dataOf(std::string(16, 'G')).get(),
                                                                     kNFileManagerMacOSXFinderInfo);
    EXPECT_EQ(manager_->setAttributesOfItemAtPath(half.get(), path("f").get()), NResultOK);
    read = manager_->attributesOfItemAtPath(path("f").get());
    EXPECT_EQ(bytesOf(read->dataForKey(kNFileManagerMacOSXFinderInfo).get()), std::string(16, 'G'));
    EXPECT_EQ(bytesOf(read->dataForKey(kNFileManagerMacOSXFinderXInfo).get()), finderX);
}

TEST_F(FileManagerTest, SetAttributesRefusesValuesOfTheWrongKind) {
    ASSERT_TRUE(writeFile(pathOf("f"), "x"));
    ASSERT_EQ(chmod(pathOf("f").c_str(), 0644), 0);
    NRef<NDictionary> cases[] = {
        NDictionary::dictionaryWithObjectForKey(str("0600").get(), kNFilePosixPermissions),
        NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(010000).get(), kNFilePosixPermissions),
        NDictionary::dictionaryWithObjectForKey(str("yesterday").get(), kNFileManagerFileModificationDate),
        NDictionary::dictionaryWithObjectForKey(dataOf("short").get(), kNFileManagerMacOSXFinderInfo),
        NDictionary::dictionaryWithObjectForKey(str("no dictionary").get(),
                                                kNFileManagerMacOSXExtendedAttribute),
    };
    for (const NRef<NDictionary>& attributes : cases)
        EXPECT_EQ(manager_->setAttributesOfItemAtPath(attributes.get(), path("f").get()),
                  NResultInvalidArguments);
    EXPECT_EQ(modeOf(pathOf("f")), 0644u);
    EXPECT_EQ(manager_->setAttributesOfItemAtPath(cases[0].get(), path("missing").get()),
              NResultFileNotFound);
}

TEST_F(FileManagerTest, AtomicWritesKeepPermissionsAndFollowLinks) {
    ASSERT_TRUE(writeFile(pathOf("kept"), "old"));
    ASSERT_EQ(chmod(pathOf("kept").c_str(), 0640), 0);
    NResult status = -1;
    EXPECT_EQ(manager_->writeDataToPath(dataOf("new contents").get(), path("kept").get(), &status),
              NResultOK);
    EXPECT_EQ(status, NResultOK);
    EXPECT_EQ(readFile(pathOf("kept")), "new contents");
    EXPECT_EQ(modeOf(pathOf("kept")), 0640u);

    ASSERT_EQ(symlink("kept", pathOf("link").c_str()), 0);
    EXPECT_EQ(manager_->writeDataToPath(dataOf("through the link").get(), path("link").get()), NResultOK);
    EXPECT_TRUE(manager_->isSymbolicLink(path("link").get()));
    EXPECT_EQ(readFile(pathOf("kept")), "through the link");

    EXPECT_EQ(manager_->writeDataToPath(dataOf("secret").get(), path("private").get(), nullptr, 0600),
              NResultOK);
    EXPECT_EQ(modeOf(pathOf("private")), 0600u);
    EXPECT_EQ(manager_->writeDataToPath(dataOf("x").get(), path("no/such/folder").get(), &status),
              NResultFileNotFound);
    EXPECT_EQ(status, NResultFileNotFound);
    EXPECT_EQ(listFolder(folder_), (std::vector<std::string>{"kept", "link", "private"}));  // no leftovers
}

TEST_F(FileManagerTest, LinksAreMadeAndRead) {
    EXPECT_EQ(manager_->createSymbolicLinkAtPath(path("l").get(), str("../some where/é").get()), NResultOK);
    NRef<NString> destination;
    EXPECT_EQ(manager_->destinationOfSymbolicLinkAtPath(path("l").get(), &destination), NResultOK);
    ASSERT_TRUE(destination);
    EXPECT_STREQ(destination->UTF8String(), "../some where/é");
}

TEST_F(FileManagerTest, ResolvedPathsFollowEveryLink) {
    ASSERT_TRUE(writeFile(pathOf("real.txt"), "x"));
    ASSERT_EQ(mkdir(pathOf("dir").c_str(), 0700), 0);
    ASSERT_EQ(manager_->createSymbolicLinkAtPath(path("to-file").get(), str("real.txt").get()), NResultOK);
    ASSERT_EQ(manager_->createSymbolicLinkAtPath(path("dir/up").get(), str("..").get()), NResultOK);
    NRef<NString> base = manager_->resolvedPathOfItem(str(folder_).get());
    ASSERT_TRUE(base);
    const std::string real = std::string(base->UTF8String()) + "/real.txt";
    for (const char* name : {"real.txt", "to-file", "dir/up/to-file", "dir/../real.txt"}) {
        NRef<NString> resolved = manager_->resolvedPathOfItem(path(name).get());
        ASSERT_TRUE(resolved) << name;
        EXPECT_EQ(std::string(resolved->UTF8String()), real) << name;
    }
    EXPECT_FALSE(manager_->resolvedPathOfItem(path("missing").get()));
}

TEST_F(FileManagerTest, HandlesReadAndWriteThroughTheManager) {
    ASSERT_TRUE(writeFile(pathOf("f"), "previous contents"));
    NRef<NFileHandle> writer;
    ASSERT_EQ(manager_->fileHandleForWritingAtPath(path("f").get(), &writer), NResultOK);
    uint64_t count = 0;
    EXPECT_EQ(writer->writeData("abc", 3, &count), NResultOK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(writer->seekToEndOfFile(), 3);
    EXPECT_EQ(writer->closeFile(), NResultOK);
    EXPECT_EQ(readFile(pathOf("f")), "abc");

    NRef<NFileHandle> reader;
    ASSERT_EQ(manager_->fileHandleForReadingAtPath(path("f").get(), &reader), NResultOK);
    char buffer[8];
    EXPECT_EQ(reader->readData(buffer, sizeof buffer, &count), NResultOK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(reader->readData(buffer, sizeof buffer, &count), NResultEOF);
    EXPECT_EQ(reader->seekToFileOffset(1), NResultOK);
    EXPECT_EQ(reader->readData(buffer, 1, &count), NResultOK);
    EXPECT_EQ(buffer[0], 'b');
}

TEST_F(FileManagerTest, AccessDeniedIsReported) {
    // A file nobody but its owner may touch, and a folder the child may not write into.
    ASSERT_TRUE(writeFile(pathOf("closed"), "secret"));
    ASSERT_EQ(chmod(pathOf("closed").c_str(), 0000), 0);
    ASSERT_EQ(mkdir(pathOf("locked").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(pathOf("locked/inside"), "x"));
    ASSERT_EQ(chmod(pathOf("locked").c_str(), 0555), 0);
    NRef<NFileManager> manager = manager_;
    std::string closed = pathOf("closed"), locked = pathOf("locked");
    int line = runUnprivileged([&]() {
        NResult result = 0;
        CHILD_CHECK(NFileHandle::openForReading(str(closed).get(), &result) == nullptr &&
                    result == NResultFileAccessDenied);
        NRef<NFileHandle> handle;
        CHILD_CHECK(manager->fileHandleForReadingAtPath(str(closed).get(), &handle) ==
                    NResultFileAccessDenied);
        CHILD_CHECK(manager->fileHandleForWritingAtPath(str(closed).get(), &handle) ==
                    NResultFileAccessDenied);
        CHILD_CHECK(!manager->contentsAtPath(str(closed).get()));
        CHILD_CHECK(manager->createDirectoryAtPath(str(locked + "/new").get(), false, nullptr) ==
                    NResultFileAccessDenied);
        CHILD_CHECK(manager->createFileAtPath(str(locked + "/new").get(), dataOf("x").get(), nullptr) ==
                    NResultFileAccessDenied);
        // Removing an item never opens up the folder it is in.
        CHILD_CHECK(manager->removeItemAtPath(str(locked + "/inside").get()) == NResultFileAccessDenied);
        CHILD_CHECK(manager->writeDataToPath(dataOf("x").get(), str(locked + "/other").get()) ==
                    NResultFileAccessDenied);
        return 0;
    });
    EXPECT_EQ(line, 0) << "failed check at line " << line;
    EXPECT_EQ(readFile(pathOf("locked/inside")), "x");
}

TEST_F(FileManagerTest, ReadOnlyTreesAreRemovedWithoutFollowingLinks) {
    ASSERT_TRUE(writeFile(pathOf("outside"), "must stay"));
    ASSERT_EQ(mkdir(pathOf("work").c_str(), 0777), 0);
    ASSERT_EQ(chmod(pathOf("work").c_str(), 0777), 0);
    std::string work = pathOf("work"), outside = pathOf("outside");
    NRef<NFileManager> manager = manager_;
    int line = runUnprivileged([&]() {
        // tree/ r-x, tree/file r--, tree/sub r-x, tree/sub/deep ---, tree/sub/deep/file, tree/link -> outside
        std::string tree = work + "/tree";
        CHILD_CHECK(mkdir(tree.c_str(), 0755) == 0);
        CHILD_CHECK(writeFile(tree + "/file", "1"));
        CHILD_CHECK(mkdir((tree + "/sub").c_str(), 0755) == 0);
        CHILD_CHECK(mkdir((tree + "/sub/deep").c_str(), 0755) == 0);
        CHILD_CHECK(writeFile(tree + "/sub/deep/file", "2"));
        CHILD_CHECK(symlink(outside.c_str(), (tree + "/link").c_str()) == 0);
        CHILD_CHECK(symlink((tree + "/sub").c_str(), (tree + "/sublink").c_str()) == 0);
        CHILD_CHECK(chmod((tree + "/file").c_str(), 0444) == 0);
        CHILD_CHECK(chmod((tree + "/sub/deep/file").c_str(), 0444) == 0);
        CHILD_CHECK(chmod((tree + "/sub/deep").c_str(), 0000) == 0);
        CHILD_CHECK(chmod((tree + "/sub").c_str(), 0555) == 0);
        CHILD_CHECK(chmod(tree.c_str(), 0555) == 0);
        CHILD_CHECK(unlink((tree + "/file").c_str()) != 0);  // really read-only for this user
        CHILD_CHECK(manager->removeItemAtPath(str(tree).get()) == NResultOK);
        CHILD_CHECK(!exists(tree));
        // A read-only file alone.
        CHILD_CHECK(writeFile(work + "/ro", "x"));
        CHILD_CHECK(chmod((work + "/ro").c_str(), 0444) == 0);
        CHILD_CHECK(manager->removeItem(str(work + "/ro").get()) == NResultOK);
        return 0;
    });
    EXPECT_EQ(line, 0) << "failed check at line " << line;
    EXPECT_EQ(readFile(outside), "must stay");
    EXPECT_EQ(listFolder(work), std::vector<std::string>{});
}

TEST_F(FileManagerTest, AFailedRemovalGivesTheFoldersTheirPermissionsBack) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a folder of another user inside the tree";
    // tree (the child's, r-x) holds "a" (the child's) and "root" (the administrator's) with a file.
    std::string tree = pathOf("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/root").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(tree + "/root/file", "kept"));
    ASSERT_EQ(mkdir((tree + "/a").c_str(), 0500), 0);
    ASSERT_EQ(chown((tree + "/a").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(tree.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(tree.c_str(), 0555), 0);
    NRef<NFileManager> manager = manager_;
    int line = runUnprivileged([&]() {
        CHILD_CHECK(manager->removeItemAtPath(str(tree).get()) == NResultFileAccessDenied);
        return 0;
    });
    EXPECT_EQ(line, 0) << "failed check at line " << line;
    EXPECT_EQ(modeOf(tree), 0555u);
    EXPECT_EQ(readFile(tree + "/root/file"), "kept");
    if (exists(tree + "/a")) {
        EXPECT_EQ(modeOf(tree + "/a"), 0500u);
    }
}

TEST_F(FileManagerTest, TreesDeeperThanTheLimitAreRefused) {
    std::string deep = pathOf("deep");
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < kNFileManagerPosixMaxDepth + 5; ++level) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
    EXPECT_EQ(manager_->removeItemAtPath(path("deep").get()), NResultFileIOError);
    EXPECT_TRUE(exists(deep));
    // One level less is fine.
    ASSERT_EQ(mkdir(pathOf("shallow").c_str(), 0755), 0);
    std::string shallow = pathOf("shallow");
    fd = open(shallow.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kNFileManagerPosixMaxDepth - 1; ++level) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    close(fd);
    EXPECT_EQ(manager_->removeItemAtPath(path("shallow").get()), NResultOK);
    EXPECT_FALSE(exists(shallow));
}

// A tree with the kinds of items a move carries.
void buildTree(const std::string& root) {
    ASSERT_EQ(mkdir(root.c_str(), 0750), 0);
    ASSERT_EQ(chmod(root.c_str(), 0750), 0);  // whatever the umask of the run
    ASSERT_TRUE(writeFile(root + "/file", std::string(100000, 'q') + "end"));
    ASSERT_EQ(chmod((root + "/file").c_str(), 0640), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(root + "/sub/inner", "inner"));
    ASSERT_EQ(symlink("sub/inner", (root + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    struct timespec times[2] = {{1500000000, 0}, {1500000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/file").c_str(), times, 0), 0);
    setxattr((root + "/file").c_str(), "user.quendal", "tag", 3, 0);  // where the file system keeps them
}

void expectTree(const std::string& root, bool withAttribute) {
    EXPECT_EQ(listFolder(root), (std::vector<std::string>{"fifo", "file", "link", "sub"}));
    EXPECT_EQ(readFile(root + "/file"), std::string(100000, 'q') + "end");
    EXPECT_EQ(modeOf(root), 0750u);
    EXPECT_EQ(modeOf(root + "/file"), 0640u);
    EXPECT_EQ(modeOf(root + "/sub"), 0700u);
    EXPECT_EQ(readFile(root + "/sub/inner"), "inner");
    char target[64] = {};
    EXPECT_GT(readlink((root + "/link").c_str(), target, sizeof target), 0);
    EXPECT_STREQ(target, "sub/inner");
    struct stat info {};
    ASSERT_EQ(lstat((root + "/fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(stat((root + "/file").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
    if (withAttribute) {
        char tag[8] = {};
        EXPECT_EQ(getxattr((root + "/file").c_str(), "user.quendal", tag, sizeof tag), 3);
        EXPECT_STREQ(tag, "tag");
    }
}

bool hasAttribute(const std::string& path) {
    char tag[8];
    return getxattr(path.c_str(), "user.quendal", tag, sizeof tag) == 3;
}

TEST_F(FileManagerTest, MovesAcrossTwoFileSystemsCopyAndRemove) {
    std::string source;
    if (mountTmpfs("tmpfs")) {
        source = pathOf("tmpfs/tree");
    } else {
        struct stat shm {
        }, tmp{};
        if (stat("/dev/shm", &shm) != 0 || stat(folder_.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
            GTEST_SKIP() << "no second file system to move across";
        source = "/dev/shm/quendal-move-" + std::to_string(getpid());
    }
    buildTree(source);
    bool attribute = hasAttribute(source + "/file");
    std::string destination = pathOf("moved");
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(source.c_str(), &a), 0);
    ASSERT_EQ(stat(folder_.c_str(), &b), 0);
    ASSERT_NE(a.st_dev, b.st_dev);

    NResult status = -1;
    EXPECT_EQ(manager_->moveItemAtPath(str(source).get(), str(destination).get(), &status), NResultOK);
    EXPECT_EQ(status, NResultOK);
    EXPECT_FALSE(exists(source));
    expectTree(destination, attribute);

    // Back again onto an existing item: refused, nothing lost.
    buildTree(source);
    EXPECT_EQ(manager_->moveItem(str(destination).get(), str(source).get()), NResultFileExists);
    expectTree(destination, attribute);
    std::string command = "rm -rf '" + source + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(FileManagerTest, AMoveThatRunsOutOfRoomLeavesTheSourceWhole) {
    if (!mountTmpfs("small", "size=64k")) GTEST_SKIP() << "cannot mount a small file system here";
    buildTree(pathOf("tree"));
    bool attribute = hasAttribute(pathOf("tree/file"));
    EXPECT_EQ(manager_->moveItem(path("tree").get(), path("small/tree").get()), NResultFileIOError);
    expectTree(pathOf("tree"), attribute);
    EXPECT_EQ(listFolder(pathOf("small")), std::vector<std::string>{});  // the partial copy is gone
}

int renameAcrossDevices(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

TEST_F(FileManagerTest, ASimulatedCrossDeviceMoveCopiesTheTree) {
    buildTree(pathOf("tree"));
    bool attribute = hasAttribute(pathOf("tree/file"));
    NFileManagerPosix::setRenameFunction(&renameAcrossDevices);
    EXPECT_EQ(manager_->moveItem(path("tree").get(), path("moved").get()), NResultOK);
    EXPECT_FALSE(exists(pathOf("tree")));
    expectTree(pathOf("moved"), attribute);

    // A single file, and a link moved as a link.
    ASSERT_TRUE(writeFile(pathOf("one"), "1"));
    EXPECT_EQ(manager_->moveItem(path("one").get(), path("two").get()), NResultOK);
    EXPECT_EQ(readFile(pathOf("two")), "1");
    ASSERT_EQ(symlink("two", pathOf("ln").c_str()), 0);
    EXPECT_EQ(manager_->moveItem(path("ln").get(), path("ln2").get()), NResultOK);
    EXPECT_TRUE(manager_->isSymbolicLink(path("ln2").get()));
    EXPECT_EQ(readFile(pathOf("two")), "1");
}

TEST_F(FileManagerTest, AFailedCopyRemovesWhatItCopied) {
    ASSERT_EQ(mkdir(pathOf("work").c_str(), 0777), 0);
    ASSERT_EQ(chmod(pathOf("work").c_str(), 0777), 0);
    std::string work = pathOf("work");
    NFileManagerPosix::setRenameFunction(&renameAcrossDevices);
    NRef<NFileManager> manager = manager_;
    int line = runUnprivileged([&]() {
        CHILD_CHECK(mkdir((work + "/tree").c_str(), 0755) == 0);
        CHILD_CHECK(writeFile(work + "/tree/a", "a"));
        CHILD_CHECK(writeFile(work + "/tree/z", "z"));
        CHILD_CHECK(chmod((work + "/tree/z").c_str(), 0000) == 0);  // cannot be read: the copy fails
        CHILD_CHECK(manager->moveItem(str(work + "/tree").get(), str(work + "/copy").get()) ==
                    NResultFileAccessDenied);
        CHILD_CHECK(!exists(work + "/copy"));
        CHILD_CHECK(readFile(work + "/tree/a") == "a");
        CHILD_CHECK(exists(work + "/tree/z"));
        return 0;
    });
    EXPECT_EQ(line, 0) << "failed check at line " << line;
}

TEST_F(FileManagerTest, DrivesAreTheBrowsableVolumes) {
    ASSERT_EQ(mkdir(pathOf("data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(pathOf("with space").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(pathOf("share").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(pathOf("hosts"), ""));
    std::string table =
        "overlay / overlay rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sda1 " +
        pathOf("data") +
        " ext4 rw 0 0\n"
        "/dev/sda1 " +
        pathOf("hosts") +
        " ext4 rw 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "/dev/sdb1 /dev/shm/x vfat rw 0 0\n"
        "tmpfs " +
        pathOf("share") +
        " tmpfs rw 0 0\n"
        "/dev/sdc1 " +
        folder_ +
        "/with\\040space ext4 rw 0 0\n"
        "server:/export " +
        pathOf("share") +
        " nfs4 rw 0 0\n"
        "/dev/sda1 " +
        pathOf("data") +
        " ext4 rw 0 0\n"
        "garbage\n";
    ASSERT_TRUE(writeFile(pathOf("mounts"), table));
    NFileManagerPosix* posix = ncast<NFileManagerPosix>(manager_.get());
    NRef<NArray> roots = posix->driveRootsFromMountTable(pathOf("mounts").c_str());
    ASSERT_TRUE(roots);
    std::vector<std::string> got;
    for (uint64_t i = 0; i < roots->count(); ++i)
        got.push_back(ncast<NString>(roots->objectAtIndexNoRetain(i))->UTF8String());
    EXPECT_EQ(got, (std::vector<std::string>{"/", pathOf("data"), pathOf("with space"), pathOf("share")}));
    EXPECT_FALSE(posix->driveRootsFromMountTable(pathOf("no-table").c_str()));

    MFileManagerDriveInfo* drives = ncast<MFileManagerDriveInfo>(manager_.get());
    NRef<NArray> all = drives->drives();
    ASSERT_TRUE(all);
    ASSERT_GE(all->count(), 1u);
    NDictionary* root = ncast<NDictionary>(all->objectAtIndexNoRetain(0));
    EXPECT_STREQ(root->stringForKey(kNDrivePath)->UTF8String(), "/");
    EXPECT_TRUE(root->boolForKey(kNDriveIsReadCapable));
    EXPECT_TRUE(root->objectForKey(kNDriveIsWriteCapable));

    plisttest::LogCapture log;
    NRef<NDictionary> missing = drives->driveInfo(path("missing").get());
    EXPECT_EQ(missing->count(), 1u);
    EXPECT_STREQ(missing->stringForKey(kNDrivePath)->UTF8String(), pathOf("missing").c_str());
    EXPECT_TRUE(log.contains("failed to get drive [" + pathOf("missing") + "] information with error [2]."));

    if (mountTmpfs("readonly", "size=16k")) {
        ASSERT_EQ(mount(nullptr, pathOf("readonly").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        NRef<NDictionary> info = drives->driveInfo(path("readonly").get());
        EXPECT_TRUE(info->boolForKey(kNDriveIsReadCapable));
        ASSERT_TRUE(info->objectForKey(kNDriveIsWriteCapable));
        EXPECT_FALSE(info->boolForKey(kNDriveIsWriteCapable));
    }
}

}  // namespace
