// The send contract's reading of local files and the file indexer's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "clipboard/QDClipboard.h"
#include "clipboard/QDFileContract.h"
#include "clipboard/QDFileContractPosix.h"
#include "clipboard/QDPClipboardFileIndexator.h"
#include "foundation/containers/NNumber.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

NRef<NString> str(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::string contractBytesOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : "null";
}

NRef<NDictionary> fileEntry(const std::string& path) {
    return NDictionary::dictionaryWithObjectsAndKeys(str(path), NSTR("path"));
}

TEST(QDFileSendContract, ReadsBlocksAndRefusesWhatItDoesNotServe) {
    TempFolder root("send-contract");
    ASSERT_TRUE(writeFile(root.file("a.txt"), "abcdef"));
    ASSERT_TRUE(writeFile(
        root.path() + "/../outside-" + std::filesystem::path(root.path()).filename().string(), "x"));
    NRef<NDictionary> folder = NDictionary::dictionaryWithObjectsAndKeys(
        str("/sub"), NSTR("path"), NNumber::numberWithBool(true), NSTR("is_dir"));
    std::string outside = "/../outside-" + std::filesystem::path(root.path()).filename().string();
    NRef<NArray> paths =
        NArray::arrayWithObjects(fileEntry("/a.txt").get(), folder.get(), fileEntry(outside).get());
    NRef<NDictionary> contract = NDictionary::dictionaryWithObjectsAndKeys(
        paths, NSTR("paths"), str(root.path()), NSTR("native_root"));
    NRef<QDFileSendContract> send = QDFileSendContract::create();
    EXPECT_FALSE(send->readBlock(0, 0, 4));  // no dictionary yet
    send->setFileContract(contract.get());
    EXPECT_EQ(contractBytesOf(send->readBlock(0, 0, 4).get()), "abcd");
    EXPECT_EQ(contractBytesOf(send->readBlock(0, 4, 100).get()), "ef");
    EXPECT_EQ(send->openFileCount(), 1u);
    EXPECT_EQ(contractBytesOf(send->readBlock(0, 6, 100).get()), "");  // the end closes the file
    EXPECT_EQ(send->openFileCount(), 0u);
    EXPECT_EQ(contractBytesOf(send->readBlock(0, 1, 2).get()), "bc");  // and a later request opens it again
    EXPECT_FALSE(send->readBlock(1, 0, 4));                            // a folder
    EXPECT_FALSE(send->readBlock(2, 0, 4));                            // a path that leaves the root
    EXPECT_FALSE(send->readBlock(3, 0, 4));                            // beyond the last entry
    EXPECT_FALSE(send->readBlock(0, -1, 4));
    EXPECT_EQ(send->close().code(), NResultOK.code());
    EXPECT_EQ(send->openFileCount(), 0u);
    std::filesystem::remove(root.path() + "/.." + outside);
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

TEST(QDPClipboardFileIndexator, AnswersOnceWithTheDictionaryOrWhyNot) {
    TempFolder root("indexer");
    ASSERT_TRUE(writeFile(root.file("a.txt"), "abc"));
    std::filesystem::create_directories(root.file("folder"));
    ASSERT_TRUE(writeFile(root.file("folder/b.txt"), "bee"));
    ASSERT_EQ(mkfifo(root.file("folder/pipe").c_str(), 0600), 0);  // opening it would wait for a writer
    struct Case {
        const char* what;
        std::function<NRef<QDClipboard>()> clipboard;
        NResult status;
    };
    const Case cases[] = {
        {"a file",
         [&] {
             NRef<QDClipboard> c = nnew<QDClipboard>();
             (void)c->setFileContractProposal(NArray::arrayWithObject(str(root.file("a.txt")).get()).get());
             return c;
         },
         NResultOK},
        {"a vanished file",
         [&] {
             NRef<QDClipboard> c = nnew<QDClipboard>();
             (void)c->setFileContractProposal(NArray::arrayWithObject(str(root.file("gone")).get()).get());
             return c;
         },
         NResultFail},
        {"no proposal", [] { return NRef<QDClipboard>(nnew<QDClipboard>()); }, NResultInvalidArguments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<StateAlert> alert = nnew<StateAlert>();
        NRef<QDPClipboardFileIndexator> indexer =
            nnew<QDPClipboardFileIndexator>(alert.get(), c.clipboard().get());
        ASSERT_TRUE(waitUntil([&] { return alert->answers() == 1; }));
        indexer->cancel();  // after the answer: nothing more comes
        EXPECT_EQ(alert->answers(), 1);
        EXPECT_EQ(alert->status().code(), c.status.code());
        EXPECT_EQ(bool(alert->data()), c.status == NResultOK);
    }
    // The pipe got no entry: the folder and its file did.
    NRef<QDClipboard> c = nnew<QDClipboard>();
    NRef<NDictionary> folder =
        NDictionary::dictionaryWithObjectsAndKeys(str(root.file("folder")), NSTR("path"));
    ASSERT_EQ(c->setFileContractProposal(NArray::arrayWithObject(folder.get()).get()), NResultOK);
    NRef<StateAlert> alert = nnew<StateAlert>();
    NRef<QDPClipboardFileIndexator> indexer = nnew<QDPClipboardFileIndexator>(alert.get(), c.get());
    ASSERT_TRUE(waitUntil([&] { return alert->answers() == 1; }));
    NRef<QDClipboard> result = nnew<QDClipboard>();
    ASSERT_EQ(result->setFileContractData(alert->data().get()), NResultOK);
    NRef<NArray> paths =
        NRef<NArray>(ncast<NArray>(result->fileContract()->objectForKey(NSTR("paths")).get()));
    ASSERT_TRUE(paths);
    std::vector<std::string> names;
    NFOREACH(NDictionary, entry, paths) names.push_back(entry->stringForKey(NSTR("path"))->UTF8String());
    EXPECT_EQ(names, (std::vector<std::string>{"/folder", "/folder/b.txt"}));
}

TEST(QDPClipboardFileIndexator, CancelEndsTheWalkAndAnswersOnce) {
    TempFolder root("indexer-cancel");
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(writeFile(root.file("f" + std::to_string(i)), "x"));
    NRef<QDClipboard> c = nnew<QDClipboard>();
    NRef<NDictionary> folder = NDictionary::dictionaryWithObjectsAndKeys(str(root.path()), NSTR("path"));
    ASSERT_EQ(c->setFileContractProposal(NArray::arrayWithObject(folder.get()).get()), NResultOK);
    NRef<StateAlert> alert = nnew<StateAlert>();
    NRef<QDPClipboardFileIndexator> indexer = nnew<QDPClipboardFileIndexator>(alert.get(), c.get());
    indexer->cancel();
    // The thread has ended: exactly one answer, cancelled unless the walk was done already.
    EXPECT_EQ(alert->answers(), 1);
    if (alert->status() == NResultCancelled) {
        EXPECT_FALSE(alert->data());
    } else {
        EXPECT_EQ(alert->status().code(), NResultOK.code());
    }
}

// The other side of a receiving contract, answering each block request at once from memory; it
// closes the contract instead of answering request number `closeAt`.
class MemorySource : public NObject, public MQDClipboardFileContractDataSource {
    N_OBJECT(MemorySource)
public:
    void* cast(const char* token) override {
        N_CAST_AS(MemorySource)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDClipboardFileContractDataSource)
        return nullptr;
    }
    NResult sendFileContractBlockRequest(int32_t contractId, int32_t streamId, int32_t fileId, int64_t offset,
                                         int64_t length) override {
        if (++requests == closeAt) return contract->close();
        std::string slice = files.at(size_t(fileId)).substr(size_t(offset), size_t(length));
        return contract->deliverBlock(false, streamId, offset,
                                      NData::dataWithBytes(slice.data(), slice.size()).get());
    }
    NResult sendFileContractClose(int32_t contractId) override {
        closed = contractId;
        return NResultOK;
    }
    NResult addRunner(QDFileContractRunner*) override { return NResultOK; }

    std::vector<std::string> files;
    QDFileContractPosix* contract = nullptr;
    int requests = 0;
    int closeAt = -1;
    int32_t closed = -1;
};

NRef<NDictionary> receivedTree() {
    auto file = [](const char* path, int64_t size) {
        return NDictionary::dictionaryWithObjectsAndKeys(str(path), NSTR("path"),
                                                         NNumber::numberWithLongLong(size), NSTR("size"));
    };
    NRef<NArray> paths =
        NArray::arrayWithObjects(file("/top.txt", 3).get(), file("/dir/inner.bin", 2 * 1048576 + 1).get());
    return NDictionary::dictionaryWithObjectsAndKeys(paths, NSTR("paths"));
}

TEST(QDFileContractPosix, FetchesIntoItsOwnFolderAndRemovesEverythingWhenClosed) {
    TempFolder destination("receive");
    for (int closeAt : {-1, 3}) {
        SCOPED_TRACE(closeAt);
        NRef<QDFileContractPosix> contract = nnew<QDFileContractPosix>();
        NRef<MemorySource> source = nnew<MemorySource>();
        source->files = {"top", std::string(2 * 1048576 + 1, 'z')};
        source->contract = contract.get();
        source->closeAt = closeAt;
        contract->setContractID(4);
        contract->setFileContract(receivedTree().get());
        contract->setDataSource(source.get());
        contract->setDestinationFolder(str(destination.path()).get());
        NResult fetched = contract->fetch();
        contract->setDataSource(nullptr);
        EXPECT_EQ(source->closed, 4);  // the other side hears of the end either way
        ASSERT_TRUE(contract->folder());
        std::string folder = contract->folder()->UTF8String();
        if (closeAt < 0) {
            EXPECT_EQ(fetched.code(), NResultOK.code());
            EXPECT_EQ(readFile(folder + "/top.txt"), "top");
            EXPECT_TRUE(readFile(folder + "/dir/inner.bin") == source->files[1]);
            NRef<NArray> items = contract->receivedItems();
            ASSERT_EQ(items->count(), 2u);
            EXPECT_EQ(std::string(ncast<NString>(items->objectAtIndex(1).get())->UTF8String()),
                      folder + "/dir");
        } else {
            EXPECT_EQ(fetched.code(), NResultCancelled.code());
            EXPECT_TRUE(std::filesystem::is_empty(folder));  // the whole file and the partial one are gone
            EXPECT_EQ(contract->receivedItems()->count(), 0u);
        }
    }
    // A runner runs only receiving contracts of this OS, and starts nothing for another.
    NRef<QDFileContractRunnerPosix> runner = nnew<QDFileContractRunnerPosix>();
    EXPECT_EQ(runner->run(QDFileSendContract::create().get()).code(), NResultInvalidArguments.code());
    EXPECT_TRUE(runner->isStopped());
}

}  // namespace
