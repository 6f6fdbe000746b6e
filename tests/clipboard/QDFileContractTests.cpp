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
#include "clipboard/QDPClipboardFileIndexator.h"
#include "foundation/containers/NNumber.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

NRef<NString> str(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::string bytesOf(NData* data) {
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
    EXPECT_EQ(bytesOf(send->readBlock(0, 0, 4).get()), "abcd");
    EXPECT_EQ(bytesOf(send->readBlock(0, 4, 100).get()), "ef");
    EXPECT_EQ(send->openFileCount(), 1u);
    EXPECT_EQ(bytesOf(send->readBlock(0, 6, 100).get()), "");  // the end closes the file
    EXPECT_EQ(send->openFileCount(), 0u);
    EXPECT_EQ(bytesOf(send->readBlock(0, 1, 2).get()), "bc");  // and a later request opens it again
    EXPECT_FALSE(send->readBlock(1, 0, 4));                    // a folder
    EXPECT_FALSE(send->readBlock(2, 0, 4));                    // a path that leaves the root
    EXPECT_FALSE(send->readBlock(3, 0, 4));                    // beyond the last entry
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

}  // namespace
