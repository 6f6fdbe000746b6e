// Stand-ins for the two sides a receiving file contract talks to, shared by the clipboard tests:
// - `ContractSource`: the other computer behind the clipboard channel, answering block requests from
//   files held in memory, at once on the asking thread or from a thread of its own (as the channel's
//   thread delivers), or never; it records every request and close;
// - `ScriptedOleClipboard`: a clipboard that holds a placed data object until the test lets it go (as
//   another program taking the clipboard does) and can paste its files through a virtual-file store.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/QDFileContract.h"
#include "foundation/containers/NData.h"
#include "platform/clipboard/NOleClipboard.h"
#include "platform/clipboard/NVirtualFileStore.h"

class ContractSource : public NObject, public MQDClipboardFileContractDataSource {
    N_OBJECT(ContractSource)
public:
    enum class Answer { AtOnce, FromThread, Never, RefuseToSend };
    struct Request {
        int32_t contract, stream, file;
        int64_t offset, length;
    };

    ContractSource(std::vector<std::string> files, Answer answer)
        : files_(std::move(files)), answer_(answer) {
        if (answer_ == Answer::FromThread) worker_ = std::thread([this] { serve(); });
    }
    ~ContractSource() override { stop(); }
    void* cast(const char* token) override {
        N_CAST_AS(ContractSource)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDClipboardFileContractDataSource)
        return nullptr;
    }

    // The contract that receives the answers (not retained: the contract holds this source).
    void answerTo(QDFileContract* contract) {
        std::lock_guard<std::mutex> guard(lock_);
        contract_ = contract;
    }
    // Ends the answering thread; later requests are recorded only.
    void stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            contract_ = nullptr;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    NResult sendFileContractBlockRequest(int32_t contractId, int32_t streamId, int32_t fileId, int64_t offset,
                                         int64_t length) override {
        std::unique_lock<std::mutex> guard(lock_);
        Request request{contractId, streamId, fileId, offset, length};
        requests_.push_back(request);
        if (answer_ == Answer::RefuseToSend) return NResultNotReady;
        if (answer_ == Answer::FromThread) {
            pending_.push_back(request);
            changed_.notify_all();
        }
        if (answer_ != Answer::AtOnce || !contract_) return NResultOK;
        QDFileContract* contract = contract_;
        NRef<NData> block = blockFor(request);
        guard.unlock();
        (void)contract->deliverBlock(false, streamId, offset, block.get());  // a stale stream drops it
        return NResultOK;
    }
    NResult sendFileContractClose(int32_t contractId) override {
        std::lock_guard<std::mutex> guard(lock_);
        closes_.push_back(contractId);
        return NResultOK;
    }
    NResult addRunner(QDFileContractRunner*) override { return NResultOK; }

    std::vector<Request> requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    std::vector<int32_t> closes() {
        std::lock_guard<std::mutex> guard(lock_);
        return closes_;
    }

private:
    NRef<NData> blockFor(const Request& request) {
        if (request.file < 0 || size_t(request.file) >= files_.size())
            return NData::dataWithBytes(nullptr, 0);
        const std::string& file = files_[size_t(request.file)];
        size_t start = std::min(file.size(), size_t(request.offset));
        std::string slice = file.substr(start, size_t(request.length));
        return NData::dataWithBytes(slice.data(), slice.size());
    }
    void serve() {
        std::unique_lock<std::mutex> guard(lock_);
        while (true) {
            changed_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            Request request = pending_.front();
            pending_.pop_front();
            QDFileContract* contract = contract_;
            if (!contract) continue;
            NRef<NData> block = blockFor(request);
            guard.unlock();
            (void)contract->deliverBlock(false, request.stream, request.offset, block.get());
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> files_;
    Answer answer_;
    QDFileContract* contract_ = nullptr;
    std::vector<Request> requests_;
    std::deque<Request> pending_;
    std::vector<int32_t> closes_;
    bool stopping_ = false;
    std::thread worker_;
};

// The clipboard of the contract tests: `setClipboard` holds the data object (or fails when told to);
// `takeOver` lets it go as another program taking the clipboard would; `paste` makes its files.
class ScriptedOleClipboard : public NOleClipboard {
    N_OBJECT(ScriptedOleClipboard)
public:
    static NRef<NOleClipboard> make() {
        NRef<ScriptedOleClipboard> made = nnew<ScriptedOleClipboard>();
        std::lock_guard<std::mutex> guard(registryLock());
        made->refuse_ = refuseNext();
        refuseNext() = false;
        all().push_back(made);
        return NRef<NOleClipboard>(made.get());
    }
    // The clipboards made so far (the last one is the latest placement).
    static std::vector<NRef<ScriptedOleClipboard>> made() {
        std::lock_guard<std::mutex> guard(registryLock());
        return all();
    }
    static void reset() {
        std::lock_guard<std::mutex> guard(registryLock());
        all().clear();
        refuseNext() = false;
    }
    // The next clipboard made refuses its data object.
    static void refuseTheNext() {
        std::lock_guard<std::mutex> guard(registryLock());
        refuseNext() = true;
    }

    void* cast(const char* token) override {
        N_CAST_AS(ScriptedOleClipboard)
        return NOleClipboard::cast(token);
    }
    void setFileFolderParent(NString* folder) override { store_->setParentFolder(folder); }
    NComResult setClipboard(MDataObject* object) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (refuse_) return kNOleClipboardCannotOpen;
        held_ = NComPtr<MDataObject>::retain(object);
        return kNComOK;
    }
    void releaseClipboard(MDataObject* object) override {
        NComPtr<MDataObject> gone;
        std::lock_guard<std::mutex> guard(lock_);
        ++releases_;
        if (held_.get() == object) gone = std::move(held_);
    }
    // Another program takes the clipboard.
    void takeOver() {
        NComPtr<MDataObject> gone;
        std::lock_guard<std::mutex> guard(lock_);
        gone = std::move(held_);
    }
    NComPtr<MDataObject> held() {
        std::lock_guard<std::mutex> guard(lock_);
        return held_;
    }
    int releases() {
        std::lock_guard<std::mutex> guard(lock_);
        return releases_;
    }
    // A program pastes the files: the local paths of the first-level items.
    NResult paste(std::vector<std::string>* items) {
        NComPtr<MDataObject> object = held();
        if (!object) return NResultNotFound;
        return store_->materialize(object.get(), items);
    }
    NVirtualFileStore* store() { return store_.get(); }

private:
    static std::mutex& registryLock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<NRef<ScriptedOleClipboard>>& all() {
        static std::vector<NRef<ScriptedOleClipboard>> clipboards;
        return clipboards;
    }
    static bool& refuseNext() {
        static bool refuse = false;
        return refuse;
    }

    std::mutex lock_;
    NComPtr<MDataObject> held_;
    NRef<NVirtualFileStore> store_ = nnew<NVirtualFileStore>();
    bool refuse_ = false;
    int releases_ = 0;
};

// Installs the scripted clipboard as the one runners place their contracts on, while it lives.
struct ScriptedClipboardInstalled {
    ScriptedClipboardInstalled() {
        ScriptedOleClipboard::reset();
        NOleClipboard::setMakerForTesting(&ScriptedOleClipboard::make);
    }
    ~ScriptedClipboardInstalled() {
        NOleClipboard::setMakerForTesting(nullptr);
        ScriptedOleClipboard::reset();
    }
};
