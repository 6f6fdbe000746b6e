// The data-object clipboard: the virtual-file descriptor list's reader, the store that makes a pasted
// data object's files (with data objects written here, hostile ones among them), and a receiving file
// contract on the real X11 clipboard of the program's Xvfb, read by xclip as another program would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/QDAgentUserPBHelperPosix.h"
#include "clipboard/QDFileContractPosix.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/time/NDate.h"
#include "peers/PeerProcess.h"
#include "platform/clipboard/NFileGroupDescriptor.h"
#include "platform/clipboard/NSystemClipboard.h"
#include "platform/clipboard/NVirtualFileStore.h"
#include "support/FileContractTestSupport.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

NRef<NString> nstr(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::string le32bytes(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// One descriptor, written from the format's table.
std::string descriptorBytes(uint32_t attributes, uint64_t size, const std::u16string& name,
                            uint32_t flags = 0x4044, uint64_t writeTime = 0) {
    std::string d = le32bytes(flags) + std::string(32, '\0') + le32bytes(attributes) + std::string(16, '\0') +
                    le32bytes(uint32_t(writeTime)) + le32bytes(uint32_t(writeTime >> 32)) +
                    le32bytes(uint32_t(size >> 32)) + le32bytes(uint32_t(size));
    for (char16_t c : name) d += std::string{char(c & 0xFF), char(c >> 8)};
    d.resize(592, '\0');
    return d;
}

TEST(FileGroupDescriptor, ReadsWhatHoldsTogetherOnly) {
    std::string one = descriptorBytes(0x80, 5000000000ULL, u"/a/b.txt");
    std::string unterminated = descriptorBytes(0x80, 1, std::u16string(260, u'n'));
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t maxCount;
        bool read;
    };
    const Case cases[] = {
        {"one descriptor", le32bytes(1) + one, 10, true},
        {"none", le32bytes(0), 10, true},
        {"cut short", le32bytes(1) + one.substr(0, 591), 10, false},
        {"bytes beyond the count", le32bytes(1) + one + "x", 10, false},
        {"a count beyond the limit", le32bytes(2) + one + one, 1, false},
        {"a name without its end", le32bytes(1) + unterminated, 10, false},
        {"no count", std::string("\x01\x00", 2), 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<NFileDescriptor> read;
        EXPECT_EQ(nfileGroupDescriptorParse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                            c.maxCount, &read),
                  c.read);
    }
    std::vector<NFileDescriptor> read;
    std::string bytes = le32bytes(1) + one;
    ASSERT_TRUE(
        nfileGroupDescriptorParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 10, &read));
    EXPECT_EQ(read[0].size, 5000000000ULL);
    EXPECT_TRUE(read[0].name == u"/a/b.txt");
    std::string written;
    ASSERT_TRUE(nfileGroupDescriptorBytes(read, &written));
    EXPECT_TRUE(written == bytes);  // what it read, it writes back the same
    NFileDescriptor tooLong;
    tooLong.name = std::u16string(260, u'n');
    EXPECT_FALSE(nfileGroupDescriptorBytes({tooLong}, &written));
}

TEST(FileGroupDescriptor, NamesThisComputerMakes) {
    struct Case {
        std::u16string name;
        bool acceptable;
    };
    const Case cases[] = {
        {u"/a", true},
        {u"a/b", true},
        {u"/a/b c.txt", true},
        {u"/\u00e9t\u00e9", true},
        {std::u16string(1, u'/') + std::u16string(258, u'n'), true},
        {std::u16string(1, u'/') + std::u16string(259, u'n'), false},
        {u"", false},
        {u"/", false},
        {u"//a", false},
        {u"/a/", false},
        {u"/..", false},
        {u"/a/../b", false},
        {u"/.", false},
        {u"C:/x", false},
        {u"/a:b", false},
        {u"/a\\b", false},
        {std::u16string(u"/a\0b", 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.name).toStdString());
        EXPECT_EQ(nfileDescriptorNameIsAcceptable(c.name), c.acceptable);
    }
}

// A data object written here: a descriptor list and the bytes of each file, each stream delivering
// `shortBy` bytes fewer than its file holds.
class WrittenStream : public NComObject<MStream> {
public:
    WrittenStream(std::string bytes, uint64_t shortBy) : bytes_(std::move(bytes)), shortBy_(shortBy) {}
    NComResult read(void* buffer, uint32_t count, uint32_t* read) override {
        uint64_t end = bytes_.size() > shortBy_ ? bytes_.size() - shortBy_ : 0;
        uint32_t n = uint32_t(std::min<uint64_t>(count, end > position_ ? end - position_ : 0));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (read) *read = n;
        return n == count ? kNComOK : kNComFalse;
    }
    NComResult write(const void*, uint32_t, uint32_t*) override { return kNComNotImplemented; }
    NComResult seek(int64_t, uint32_t, uint64_t*) override { return kNComNotImplemented; }
    NComResult setSize(uint64_t) override { return kNComNotImplemented; }
    NComResult copyTo(MStream*, uint64_t, uint64_t*, uint64_t*) override { return kNComNotImplemented; }
    NComResult commit(uint32_t) override { return kNComNotImplemented; }
    NComResult revert() override { return kNComNotImplemented; }
    NComResult lockRegion(uint64_t, uint64_t, uint32_t) override { return kNComNotImplemented; }
    NComResult unlockRegion(uint64_t, uint64_t, uint32_t) override { return kNComNotImplemented; }
    NComResult stat(NStatStg*, uint32_t) override { return kNComNotImplemented; }
    NComResult clone(MStream**) override { return kNComNotImplemented; }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        return iid == MComUnknown::kIID || iid == MStream::kIID ? static_cast<MStream*>(this) : nullptr;
    }

private:
    std::string bytes_;
    uint64_t shortBy_;
    uint64_t position_ = 0;
};

class WrittenDataObject : public NComObject<MDataObject> {
public:
    WrittenDataObject(std::string list, std::vector<std::string> files, uint64_t shortBy = 0)
        : list_(std::move(list)), files_(std::move(files)), shortBy_(shortBy) {}
    NComResult getData(const NFormatEtc* format, NStgMedium* medium) override {
        if (format->format == nclipboardRegisterFormat(kNClipboardFormatFileGroupDescriptor)) {
            medium->medium = kNOleMediumGlobal;
            medium->global = new NOleGlobal;
            medium->global->bytes.assign(list_.begin(), list_.end());
            return kNComOK;
        }
        if (format->format == nclipboardRegisterFormat(kNClipboardFormatFileContents) && format->index >= 0 &&
            size_t(format->index) < files_.size()) {
            ++streams;
            medium->medium = kNOleMediumStream;
            medium->stream = new WrittenStream(files_[size_t(format->index)], shortBy_);
            return kNComOK;
        }
        return kNOleInvalidFormatEtc;
    }
    NComResult getDataHere(const NFormatEtc*, NStgMedium*) override { return kNComNotImplemented; }
    NComResult queryGetData(const NFormatEtc*) override { return kNComFalse; }
    NComResult getCanonicalFormatEtc(const NFormatEtc*, NFormatEtc*) override { return kNComNotImplemented; }
    NComResult setData(const NFormatEtc*, NStgMedium*, bool) override { return kNComNotImplemented; }
    NComResult enumFormatEtc(uint32_t, MEnumFormatEtc**) override { return kNComNotImplemented; }
    NComResult dAdvise(const NFormatEtc*, uint32_t, MComUnknown*, uint32_t*) override {
        return kNComNotImplemented;
    }
    NComResult dUnadvise(uint32_t) override { return kNComNotImplemented; }
    NComResult enumDAdvise(MComUnknown**) override { return kNComNotImplemented; }

    int streams = 0;

protected:
    void* interfaceFor(const NComGUID& iid) override {
        return iid == MComUnknown::kIID || iid == MDataObject::kIID ? static_cast<MDataObject*>(this)
                                                                    : nullptr;
    }

private:
    std::string list_;
    std::vector<std::string> files_;
    uint64_t shortBy_;
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder, error))
        names.push_back(item.path().string().substr(folder.size()));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VirtualFileStore, MakesAListThatHoldsTogetherAndNothingOfOneThatDoesNot) {
    TempFolder parent("store");
    uint64_t written2020 = 132223104000000000ULL;  // 2020-01-01 00:00:00 UTC
    struct Case {
        const char* what;
        std::vector<std::string> descriptors;
        std::vector<std::string> files;
        uint64_t shortBy;
        NResult result;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"folders, files and a link",
         {descriptorBytes(0x10, 0, u"/d"), descriptorBytes(0x80, 3, u"/d/f.txt", 0x4064, written2020),
          std::string(592, '\0'), descriptorBytes(0x80, 0, u"/top"),
          descriptorBytes(0x80, 2, u"/new/deep/g")},
         {"", "eff", "", "", "ge"},
         0,
         NResultOK,
         {"/d", "/d/f.txt", "/new", "/new/deep", "/new/deep/g", "/top"}},
        {"a name that climbs out",
         {descriptorBytes(0x80, 1, u"/ok"), descriptorBytes(0x80, 1, u"/../out")},
         {"o", "x"},
         0,
         NResultInvalidArguments,
         {}},
        {"a drive", {descriptorBytes(0x80, 1, u"C:/x")}, {"x"}, 0, NResultInvalidArguments, {}},
        {"a stream that ends early",
         {descriptorBytes(0x80, 1, u"/first"), descriptorBytes(0x80, 5, u"/short")},
         {"1", "12345"},
         1,
         NResultFail,
         {}},
        {"one name twice",
         {descriptorBytes(0x80, 1, u"/same"), descriptorBytes(0x80, 1, u"/same")},
         {"a", "b"},
         0,
         NResultFileExists,
         {}},
        {"a file where a folder must go",
         {descriptorBytes(0x80, 1, u"/f"), descriptorBytes(0x80, 1, u"/f/g")},
         {"a", "b"},
         0,
         NResultFail,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string list = le32bytes(uint32_t(c.descriptors.size()));
        for (const std::string& d : c.descriptors) list += d;
        NComPtr<MDataObject> object =
            NComPtr<MDataObject>::adopt(new WrittenDataObject(list, c.files, c.shortBy));
        NRef<NVirtualFileStore> store = nnew<NVirtualFileStore>();
        store->setParentFolder(nstr(parent.path()).get());
        std::vector<std::string> items;
        NResult made = store->materialize(object.get(), &items);
        if (c.result == NResultFail) {
            EXPECT_TRUE(made.failed());  // the system's own code for what failed
        } else {
            EXPECT_EQ(made.code(), c.result.code());
        }
        std::string folder = store->folder();
        EXPECT_EQ(folder.empty(), !made.isOK());
        EXPECT_EQ(namesIn(parent.path()).size(),
                  c.made.empty() ? 0u : c.made.size() + 1);  // nothing left on failure
        if (!made.isOK()) continue;
        EXPECT_EQ(namesIn(folder), c.made);
        EXPECT_EQ(items, (std::vector<std::string>{folder + "/d", folder + "/top", folder + "/new"}));
        EXPECT_EQ(readFile(folder + "/d/f.txt"), "eff");
        EXPECT_EQ(readFile(folder + "/new/deep/g"), "ge");
        struct stat info {};
        ASSERT_EQ(stat((folder + "/d/f.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mtime, 1577836800);
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        store = nullptr;  // the folder goes with the store
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

// ---- a receiving contract on the X11 clipboard ----

std::string pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = char((i * 131 + i / 7) & 0xFF);
    return bytes;
}

NRef<NDictionary> entryOf(const std::string& path, int64_t size, bool folder = false) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(nstr(path).get(), NSTR("path"));
    if (folder)
        d->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("is_dir"));
    else
        d->setObjectForKey(NNumber::numberWithLongLong(size).get(), NSTR("size"));
    return NRef<NDictionary>(d.get());
}

// A contract served by a source that answers from a thread of its own, placed by a runner from another
// thread while this (the GUI) thread turns the event loop.
struct PlacedContract {
    NRef<ContractSource> source;
    NRef<QDFileContractPosix> contract = nnew<QDFileContractPosix>();
    NRef<QDFileContractRunnerPosix> runner = nnew<QDFileContractRunnerPosix>();

    PlacedContract(NArray* paths, std::vector<std::string> files, const std::string& destination) {
        source = nnew<ContractSource>(std::move(files), ContractSource::Answer::FromThread);
        contract->setContractID(3);
        contract->setFileContract(
            NDictionary::dictionaryWithObjectsAndKeys(NRef<NArray>(paths), NSTR("paths")).get());
        contract->setDataSource(source.get());
        contract->setUUIDsString(NSTR("11111111-2222-3333-4444-555555555555"));
        contract->setDestinationFolder(nstr(destination).get());
        source->answerTo(contract.get());
    }
    ~PlacedContract() {
        source->stop();
        runner = nullptr;
        QCoreApplication::processEvents();  // the runner's last word: the contract leaves the clipboard
    }
    NResult place() {
        std::atomic<bool> done{false};
        NResult result = NResultFail;
        std::thread caller([&] {
            result = runner->run(contract.get());
            done = true;
        });
        bool finished = pumpUntil([&] { return done.load(); });
        caller.join();
        return finished ? result : NResultTimeout;
    }
};

// What xclip reads from the clipboard under the target, while this thread serves it.
std::string xclipRead(const std::string& target, const TempFolder& dir) {
    peers::PeerProcess reader;
    static int reads = 0;
    std::string out = dir.file("xclip-" + std::to_string(++reads) + ".out");
    if (!reader.start({"xclip", "-selection", "clipboard", "-t", target, "-o"}, out)) return "(no xclip)";
    if (!pumpUntil([&] { return !reader.running(); }, 60.0)) return "(xclip did not end)";
    return reader.log();
}

std::vector<std::string> pathsOfURIList(const std::string& list) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find("\r\n", start);
        if (end == std::string::npos) end = list.size();
        QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(list.substr(start, end - start)));
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
        start = end + 2;
    }
    return paths;
}

// Changes the watcher reported, and those it reported while a contract ("SKIPQD") was on the
// clipboard. A notice of an earlier test's content can still arrive once this test began, before the
// contract is placed; only the second count says whether the watcher read the contract.
int gWatcherChanges = 0;
int gWatcherChangesDuringContract = 0;
NSystemClipboard* gWatchedSystemClipboard = nullptr;
void countWatcherChange(NObject*, NRef<QDAgentUserPBHelper>) {
    ++gWatcherChanges;
    if (gWatchedSystemClipboard && gWatchedSystemClipboard->isFormatAvailable(NSTR("SKIPQD")))
        ++gWatcherChangesDuringContract;
}

TEST(VirtualFileClipboard, XclipPastesByteIdenticalFilesAndANewOwnerClosesTheContract) {
    TempFolder destination("pasted");
    TempFolder dir("xclip-read");
    std::string big = pattern(3 * 1048576 + 1);
    NRef<NArray> paths = NArray::arrayWithObjects(
        entryOf("/tree", 0, true).get(), entryOf("/tree/big.bin", int64_t(big.size())).get(),
        entryOf("/tree/empty", 0).get(), entryOf("/top.txt", 3).get());
    PlacedContract placed(paths.get(), {"", big, "", "top"}, destination.path());
    NRef<NSystemClipboard> system = NSystemClipboard::create();
    ASSERT_TRUE(system);
    gWatcherChanges = 0;
    gWatcherChangesDuringContract = 0;
    gWatchedSystemClipboard = system.get();
    NRef<NObject> listener = nnew<NObject>();
    NRef<QDAgentUserPBHelperPosix> watcher = nnew<QDAgentUserPBHelperPosix>(system.get());
    watcher->addChangeFunction(listener.get(), &countWatcherChange);

    ASSERT_EQ(placed.place().code(), NResultOK.code());
    // This program's own watcher leaves the contract alone, and nothing was fetched yet.
    EXPECT_EQ(gWatcherChangesDuringContract, 0);
    EXPECT_TRUE(placed.source->requests().empty());

    std::string targets = xclipRead("TARGETS", dir);
    for (const char* target : {"SKIPQD", "com.vostrel.cb_uuids", "FileGroupDescriptorW", "text/uri-list",
                               "x-special/gnome-copied-files"})
        EXPECT_NE(targets.find(target), std::string::npos) << target << " in " << targets;
    EXPECT_EQ(xclipRead("SKIPQD", dir), std::string("\x01\x00\x00\x00", 4));
    std::string uuids;
    for (char c : std::string("11111111-2222-3333-4444-555555555555")) uuids += std::string{c, '\0'};
    EXPECT_EQ(xclipRead("com.vostrel.cb_uuids", dir), uuids);
    NFormatEtc format;
    format.format = nclipboardRegisterFormat(kNClipboardFormatFileGroupDescriptor);
    NStgMedium medium;
    ASSERT_EQ(placed.contract->getData(&format, &medium), kNComOK);
    std::string descriptors(medium.global->bytes.begin(), medium.global->bytes.end());
    noleReleaseMedium(&medium);
    EXPECT_TRUE(xclipRead("FileGroupDescriptorW", dir) == descriptors);
    EXPECT_TRUE(placed.source->requests().empty());  // still nothing fetched

    // The file list: the files are made when xclip asks for it, byte for byte.
    std::vector<std::string> pasted = pathsOfURIList(xclipRead("text/uri-list", dir));
    ASSERT_EQ(pasted.size(), 2u);
    std::string folder = std::filesystem::path(pasted[0]).parent_path().string();
    EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), destination.path());
    EXPECT_EQ(pasted[0], folder + "/tree");
    EXPECT_EQ(pasted[1], folder + "/top.txt");
    EXPECT_TRUE(readFile(folder + "/tree/big.bin") == big);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/tree/empty"));
    EXPECT_EQ(std::filesystem::file_size(folder + "/tree/empty"), 0u);
    EXPECT_EQ(readFile(folder + "/top.txt"), "top");
    size_t requests = placed.source->requests().size();
    EXPECT_EQ(requests, 5u);
    // A file manager's form names the same files without fetching them again.
    EXPECT_EQ(xclipRead("x-special/gnome-copied-files", dir),
              "copy\n" + QUrl::fromLocalFile(QString::fromStdString(pasted[0])).toEncoded().toStdString() +
                  "\n" + QUrl::fromLocalFile(QString::fromStdString(pasted[1])).toEncoded().toStdString());
    EXPECT_EQ(placed.source->requests().size(), requests);

    // Another program takes the clipboard: the contract closes and the other side hears it.
    peers::PeerProcess owner;
    ASSERT_TRUE(writeFile(dir.file("new"), "new content"));
    ASSERT_TRUE(owner.start({"xclip", "-quiet", "-selection", "clipboard", "-i", dir.file("new")},
                            dir.file("owner.log")));
    EXPECT_TRUE(pumpUntil([&] { return placed.source->closes() == std::vector<int32_t>{3}; }));
    EXPECT_TRUE(placed.contract->isClosed());
    EXPECT_TRUE(pumpUntil([&] { return gWatcherChanges >= 1; }));  // the new content is read again
    EXPECT_EQ(gWatcherChangesDuringContract, 0);
    owner.stop();
    watcher->stop();
    gWatchedSystemClipboard = nullptr;
}

TEST(VirtualFileClipboard, OnePictureIsOfferedUnderItsOwnTypeWithoutMakingAFile) {
    TempFolder destination("pasted-picture");
    TempFolder dir("xclip-picture");
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + pattern(70000);
    NRef<NArray> paths = NArray::arrayWithObject(entryOf("/shot.png", int64_t(png.size())).get());
    PlacedContract placed(paths.get(), {png}, destination.path());
    ASSERT_EQ(placed.place().code(), NResultOK.code());
    EXPECT_NE(xclipRead("TARGETS", dir).find("image/png"), std::string::npos);
    EXPECT_TRUE(xclipRead("image/png", dir) == png);
    EXPECT_TRUE(std::filesystem::is_empty(destination.path()));
    // The contract closes from the other side: it leaves the clipboard.
    (void)placed.contract->close();  // always 0
    EXPECT_TRUE(pumpUntil([] { return !QGuiApplication::clipboard()->mimeData()->hasFormat("SKIPQD"); }));
}

}  // namespace
