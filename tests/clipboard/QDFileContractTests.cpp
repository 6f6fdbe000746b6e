// File contracts without a channel: the indexer and its walk over temporary trees, the send contract's
// blocks, the receiving contract as a data object (descriptor bytes, formats, streams), the check of
// received lists, and the runner on a scripted clipboard.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/QDClipboard.h"
#include "clipboard/QDFileContract.h"
#include "clipboard/QDFileContractPosix.h"
#include "clipboard/QDFileContractWalk.h"
#include "clipboard/QDPClipboardFileIndexator.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/thread/NThread.h"
#include "foundation/time/NDate.h"
#include "support/FileContractTestSupport.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

NRef<NString> str(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::string contractBytesOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : "null";
}

std::string textOfString(NString* text) {
    return text ? std::string(text->UTF8String()) : std::string("(null)");
}

NRef<NDictionary> folderProposal(const std::string& path) {
    return NDictionary::dictionaryWithObjectsAndKeys(str(path), NSTR("path"));
}

NRef<QDClipboard> proposalClipboard(NArray* items) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    EXPECT_EQ(clipboard->setFileContractProposal(items), NResultOK);
    return clipboard;
}

// Records the indexer's single answer.
class StateAlert : public NObject, public MQDClipboardStateAlert {
    N_OBJECT(StateAlert)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StateAlert)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDClipboardStateAlert)
        return nullptr;
    }
    void indexingFinished(NData* data, NResult status) override {
        std::lock_guard<std::mutex> guard(mutex_);
        ++answers_;
        data_ = NRef<NData>(data);
        status_ = status;
    }
    int answers() {
        std::lock_guard<std::mutex> guard(mutex_);
        return answers_;
    }
    NResult status() {
        std::lock_guard<std::mutex> guard(mutex_);
        return status_;
    }
    NRef<NData> data() {
        std::lock_guard<std::mutex> guard(mutex_);
        return data_;
    }

private:
    std::mutex mutex_;
    int answers_ = 0;
    NRef<NData> data_;
    NResult status_ = NResultOK;
};

// Runs an indexer over the proposal to its one answer.
struct Indexed {
    NRef<StateAlert> alert = nnew<StateAlert>();
    NRef<QDPClipboardFileIndexator> indexer;
    explicit Indexed(QDClipboard* clipboard) {
        indexer = nnew<QDPClipboardFileIndexator>(alert.get(), clipboard);
        EXPECT_TRUE(waitUntil([&] { return alert->answers() == 1; }));
    }
    NRef<NDictionary> dictionary() {
        NRef<NObject> list =
            alert->data() ? NPropertyList::propertyListWithData(alert->data().get()) : nullptr;
        return NRef<NDictionary>(ncast<NDictionary>(list.get()));
    }
};

// "kind path" for every entry: "dir", "file <size>", "link -> <dest>".
std::vector<std::string> entriesOf(NDictionary* dictionary) {
    std::vector<std::string> out;
    NRef<NObject> list = dictionary ? dictionary->objectForKey(NSTR("paths")) : nullptr;
    NFOREACH(NDictionary, entry, ncast<NArray>(list.get())) {
        std::string path = textOfString(entry->stringForKey(NSTR("path")).get());
        if (entry->boolForKey(NSTR("is_dir")))
            out.push_back("dir " + path);
        else if (entry->boolForKey(NSTR("is_sym")))
            out.push_back("link " + path + " -> " + textOfString(entry->stringForKey(NSTR("dest")).get()));
        else
            out.push_back("file " + path + " " + std::to_string(entry->longLongForKey(NSTR("size"))));
    }
    return out;
}

// The listing order of a folder as the file manager gives it.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    NFOREACH(NString, name, NFileManager::defaultManager()->contentsOfDirectoryAtPath(str(folder).get()))
    names.push_back(name->UTF8String());
    return names;
}

TEST(QDPClipboardFileIndexator, TheExampleTreeInWalkingOrder) {
    TempFolder root("indexer-example");
    std::filesystem::create_directories(root.file("photos/raw"));
    ASSERT_TRUE(writeFile(root.file("a.txt"), "abc"));
    ASSERT_TRUE(writeFile(root.file("photos/b.jpg"), "jpeg!"));
    ASSERT_TRUE(writeFile(root.file("photos/raw/c.jpg"), "raw picture"));
    NRef<QDClipboard> clipboard = proposalClipboard(
        NArray::arrayWithObjects(str(root.file("a.txt")).get(), folderProposal(root.file("photos")).get())
            .get());
    Indexed indexed(clipboard.get());
    EXPECT_EQ(indexed.alert->status().code(), NResultOK.code());
    NRef<NDictionary> dictionary = indexed.dictionary();
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(textOfString(dictionary->stringForKey(NSTR("native_root")).get()), root.path());
    // photos is listed in the file manager's order; raw, found on that listing, is walked after it.
    std::vector<std::string> expected = {"file /a.txt 3", "dir /photos"};
    for (const std::string& name : listing(root.file("photos")))
        expected.push_back(name == "raw" ? "dir /photos/raw" : "file /photos/b.jpg 5");
    expected.push_back("file /photos/raw/c.jpg 11");
    EXPECT_EQ(entriesOf(dictionary.get()), expected);
    // Files carry their dates and permissions; the index knows every entry's local file.
    NRef<NArray> paths = NRef<NArray>(ncast<NArray>(dictionary->objectForKey(NSTR("paths")).get()));
    NDictionary* first = ncast<NDictionary>(paths->objectAtIndexNoRetain(0));
    EXPECT_TRUE(ncast<NDate>(first->objectForKey(NSTR("kNFileManagerFileModificationDate")).get()));
    struct stat info {};
    ASSERT_EQ(stat(root.file("a.txt").c_str(), &info), 0);
    EXPECT_EQ(first->intForKey(NSTR("kNFilePosixPermissions")), int32_t(info.st_mode & 07777));
    NRef<QDFileContractIndex> index = indexed.indexer->index();
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->data()->isEqual(indexed.alert->data().get()));
    EXPECT_EQ(textOfString(index->localPathOfEntry(0).get()), root.file("a.txt"));
    EXPECT_EQ(textOfString(index->localPathOfEntry(4).get()), root.file("photos/raw/c.jpg"));
    EXPECT_FALSE(index->localPathOfEntry(5));
}

TEST(QDPClipboardFileIndexator, AnswersOnceWithTheDictionaryOrWhyNot) {
    TempFolder root("indexer");
    ASSERT_TRUE(writeFile(root.file("a.txt"), "abc"));
    ASSERT_TRUE(writeFile(root.file("odd:name.txt"), "colon"));
    std::string deep = root.file(std::string(120, 'd'));
    std::filesystem::create_directories(deep);
    ASSERT_TRUE(writeFile(deep + "/" + std::string(138, 'f'), "258 units"));  // "/" 120 "/" 138: 260
    ASSERT_TRUE(writeFile(deep + "/" + std::string(137, 'f'), "fits"));       // 259
    std::filesystem::create_directories(root.file("folder"));
    ASSERT_TRUE(writeFile(root.file("folder/b.txt"), "bee"));
    ASSERT_EQ(mkfifo(root.file("folder/pipe").c_str(), 0600), 0);  // opening it would wait for a writer
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        bool proposal;
        NResult status;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"a file", {root.file("a.txt")}, {}, true, NResultOK, {"file /a.txt 3"}},
        {"a vanished file", {root.file("gone")}, {}, true, NResultFail, {}},
        {"an empty list", {}, {}, true, NResultFail, {}},
        {"no proposal", {}, {}, false, NResultInvalidArguments, {}},
        {"a folder without its pipe",
         {},
         {root.file("folder")},
         true,
         NResultOK,
         {"dir /folder", "file /folder/b.txt 3"}},
        {"a colon in a name", {root.file("a.txt"), root.file("odd:name.txt")}, {}, true, NResultFail, {}},
        {"a path of 260 units",
         {deep + "/" + std::string(138, 'f'), root.file("a.txt")},
         {},
         true,
         NResultFail,
         {}},
        {"a path of 259 units",
         {deep + "/" + std::string(137, 'f'), root.file("a.txt")},
         {},
         true,
         NResultOK,
         {"file /" + std::string(120, 'd') + "/" + std::string(137, 'f') + " 4", "file /a.txt 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NMutableArray> items = NMutableArray::array();
        for (const std::string& file : c.files) items->addObject(str(file).get());
        for (const std::string& folder : c.folders) items->addObject(folderProposal(folder).get());
        NRef<QDClipboard> clipboard = nnew<QDClipboard>();
        if (c.proposal) (void)clipboard->setFileContractProposal(items.get());  // -1 for the empty list
        Indexed indexed(clipboard.get());
        indexed.indexer->cancel();  // after the answer: nothing more comes
        EXPECT_EQ(indexed.alert->answers(), 1);
        EXPECT_EQ(indexed.alert->status().code(), c.status.code());
        EXPECT_EQ(bool(indexed.alert->data()), c.status == NResultOK);
        EXPECT_EQ(bool(indexed.indexer->index()), c.status == NResultOK);
        EXPECT_EQ(entriesOf(indexed.dictionary().get()), c.entries);
    }
}

// The walk's hook of the cancel test: the second folder holds the walk until the indexer is cancelled.
std::atomic<int> gFoldersListed{0};
void holdSecondFolderUntilCancelled(NString*) {
    if (++gFoldersListed != 2) return;
    (void)waitUntil([] { return NThread::isCurrentThreadCancelled(); });
}

TEST(QDPClipboardFileIndexator, CancelMidWalkEndsItWithOneCancelledAnswer) {
    TempFolder root("indexer-cancel");
    for (const char* folder : {"one", "two", "three"}) {
        std::filesystem::create_directories(root.file(folder));
        ASSERT_TRUE(writeFile(root.file(std::string(folder) + "/file"), "x"));
    }
    gFoldersListed = 0;
    QDFileContractWalk::setFolderHookForTesting(&holdSecondFolderUntilCancelled);
    NRef<QDClipboard> clipboard =
        proposalClipboard(NArray::arrayWithObject(folderProposal(root.path()).get()).get());
    NRef<StateAlert> alert = nnew<StateAlert>();
    NRef<QDPClipboardFileIndexator> indexer = nnew<QDPClipboardFileIndexator>(alert.get(), clipboard.get());
    EXPECT_TRUE(waitUntil([] { return gFoldersListed >= 2; }));
    indexer->cancel();  // the walk stands in its second folder: it ends there
    QDFileContractWalk::setFolderHookForTesting(nullptr);
    EXPECT_EQ(alert->answers(), 1);
    EXPECT_EQ(alert->status().code(), NResultCancelled.code());
    EXPECT_FALSE(alert->data());
    EXPECT_FALSE(indexer->index());
    EXPECT_EQ(gFoldersListed.load(), 2);
}

TEST(QDFileContractWalk, LinksAreEntriesNeverWalkedAndNoFolderTwice) {
    TempFolder root("walk-links");
    std::filesystem::create_directories(root.file("a/sub"));
    ASSERT_TRUE(writeFile(root.file("a/f"), "ef"));
    ASSERT_TRUE(writeFile(root.file("a/sub/g"), "gee"));
    ASSERT_EQ(symlink("..", root.file("a/loop").c_str()), 0);  // back up to the root
    ASSERT_EQ(symlink("a", root.file("b").c_str()), 0);        // a folder link copied as such
    ASSERT_EQ(symlink("/etc/passwd", root.file("a/secret").c_str()), 0);
    NRef<NArray> items = NArray::arrayWithObjects(folderProposal(root.file("a")).get(),
                                                  folderProposal(root.file("a/sub")).get(),  // inside a
                                                  folderProposal(root.file("b")).get());
    QDFileContractWalk walk("test", nullptr);
    NResult status = NResultFail;
    NRef<NMutableDictionary> dictionary = walk.contractForItems(items.get(), &status);
    ASSERT_EQ(status.code(), NResultOK.code());
    std::vector<std::string> entries = entriesOf(dictionary.get());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"dir /a", "dir /a/sub", "file /a/f 2", "file /a/sub/g 3",
                                                 "link /a/loop -> ..", "link /a/secret -> /etc/passwd",
                                                 "link /b -> a"}));
}

TEST(QDFileContractWalk, TheRootIsTheDeepestFolderHoldingEveryItem) {
    TempFolder root("walk-root");
    std::filesystem::create_directories(root.file("x"));
    std::filesystem::create_directories(root.file("y/z"));
    ASSERT_TRUE(writeFile(root.file("x/a.txt"), "a"));
    ASSERT_TRUE(writeFile(root.file("y/z/b.txt"), "bb"));
    struct Case {
        std::vector<std::string> files;
        std::string root;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {{root.file("x/a.txt"), root.file("y/z/b.txt")},
         root.path(),
         {"file /x/a.txt 1", "file /y/z/b.txt 2"}},
        {{root.file("y/z/b.txt"), root.file("x/a.txt")},
         root.path(),
         {"file /y/z/b.txt 2", "file /x/a.txt 1"}},
        {{root.file("y/z/b.txt")}, root.file("y/z"), {"file /b.txt 2"}},
        {{root.file("x/a.txt"), "/" + std::string("etc/hostname")},
         "/",
         {"file " + root.file("x/a.txt") + " 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        NRef<NMutableArray> items = NMutableArray::array();
        for (const std::string& file : c.files) items->addObject(str(file).get());
        QDFileContractWalk walk("test", nullptr);
        NRef<NMutableDictionary> dictionary = walk.contractForItems(items.get());
        ASSERT_TRUE(dictionary);
        EXPECT_EQ(textOfString(dictionary->stringForKey(NSTR("native_root")).get()), c.root);
        std::vector<std::string> entries = entriesOf(dictionary.get());
        entries.resize(std::min(entries.size(), c.entries.size()));  // /etc/hostname's size is the system's
        EXPECT_EQ(entries, c.entries);
    }
}

TEST(QDFileContractWalk, AListBeyondTheEntryLimitIsRefusedWhole) {
    TempFolder root("walk-many");
    std::filesystem::create_directories(root.file("many"));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(writeFile(root.file("many/" + std::to_string(i)), ""));
    NRef<NArray> items = NArray::arrayWithObject(folderProposal(root.file("many")).get());
    struct Case {
        uint32_t limit;
        NResult status;
    };
    // The folder and its five files are six entries.
    for (const Case& c : {Case{5, NResultFail}, Case{6, NResultOK}}) {
        SCOPED_TRACE(c.limit);
        QDFileContractWalk walk("test", nullptr, c.limit);
        NResult status = NResultCancelled;
        NRef<NMutableDictionary> dictionary = walk.contractForItems(items.get(), &status);
        EXPECT_EQ(status.code(), c.status.code());
        EXPECT_EQ(entriesOf(dictionary.get()).size(), c.status == NResultOK ? 6u : 0u);
    }
    EXPECT_EQ(kQDFileContractMaxEntries, 100000u);  // what the indexer and the receiving side use
}

// An index of a tree made by the indexer, for the send contract.
NRef<QDFileContractIndex> indexOf(NArray* items) {
    Indexed indexed(proposalClipboard(items).get());
    return indexed.indexer->index();
}

TEST(QDFileSendContract, ServesOnlyTheIndexedFilesInBoundedBlocks) {
    TempFolder root("send-contract");
    TempFolder outside("send-outside");
    std::filesystem::create_directories(root.file("tree"));
    std::string big(QDFileSendContract::kMaxBlockLength + 10, 'b');
    ASSERT_TRUE(writeFile(root.file("tree/a.txt"), "abcdef"));
    ASSERT_TRUE(writeFile(root.file("tree/big.bin"), big));
    ASSERT_TRUE(writeFile(root.file("tree/later.txt"), "replaced by a link"));
    ASSERT_TRUE(writeFile(outside.file("secret"), "secret"));
    ASSERT_EQ(symlink("/etc/passwd", root.file("tree/link").c_str()), 0);
    NRef<QDFileContractIndex> index =
        indexOf(NArray::arrayWithObject(folderProposal(root.file("tree")).get()).get());
    ASSERT_TRUE(index);
    // Entry numbers by path.
    std::vector<std::string> entries = entriesOf(index->dictionary());
    auto id = [&](const std::string& start) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].compare(0, start.size(), start) == 0) return int32_t(i);
        return int32_t(-1);
    };
    ASSERT_EQ(entries.size(), 5u);
    // The file becomes a link to a file outside the root after it was indexed.
    ASSERT_EQ(unlink(root.file("tree/later.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("secret").c_str(), root.file("tree/later.txt").c_str()), 0);

    NRef<QDFileSendContract> send = QDFileSendContract::create();
    send->setFileContract(index->dictionary());  // the dictionary alone names no local file
    EXPECT_FALSE(send->readBlock(id("file /tree/a.txt"), 0, 4));
    send->setFileIndex(index.get());
    struct Case {
        const char* what;
        int32_t file;
        int64_t offset, length;
        std::string answer;  // "null" for none
        size_t openAfter;
    };
    int32_t a = id("file /tree/a.txt");
    const Case cases[] = {
        {"the start", a, 0, 4, "abcd", 1},
        {"the rest, asked for more", a, 4, 100, "ef", 1},
        {"at the end: empty, and the file closes", a, 6, 100, "", 0},
        {"after the end, opened again", a, 1, 2, "bc", 1},
        {"past the end", a, 60, 2, "", 0},
        {"a negative offset", a, -1, 4, "null", 0},
        {"a negative length", a, 0, -4, "null", 0},
        {"a folder", id("dir /tree"), 0, 4, "null", 0},
        {"a link", id("link /tree/link"), 0, 4, "null", 0},
        {"a file now a link out of the root", id("file /tree/later.txt"), 0, 4, "null", 0},
        {"beyond the last entry", int32_t(entries.size()), 0, 4, "null", 0},
        {"a negative id", -1, 0, 4, "null", 0},
        {"more than a block", id("file /tree/big.bin"), 0, 1 << 30,
         big.substr(0, size_t(QDFileSendContract::kMaxBlockLength)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NData> block = send->readBlock(c.file, c.offset, c.length);
        EXPECT_TRUE(contractBytesOf(block.get()) == c.answer) << contractBytesOf(block.get()).size();
        EXPECT_EQ(send->openFileCount(), c.openAfter);
        (void)send->close();  // always 0: every case starts with no open file
    }
    EXPECT_EQ(send->close().code(), NResultOK.code());
}

// ---- the receiving contract as a data object ----

std::string le32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string le64(uint64_t v) {
    return le32(uint32_t(v)) + le32(uint32_t(v >> 32));
}

// One descriptor as the format's table gives it, written here field by field.
std::string expectedDescriptor(uint32_t flags, uint32_t attributes, uint64_t created, uint64_t written,
                               uint64_t size, const std::u16string& name) {
    std::string d = le32(flags) + std::string(16 + 8 + 8, '\0') + le32(attributes) + le64(created) + le64(0) +
                    le64(written) + le32(uint32_t(size >> 32)) + le32(uint32_t(size & 0xFFFFFFFFu));
    for (char16_t c : name) d += std::string{char(c & 0xFF), char(c >> 8)};
    d.resize(592, '\0');
    return d;
}

NRef<NDictionary> entry(std::initializer_list<std::pair<const char*, NRef<NObject>>> pairs) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    for (const auto& pair : pairs)
        d->setObjectForKey(pair.second.get(), NString::constantStringNoRetain(pair.first));
    return NRef<NDictionary>(d.get());
}

NRef<NObject> yes() {
    return NRef<NObject>(NNumber::numberWithBool(true).get());
}

// Folder /a, file /a/b.txt (5,000,000,000 bytes, both dates), link /c, file /é.txt (60 bytes).
NRef<NDictionary> sampleContract() {
    NRef<NDate> created = NDate::dateWithTimeIntervalSinceReferenceDate(1.5);
    NRef<NDate> modified = NDate::dateWithTimeIntervalSince1970(1577836800.0);  // 2020-01-01
    NRef<NArray> paths = NArray::arrayWithObjects(
        entry({{"path", NRef<NObject>(str("/a").get())}, {"is_dir", yes()}}).get(),
        entry({{"path", NRef<NObject>(str("/a/b.txt").get())},
               {"size", NRef<NObject>(NNumber::numberWithLongLong(5000000000LL).get())},
               {"kNFileManagerFileCreationDate", NRef<NObject>(created.get())},
               {"kNFileManagerFileModificationDate", NRef<NObject>(modified.get())}})
            .get(),
        entry({{"path", NRef<NObject>(str("/c").get())},
               {"is_sym", yes()},
               {"dest", NRef<NObject>(str("/a").get())}})
            .get(),
        entry({{"path", NRef<NObject>(str("/\xC3\xA9.txt").get())},
               {"size", NRef<NObject>(NNumber::numberWithInt(60).get())}})
            .get());
    return NDictionary::dictionaryWithObjectsAndKeys(paths, NSTR("paths"), str("/home/someone"),
                                                     NSTR("native_root"));
}

NFormatEtc formatOf(const char* name, int32_t index = -1) {
    NFormatEtc format;
    format.format = nclipboardRegisterFormat(name);
    format.index = index;
    format.medium =
        std::string(name) == kNClipboardFormatFileContents ? kNOleMediumStream : kNOleMediumGlobal;
    return format;
}

std::string globalBytes(MDataObject* object, const char* name, NComResult* result = nullptr) {
    NFormatEtc format = formatOf(name);
    NStgMedium medium;
    NComResult got = object->getData(&format, &medium);
    if (result) *result = got;
    std::string bytes =
        medium.global ? std::string(medium.global->bytes.begin(), medium.global->bytes.end()) : "";
    noleReleaseMedium(&medium);
    return bytes;
}

NRef<QDFileContractPosix> receivingContract(NDictionary* dictionary,
                                            MQDClipboardFileContractDataSource* source) {
    NRef<QDFileContractPosix> contract = nnew<QDFileContractPosix>();
    contract->setContractID(12);
    contract->setFileContract(dictionary);
    contract->setDataSource(source);
    return contract;
}

TEST(QDFileContractPosix, TheDescriptorListByteForByte) {
    NRef<ContractSource> source =
        nnew<ContractSource>(std::vector<std::string>{}, ContractSource::Answer::Never);
    NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
    NComResult result = kNComFail;
    std::string bytes = globalBytes(contract->dataObject(), kNClipboardFormatFileGroupDescriptor, &result);
    EXPECT_EQ(result, kNComOK);
    std::string expected = le32(4) + expectedDescriptor(0x4044, 0x10, 0, 0, 0, u"/a") +
                           expectedDescriptor(0x4044 | 0x8 | 0x20, 0x80, 126227808000000000ULL + 15000000ULL,
                                              132223104000000000ULL, 5000000000ULL, u"/a/b.txt") +
                           std::string(592, '\0') +
                           expectedDescriptor(0x4044, 0x80, 0, 0, 60, u"/\u00e9.txt");
    ASSERT_EQ(bytes.size(), 4u + 4 * 592u);
    EXPECT_TRUE(bytes == expected);
    // 5,000,000,000 bytes: size high 1, size low 705,032,704.
    EXPECT_EQ(bytes.substr(4 + 592 + 64, 8), le32(1) + le32(705032704));
}

TEST(QDFileContractPosix, EveryFormatAnsweredAsTheDataObjectSays) {
    NRef<ContractSource> source =
        nnew<ContractSource>(std::vector<std::string>{}, ContractSource::Answer::Never);
    NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
    contract->setUUIDsString(str("A\nB").get());
    MDataObject* object = contract->dataObject();
    struct Query {
        const char* format;
        NComResult answer;
    };
    for (const Query& q :
         {Query{kNClipboardFormatFileContents, kNComOK}, Query{kNClipboardFormatFileGroupDescriptor, kNComOK},
          Query{kNClipboardFormatSkip, kNComOK}, Query{kNClipboardFormatUUIDs, kNComOK},
          Query{"Preferred DropEffect", kNComFalse}, Query{"UTF8_STRING", kNComFalse}}) {
        SCOPED_TRACE(q.format);
        NFormatEtc format = formatOf(q.format);
        EXPECT_EQ(object->queryGetData(&format), q.answer);
    }
    EXPECT_EQ(globalBytes(object, kNClipboardFormatSkip), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(globalBytes(object, kNClipboardFormatUUIDs), std::string("A\0\n\0B\0", 6));
    struct Get {
        const char* what;
        NFormatEtc format;
        NComResult answer;
    };
    const Get gets[] = {
        {"a folder's contents", formatOf(kNClipboardFormatFileContents, 0), kNComAbort},
        {"a link's contents", formatOf(kNClipboardFormatFileContents, 2), kNComAbort},
        {"an index equal to the count", formatOf(kNClipboardFormatFileContents, 4), kNOleInvalidFormatEtc},
        {"a negative index", formatOf(kNClipboardFormatFileContents, -1), kNOleInvalidFormatEtc},
        {"another format", formatOf("text/plain"), kNOleInvalidFormatEtc},
        {"a file's contents", formatOf(kNClipboardFormatFileContents, 1), kNComOK},
    };
    for (const Get& g : gets) {
        SCOPED_TRACE(g.what);
        NStgMedium medium;
        EXPECT_EQ(object->getData(&g.format, &medium), g.answer);
        EXPECT_EQ(medium.stream != nullptr, g.answer == kNComOK);
        noleReleaseMedium(&medium);
    }
    // The formats: the contract's own three, then the contents of every file (not the folder or link).
    NComPtr<MEnumFormatEtc> list;
    ASSERT_EQ(object->enumFormatEtc(kNOleDirectionGet, list.put()), kNComOK);
    NFormatEtc records[8];
    uint32_t fetched = 0;
    EXPECT_EQ(list->next(8, records, &fetched), kNComFalse);
    ASSERT_EQ(fetched, 5u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < fetched; ++i)
        names.push_back(nclipboardFormatName(records[i].format) + " " + std::to_string(records[i].index) +
                        " " + std::to_string(records[i].medium));
    EXPECT_EQ(names, (std::vector<std::string>{"com.vostrel.cb_uuids -1 1", "SKIPQD -1 1",
                                               "FileGroupDescriptorW -1 1", "FileContents 1 4",
                                               "FileContents 3 4"}));
    // The list's walk: 5 asked with 2 left gives 2 and S_FALSE; the next walk starts at the first.
    ASSERT_EQ(list->reset(), kNComOK);
    EXPECT_EQ(list->skip(3), kNComOK);
    EXPECT_EQ(list->next(5, records, &fetched), kNComFalse);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(list->next(1, records, &fetched), kNComFalse);  // at the end: none, and back to the start
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(list->next(1, records, &fetched), kNComOK);
    EXPECT_EQ(nclipboardFormatName(records[0].format), "com.vostrel.cb_uuids");
    EXPECT_EQ(list->skip(10), kNComFalse);
    // Closed: every data request is refused, and the other side hears it once.
    EXPECT_EQ(contract->close().code(), NResultOK.code());
    EXPECT_EQ(contract->close().code(), NResultOK.code());
    EXPECT_EQ(source->closes(), std::vector<int32_t>{12});
    NFormatEtc skip = formatOf(kNClipboardFormatSkip);
    NStgMedium medium;
    EXPECT_EQ(object->getData(&skip, &medium), kNComAbort);
    EXPECT_EQ(object->queryGetData(&skip), kNComAbort);
    NComPtr<MEnumFormatEtc> none;
    EXPECT_EQ(object->enumFormatEtc(kNOleDirectionGet, none.put()), kNComAbort);
}

// A stream of file 3 (60 bytes) of the sample contract.
NComPtr<MStream> fileStream(QDFileContractPosix* contract, int32_t index = 3) {
    NFormatEtc format = formatOf(kNClipboardFormatFileContents, index);
    NStgMedium medium;
    EXPECT_EQ(contract->dataObject()->getData(&format, &medium), kNComOK);
    NComPtr<MStream> stream = NComPtr<MStream>::adopt(medium.stream);
    medium.stream = nullptr;
    return stream;
}

// A read that is answered asks at once for the next block of its length, so the block travels while the
// program handles the last; the next read takes it without asking again, one request is out at a time,
// and a block read ahead is dropped when the program seeks elsewhere.
TEST(QDFileContractPosix, StreamsAskForTheNextBlockWhileTheProgramHandlesTheLast) {
    for (ContractSource::Answer answer :
         {ContractSource::Answer::AtOnce, ContractSource::Answer::FromThread}) {
        SCOPED_TRACE(answer == ContractSource::Answer::AtOnce ? "at once" : "from the channel's thread");
        std::string sixty(60, 's');
        for (size_t i = 0; i < sixty.size(); ++i) sixty[i] = char('a' + i % 26);
        NRef<ContractSource> source =
            nnew<ContractSource>(std::vector<std::string>{"", "", "", sixty}, answer);
        NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
        source->answerTo(contract.get());
        NComPtr<MStream> stream = fileStream(contract.get());
        auto offsets = [&] {
            std::vector<std::pair<int64_t, int64_t>> asked;
            for (const ContractSource::Request& r : source->requests())
                asked.emplace_back(r.offset, r.length);
            return asked;
        };
        using Asked = std::vector<std::pair<int64_t, int64_t>>;
        char buffer[20] = {};
        uint32_t count = 0;
        std::string got;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(stream->read(buffer, 20, &count), kNComOK) << i;
            got.append(buffer, count);
            if (i == 0) {
                EXPECT_EQ(offsets(), (Asked{{0, 20}, {20, 20}}));
            }
        }
        EXPECT_EQ(got, sixty);
        EXPECT_EQ(offsets(), (Asked{{0, 20}, {20, 20}, {40, 20}}));  // none past the end
        EXPECT_EQ(stream->read(buffer, 20, &count), kNComFalse);
        EXPECT_EQ(count, 0u);
        // Back to 5: the block read ahead at 20 is not taken for it.
        uint64_t position = 0;
        ASSERT_EQ(stream->seek(5, kNStreamSeekSet, &position), kNComOK);
        ASSERT_EQ(stream->read(buffer, 10, &count), kNComOK);
        EXPECT_EQ(std::string(buffer, count), sixty.substr(5, 10));
        ASSERT_EQ(stream->read(buffer, 10, &count), kNComOK);
        EXPECT_EQ(std::string(buffer, count), sixty.substr(15, 10));
        Asked asked = offsets();
        ASSERT_GE(asked.size(), 5u);
        EXPECT_EQ(asked[3], (std::pair<int64_t, int64_t>{5, 10}));
        EXPECT_EQ(asked[4], (std::pair<int64_t, int64_t>{15, 10}));
        source->stop();
    }
}

TEST(QDFileContractPosix, StreamsReadBlocksToTheEndAndSeek) {
    for (ContractSource::Answer answer :
         {ContractSource::Answer::AtOnce, ContractSource::Answer::FromThread}) {
        SCOPED_TRACE(answer == ContractSource::Answer::AtOnce ? "at once" : "from the channel's thread");
        std::string sixty(60, 's');
        for (size_t i = 0; i < sixty.size(); ++i) sixty[i] = char('a' + i % 26);
        NRef<ContractSource> source =
            nnew<ContractSource>(std::vector<std::string>{"", "", "", sixty}, answer);
        NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
        source->answerTo(contract.get());
        NComPtr<MStream> stream = fileStream(contract.get());
        // 100 wanted at 0: 60 come, then 40 asked at 60 and the end comes back empty.
        char buffer[100] = {};
        uint32_t count = 0;
        EXPECT_EQ(stream->read(buffer, 100, &count), kNComFalse);
        EXPECT_EQ(count, 60u);
        EXPECT_EQ(std::string(buffer, count), sixty);
        std::vector<ContractSource::Request> requests = source->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].contract, 12);
        EXPECT_EQ(requests[0].file, 3);
        EXPECT_EQ(requests[0].offset, 0);
        EXPECT_EQ(requests[0].length, 100);
        EXPECT_EQ(requests[1].offset, 60);
        EXPECT_EQ(requests[1].length, 40);
        // The end: the size, and reading there ends at once.
        uint64_t position = 0;
        EXPECT_EQ(stream->seek(0, kNStreamSeekEnd, &position), kNComOK);
        EXPECT_EQ(position, 60u);
        EXPECT_EQ(stream->read(buffer, 10, &count), kNComFalse);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(source->requests().size(), 2u);
        NStatStg stat;
        EXPECT_EQ(stream->stat(&stat, 0), kNComOK);
        EXPECT_EQ(stat.size, 60u);
        // Back to 10: a read of 5 asks for exactly those.
        EXPECT_EQ(stream->seek(10, kNStreamSeekSet, &position), kNComOK);
        EXPECT_EQ(stream->read(buffer, 5, &count), kNComOK);
        EXPECT_EQ(std::string(buffer, count), sixty.substr(10, 5));
        source->stop();
    }
}

// A contract of one file, a stream of it, and the other side's answers sent by hand.
struct OneFile {
    explicit OneFile(const std::string& fileBytes)
        : bytes(fileBytes),
          source(nnew<ContractSource>(std::vector<std::string>{fileBytes}, ContractSource::Answer::Never)) {
        NRef<NArray> paths = NArray::arrayWithObject(
            entry({{"path", NRef<NObject>(str("/f.bin").get())},
                   {"size", NRef<NObject>(NNumber::numberWithLongLong(int64_t(bytes.size())).get())}})
                .get());
        contract = receivingContract(NDictionary::dictionaryWithObjectsAndKeys(paths, NSTR("paths")).get(),
                                     source.get());
        stream = fileStream(contract.get(), 0);
    }
    // Answers the requests not answered yet that `which` picks, the newest first, each with the file's
    // bytes at its offset plus a tail the stream must not take (empty data at the end), and after each
    // a stray block nobody asked for. The number answered.
    size_t answer(const std::function<bool(const ContractSource::Request&)>& which, char with = 0) {
        std::vector<ContractSource::Request> asked = source->requests();
        answered.resize(asked.size(), false);
        size_t count = 0;
        for (size_t i = asked.size(); i-- > 0;) {
            const ContractSource::Request& r = asked[i];
            if (answered[i] || !which(r)) continue;
            answered[i] = true;
            ++count;
            std::string block;
            if (size_t(r.offset) < bytes.size())
                block = bytes.substr(size_t(r.offset), size_t(r.length)) + "XXXX";
            if (with) block.assign(block.size(), with);
            (void)contract->deliverBlock(false, r.stream, r.offset,
                                         NData::dataWithBytes(block.data(), block.size()).get());
            (void)contract->deliverBlock(false, r.stream, r.offset + 1, NData::dataWithBytes("?", 1).get());
        }
        return count;
    }
    size_t unanswered() {
        size_t asked = source->requests().size();
        answered.resize(asked, false);
        return size_t(std::count(answered.begin(), answered.end(), false));
    }
    // One read of `count` bytes: every block asked for earlier is answered first (newest first, so out of
    // order), then the read runs on a thread of its own and only its own range is answered while it waits.
    NComResult read(uint32_t count, std::string* got, size_t* mostAhead = nullptr) {
        for (const ContractSource::Request& r : source->requests())
            if (r.offset >= int64_t(position))
                mostLead = std::max(mostLead, (r.offset - int64_t(position)) / int64_t(count) + 1);
        size_t ahead = answer([](const ContractSource::Request&) { return true; });
        if (mostAhead) *mostAhead = std::max(*mostAhead, ahead);
        std::vector<char> buffer(count);
        uint32_t copied = 0;
        std::atomic<bool> done{false};
        NComResult result = kNComFail;
        const int64_t from = int64_t(position);
        auto ownRange = [&](const ContractSource::Request& r) {
            return r.offset >= from && r.offset < from + int64_t(count);
        };
        std::thread reader([&] {
            result = stream->read(buffer.data(), count, &copied);
            done = true;
        });
        while (!done) {
            (void)waitUntil([&] {
                if (done) return true;
                std::vector<ContractSource::Request> asked = source->requests();
                for (size_t i = answered.size(); i < asked.size(); ++i)
                    if (ownRange(asked[i])) return true;
                return false;
            });
            (void)answer(ownRange);
        }
        reader.join();
        got->append(buffer.data(), copied);
        position += copied;
        return result;
    }

    std::string bytes;
    NRef<ContractSource> source;
    NRef<QDFileContractPosix> contract;
    NComPtr<MStream> stream;
    std::vector<bool> answered;
    uint64_t position = 0;
    int64_t mostLead = 0;  // the most blocks asked for ahead of a read's position, that block included
};

// A program that keeps reading gets several blocks asked for ahead of it (a window that widens read by
// read up to kMaxBlocksAhead); the answers may come in any order, longer than asked or not asked for
// at all, and the file comes out byte for byte, each block asked for once. After a seek, answers to
// what was asked before it are not taken.
TEST(QDFileContractPosix, StreamsKeepSeveralBlocksOnTheirWayAndTakeAnswersInAnyOrder) {
    std::string bytes(16 * 40 + 5, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + (i * 7) % 26);
    OneFile file(bytes);
    std::string got;
    size_t mostAhead = 0;
    while (file.read(16, &got, &mostAhead) == kNComOK) {
    }
    EXPECT_TRUE(got == bytes);
    EXPECT_GE(mostAhead, 2u);  // answered out of order
    EXPECT_EQ(file.mostLead, int64_t(QDFileContractStreamPosix::kMaxBlocksAhead));
    std::vector<ContractSource::Request> asked = file.source->requests();
    ASSERT_EQ(asked.size(), 42u);  // 41 blocks and, after the short last one, the end (answered empty)
    std::vector<int64_t> offsets;
    for (const ContractSource::Request& r : asked) {
        EXPECT_LE(r.length, 16);
        offsets.push_back(r.offset);
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::unique(offsets.begin(), offsets.end()), offsets.end());
    EXPECT_EQ(offsets.back(), int64_t(bytes.size()));
    // Back to the start: after a few reads blocks are on their way; then a seek to 3, and they come late
    // with other bytes: the stream asks again from 3 and takes only those answers.
    uint64_t position = 0;
    ASSERT_EQ(file.stream->seek(0, kNStreamSeekSet, &position), kNComOK);
    file.position = 0;
    got.clear();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(file.read(16, &got), kNComOK);
    ASSERT_GE(file.unanswered(), 2u);
    ASSERT_EQ(file.stream->seek(3, kNStreamSeekSet, &position), kNComOK);
    file.position = 3;
    EXPECT_GE(file.answer([](const ContractSource::Request&) { return true; }, 'Z'), 2u);
    got.clear();
    for (int i = 0; i < 6; ++i) ASSERT_EQ(file.read(16, &got), kNComOK);
    EXPECT_EQ(got, bytes.substr(3, 96));
}

// Closing the contract while a read waits and blocks are on their way: the read ends at once, the
// answers that come afterwards find no stream and change nothing.
TEST(QDFileContractPosix, ClosingWithBlocksOnTheirWayEndsTheReadAndDropsLateAnswers) {
    QDFileContractPosix::setBlockWaitSecondsForTesting(600.0);  // only the close can end the wait
    OneFile file(std::string(16 * 20, 'b'));
    std::string got;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(file.read(16, &got), kNComOK);
    ASSERT_GE(file.unanswered(), 2u);  // blocks on their way, none answered
    std::vector<ContractSource::Request> asked = file.source->requests();
    char buffer[64];
    uint32_t copied = 99;
    std::atomic<bool> done{false};
    NComResult result = kNComOK;
    std::thread reader([&] {
        result = file.stream->read(buffer, sizeof buffer, &copied);
        done = true;
    });
    (void)file.contract->close();  // always 0
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    reader.join();
    EXPECT_EQ(result, kNComFalse);
    EXPECT_TRUE(copied == 0 || copied == 16) << copied;  // the block held at 48, when the read came first
    EXPECT_EQ(file.source->closes(), std::vector<int32_t>{12});
    for (const ContractSource::Request& r : asked)
        EXPECT_EQ(
            file.contract->deliverBlock(false, r.stream, r.offset, NData::dataWithBytes("b", 1).get()).code(),
            NResultNotFound.code());
    EXPECT_EQ(file.stream->read(buffer, sizeof buffer, &copied), kNComFalse);
    EXPECT_EQ(copied, 0u);
    QDFileContractPosix::setBlockWaitSecondsForTesting(30.0);
}

TEST(QDFileContractPosix, StreamsEndWhenBlocksFailToComeOrTheContractCloses) {
    QDFileContractPosix::setBlockWaitSecondsForTesting(0.2);
    struct Case {
        const char* what;
        ContractSource::Answer answer;
        bool closeFirst;
    };
    for (const Case& c : {Case{"no block comes", ContractSource::Answer::Never, false},
                          Case{"the request cannot be sent", ContractSource::Answer::RefuseToSend, false},
                          Case{"the contract closed", ContractSource::Answer::AtOnce, true}}) {
        SCOPED_TRACE(c.what);
        NRef<ContractSource> source =
            nnew<ContractSource>(std::vector<std::string>{"", "", "", std::string(60, 'x')}, c.answer);
        NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
        source->answerTo(contract.get());
        NComPtr<MStream> stream = fileStream(contract.get());
        if (c.closeFirst) (void)contract->close();  // always 0
        char buffer[16];
        uint32_t count = 99;
        EXPECT_EQ(stream->read(buffer, sizeof buffer, &count), kNComFalse);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(stream->read(buffer, sizeof buffer, &count), kNComFalse);  // finished for good
        source->stop();
    }
    QDFileContractPosix::setBlockWaitSecondsForTesting(30.0);
    // A block for a stream the contract does not hold.
    NRef<ContractSource> source =
        nnew<ContractSource>(std::vector<std::string>{}, ContractSource::Answer::Never);
    NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
    EXPECT_EQ(contract->deliverBlock(false, 77, 0, NData::dataWithBytes("x", 1).get()).code(),
              NResultNotFound.code());
}

TEST(QDFileContractPosix, StreamsNobodyReadsAreDroppedAtTheNextRequest) {
    NRef<ContractSource> source =
        nnew<ContractSource>(std::vector<std::string>{}, ContractSource::Answer::Never);
    NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
    NComPtr<MStream> kept = fileStream(contract.get(), 1);
    { NComPtr<MStream> dropped = fileStream(contract.get(), 3); }
    EXPECT_EQ(contract->streamCount(), 2u);
    std::string ignored = globalBytes(contract->dataObject(), kNClipboardFormatSkip);
    EXPECT_EQ(contract->streamCount(), 1u);  // the one still read stays
}

TEST(QDFileContractReceived, EveryEntryOfAListFromAnotherComputerIsChecked) {
    auto listOf = [](std::vector<NRef<NDictionary>> entries) {
        NRef<NMutableArray> paths = NMutableArray::array();
        for (const NRef<NDictionary>& e : entries) paths->addObject(e.get());
        return NDictionary::dictionaryWithObjectsAndKeys(NRef<NMutableArray>(paths), NSTR("paths"));
    };
    auto file = [](const std::string& path, int64_t size = 1) {
        return entry({{"path", NRef<NObject>(str(path).get())},
                      {"size", NRef<NObject>(NNumber::numberWithLongLong(size).get())}});
    };
    struct Case {
        const char* what;
        NRef<NDictionary> dictionary;
        bool accepted;
    };
    std::vector<NRef<NDictionary>> many(kQDFileContractMaxEntries + 1, file("/f"));
    const Case cases[] = {
        {"a plain list", listOf({file("/a"), file("/a/b.txt"), file("c")}), true},
        {"259 units", listOf({file("/" + std::string(258, 'n'))}), true},
        {"260 units", listOf({file("/" + std::string(259, 'n'))}), false},
        {"..", listOf({file("/a/../../etc/passwd")}), false},
        {".", listOf({file("/./a")}), false},
        {"a drive", listOf({file("C:/Windows")}), false},
        {"a colon", listOf({file("/a:b")}), false},
        {"a backslash", listOf({file("/a\\b")}), false},
        {"an empty name", listOf({file("//a")}), false},
        {"an empty path", listOf({file("")}), false},
        {"a lone slash", listOf({file("/")}), false},
        {"a negative size", listOf({file("/a", -1)}), false},
        {"no paths", NDictionary::dictionary(), false},
        {"an entry that is no dictionary",
         NDictionary::dictionaryWithObjectsAndKeys(NArray::arrayWithObject(NSTR("/a")), NSTR("paths")),
         false},
        {"one entry too many", listOf(many), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QDFileContractCheckReceived(c.dictionary.get()).isOK(), c.accepted);
    }
}

// ---- the runner ----

TEST(QDFileContractRunnerPosix, PlacesTheContractAndClosesItWhenAnotherProgramTakesTheClipboard) {
    ScriptedClipboardInstalled installed;
    TempFolder destination("runner-files");
    std::string big(3 * 1048576 + 1, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
    NRef<NArray> paths = NArray::arrayWithObjects(
        entry({{"path", NRef<NObject>(str("/dir").get())}, {"is_dir", yes()}}).get(),
        entry({{"path", NRef<NObject>(str("/dir/big.bin").get())},
               {"size", NRef<NObject>(NNumber::numberWithLongLong(int64_t(big.size())).get())}})
            .get(),
        entry({{"path", NRef<NObject>(str("/dir/empty").get())},
               {"size", NRef<NObject>(NNumber::numberWithInt(0).get())}})
            .get(),
        entry({{"path", NRef<NObject>(str("/link").get())}, {"is_sym", yes()}}).get(),
        entry({{"path", NRef<NObject>(str("/top.txt").get())},
               {"size", NRef<NObject>(NNumber::numberWithInt(3).get())}})
            .get());
    NRef<NDictionary> dictionary = NDictionary::dictionaryWithObjectsAndKeys(paths, NSTR("paths"));
    NRef<ContractSource> source = nnew<ContractSource>(std::vector<std::string>{"", big, "", "", "top"},
                                                       ContractSource::Answer::FromThread);
    NRef<QDFileContractPosix> contract = receivingContract(dictionary.get(), source.get());
    contract->setDestinationFolder(str(destination.path()).get());
    source->answerTo(contract.get());
    NRef<QDFileContractRunnerPosix> runner = nnew<QDFileContractRunnerPosix>();
    ASSERT_EQ(runner->run(contract.get()).code(), NResultOK.code());
    ASSERT_EQ(ScriptedOleClipboard::made().size(), 1u);
    NRef<ScriptedOleClipboard> clipboard = ScriptedOleClipboard::made()[0];
    EXPECT_TRUE(clipboard->held());
    EXPECT_EQ(contract->comCount(), 1);
    EXPECT_FALSE(runner->isStopped());
    EXPECT_EQ(runner->run(contract.get()).code(), NResultFail.code());  // a runner runs one contract
    // A program pastes: the files are made, byte for byte, in a private folder of the destination.
    std::vector<std::string> items;
    ASSERT_EQ(clipboard->paste(&items).code(), NResultOK.code());
    std::string folder = clipboard->store()->folder();
    EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), destination.path());
    EXPECT_EQ(std::filesystem::path(folder).filename().string().compare(0, 3, "qd."), 0);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(items, (std::vector<std::string>{folder + "/dir", folder + "/top.txt"}));
    EXPECT_TRUE(readFile(folder + "/dir/big.bin") == big);
    EXPECT_EQ(std::filesystem::file_size(folder + "/dir/empty"), 0u);
    EXPECT_EQ(readFile(folder + "/top.txt"), "top");
    EXPECT_FALSE(std::filesystem::exists(folder + "/link"));
    size_t requests = source->requests().size();
    EXPECT_EQ(requests, 5u);  // four blocks of the big file, one of the small one, none for the empty one
    for (const ContractSource::Request& r : source->requests())
        EXPECT_LE(r.length, QDFileContractPosix::kBlockLength);
    // A second paste answers the same files without fetching again.
    std::vector<std::string> again;
    ASSERT_EQ(clipboard->paste(&again).code(), NResultOK.code());
    EXPECT_EQ(again, items);
    EXPECT_EQ(source->requests().size(), requests);
    // Another program takes the clipboard: the contract closes and the other side hears it.
    clipboard->takeOver();
    EXPECT_TRUE(waitUntil([&] { return source->closes() == std::vector<int32_t>{12}; }));
    EXPECT_TRUE(contract->isClosed());
    EXPECT_TRUE(waitUntil([&] { return runner->isStopped(); }));
    // The pasted files stay while the runner or the clipboard's store holds them.
    EXPECT_TRUE(std::filesystem::exists(folder + "/top.txt"));
    source->stop();
    runner = nullptr;
    clipboard = nullptr;
    ScriptedOleClipboard::reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(QDFileContractRunnerPosix, EndsAndClosesTheContractWhenItGoesOrTheContractCloses) {
    ScriptedClipboardInstalled installed;
    for (bool destroyRunner : {true, false}) {
        SCOPED_TRACE(destroyRunner ? "the runner goes" : "the contract closes");
        NRef<ContractSource> source =
            nnew<ContractSource>(std::vector<std::string>{}, ContractSource::Answer::Never);
        NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
        NRef<QDFileContractRunnerPosix> runner = nnew<QDFileContractRunnerPosix>();
        ASSERT_EQ(runner->run(contract.get()).code(), NResultOK.code());
        NRef<ScriptedOleClipboard> clipboard = ScriptedOleClipboard::made().back();
        if (destroyRunner)
            runner = nullptr;  // waits for its thread
        else
            (void)contract->close();                                         // always 0
        EXPECT_TRUE(waitUntil([&] { return clipboard->releases() == 1; }));  // taken off the clipboard
        EXPECT_FALSE(clipboard->held());
        EXPECT_TRUE(contract->isClosed());
        EXPECT_EQ(source->closes(), std::vector<int32_t>{12});
        if (runner) {
            EXPECT_TRUE(waitUntil([&] { return runner->isStopped(); }));
        }
    }
}

TEST(QDFileContractRunnerPosix, RunFailsForOtherContractsAndARefusingClipboard) {
    ScriptedClipboardInstalled installed;
    NRef<QDFileContractRunnerPosix> runner = nnew<QDFileContractRunnerPosix>();
    EXPECT_EQ(runner->run(QDFileSendContract::create().get()).code(), NResultInvalidArguments.code());
    EXPECT_TRUE(runner->isStopped());
    EXPECT_TRUE(ScriptedOleClipboard::made().empty());  // no thread ran
    ScriptedOleClipboard::refuseTheNext();
    NRef<ContractSource> source =
        nnew<ContractSource>(std::vector<std::string>{}, ContractSource::Answer::Never);
    NRef<QDFileContractPosix> contract = receivingContract(sampleContract().get(), source.get());
    EXPECT_EQ(runner->run(contract.get()).code(), NResultFail.code());
    EXPECT_TRUE(waitUntil([&] { return runner->isStopped(); }));
    EXPECT_FALSE(contract->isClosed());  // the channel decides: it keeps the contract until it closes it
}

}  // namespace
