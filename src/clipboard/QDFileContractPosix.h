// The receiving file contract of this OS, its file streams and the list of its formats, and its runner.
//
// `QDFileContractPosix` is both the receiving contract and a data object of the data-object clipboard
// (platform/clipboard/NOleClipboard.h): it describes the contract's entries as virtual files
// ("FileGroupDescriptorW", one 592-byte descriptor per entry) and hands out, for each file a program
// pastes, a `QDFileContractStreamPosix` ("FileContents" of the entry's index) that fetches the file's
// bytes from the other computer block by block through the data source (the clipboard channel), in
// requests of at most 1 MiB, a few of them ahead of the reads. It also offers "SKIPQD" (the clipboard watcher
// ignores the clipboard while it is there, so the files are never offered back) and "com.vostrel.cb_uuids"
// (the UUID text of the clipboard content, as UTF-16). Log tag "QDFileContractWin".
//
// `QDFileContractRunnerPosix` puts one contract on the clipboard from a thread of its own,
// "OleClipboardThread", and keeps it there until the contract closes, the runner goes, or another
// program takes the clipboard: then the contract closes, which tells the other side. Log tag
// "QDFCRunnerWin".
//
// Bounded waits: `run` waits at most kQDFileContractRunnerWaitSeconds (5 s) for the thread to report
// whether the clipboard took the contract; a stream waits at most blockWaitSeconds (30 s) for each
// block, then ends as failed.
//
// Threads and locks: the contract's data-object operations run on whatever thread asks (this OS: the
// GUI thread, where the clipboard serves other programs); `deliverBlock`, `close`, `setFileContract`
// and `setDataSource` on the clipboard channel's thread. The contract's lock guards its fields, a
// stream's lock its own; the order is contract, then stream. Neither is held while the data source is
// called, so the channel may hold its own lock while it calls them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/QDFileContract.h"
#include "foundation/core/NCondition.h"
#include "foundation/thread/NThread.h"
#include "platform/clipboard/NOleClipboard.h"

class QDFileContractStreamPosix;

class QDFileContractPosix : public QDFileContract {
    N_OBJECT(QDFileContractPosix)
public:
    // The most one block request asks for.
    static constexpr int64_t kBlockLength = 1048576;

    QDFileContractPosix();
    void* cast(const char* token) override;

    // The folder inside which pastes make their private folders (null: the temporary folder).
    void setDestinationFolder(NString* folder);
    NRef<NString> destinationFolder();
    // The contract as a data object (its references move the contract's own count).
    MDataObject* dataObject() { return &face_; }
    // The data object's references held now (by the clipboard and by open requests).
    int32_t comCount() const { return comCount_.load(); }
    bool isClosed();
    // Signalled whenever the contract closes or the last data-object reference goes (the runner waits
    // on it); null to stop.
    void setStateEvent(NConditionEvent* event);

    // ---- QDFileContract ----
    void contractIDWillChange(int32_t) override {}
    void setFileContract(NDictionary* dictionary) override;
    NRef<NDictionary> fileContract() override;
    // Hands a block to the stream of the id (NResultNotFound for an unknown stream); with `finish`
    // the stream ends instead.
    NResult deliverBlock(bool finish, int32_t streamId, int64_t offset, NData* data) override;
    // Ends the contract as a data object: every stream finishes, every later data request answers
    // kNComAbort, and the other side is told (FileContractClose) when there is a data source. 0.
    NResult close() override;
    void setDataSource(MQDClipboardFileContractDataSource* source) override;
    NRef<MQDClipboardFileContractDataSource> dataSource() override;
    // Zero-filled data of the length (at most kBlockLength): this contract serves no files.
    NRef<NData> readBlock(int32_t fileId, int64_t offset, int64_t length) override;

    // ---- the data object (MDataObject) ----
    NComResult getData(const NFormatEtc* format, NStgMedium* medium);
    NComResult queryGetData(const NFormatEtc* format);
    NComResult enumFormatEtc(uint32_t direction, MEnumFormatEtc** formats);

    // For tests: the streams handed out and still held by the contract.
    size_t streamCount();
    // How long a stream waits for one block (30 s; tests shorten it).
    static double blockWaitSeconds();
    static void setBlockWaitSecondsForTesting(double seconds);

protected:
    ~QDFileContractPosix() override;

private:
    // The MDataObject face; its references are the contract's.
    class Face : public MDataObject {
    public:
        explicit Face(QDFileContractPosix* owner) : owner_(owner) {}
        NComResult queryInterface(const NComGUID& iid, void** out) override;
        uint32_t addRef() override;
        uint32_t release() override;
        NComResult getData(const NFormatEtc* format, NStgMedium* medium) override {
            return owner_->getData(format, medium);
        }
        NComResult getDataHere(const NFormatEtc*, NStgMedium*) override { return kNComNotImplemented; }
        NComResult queryGetData(const NFormatEtc* format) override { return owner_->queryGetData(format); }
        NComResult getCanonicalFormatEtc(const NFormatEtc*, NFormatEtc*) override {
            return kNComNotImplemented;
        }
        NComResult setData(const NFormatEtc*, NStgMedium*, bool) override { return kNComNotImplemented; }
        NComResult enumFormatEtc(uint32_t direction, MEnumFormatEtc** formats) override {
            return owner_->enumFormatEtc(direction, formats);
        }
        NComResult dAdvise(const NFormatEtc*, uint32_t, MComUnknown*, uint32_t*) override {
            return kNComNotImplemented;
        }
        NComResult dUnadvise(uint32_t) override { return kNComNotImplemented; }
        NComResult enumDAdvise(MComUnknown**) override { return kNComNotImplemented; }

    private:
        QDFileContractPosix* owner_;
    };

    NRef<NArray> pathsLocked(const char* logWhenMissing);
    NComResult descriptorListLocked(NArray* paths, std::string* bytes);
    void dropFinishedStreamsLocked();
    void signalState();

    Face face_{this};
    std::atomic<int32_t> comCount_{0};
    NRecursiveLock lock_;
    NRef<NDictionary> dictionary_;
    std::map<int32_t, NRef<QDFileContractStreamPosix>> streams_;
    NRef<MQDClipboardFileContractDataSource> dataSource_;
    int32_t nextStreamID_ = 0;
    bool closed_ = false;
    NRef<NString> destination_;
    NConditionEvent* stateEvent_ = nullptr;
    const uint32_t cfFileContents_;
    const uint32_t cfFileGroupDescriptor_;
    const uint32_t cfSkip_;
    const uint32_t cfUUIDs_;
};

// One file of a receiving contract being read by a program (MStream).
//
// Reads ahead: once a read is answered the stream asks for the next blocks (of that read's length, at
// most 1 MiB each) so that they travel while the program handles the last. The number of blocks kept
// asked for or held ahead of the read position starts at one and doubles with every read, up to
// kMaxBlocksAhead, so a program that reads only a file's head fetches little, a copy of the whole file
// keeps the connection busy, and a stream never holds more than kMaxBlocksAhead blocks. Answers may
// come in any order; a block nobody asked for, or one asked for before a seek, is dropped.
class QDFileContractStreamPosix : public NObject {
    N_OBJECT(QDFileContractStreamPosix)
public:
    // The most blocks a stream keeps asked for or held ahead of its read position.
    static constexpr int32_t kMaxBlocksAhead = 8;

    QDFileContractStreamPosix(NString* path, int32_t fileID, int64_t size, int32_t streamID,
                              int32_t contractID, MQDClipboardFileContractDataSource* source);
    void* cast(const char* token) override;

    MStream* stream() { return &face_; }
    int32_t streamID() const { return streamID_; }

    void setDataSource(MQDClipboardFileContractDataSource* source);
    // A block from the other side: kept (at most the length asked for) when it answers a request still
    // out, else dropped; ignored once finished.
    void pushBlock(NData* data, int64_t offset);
    // No more data will come: blocks dropped, the data source let go, a waiting read woken.
    void finish();
    bool isFinished();

    // ---- MStream ----
    NComResult read(void* buffer, uint32_t count, uint32_t* read);
    NComResult seek(int64_t move, uint32_t origin, uint64_t* position);
    NComResult stat(NStatStg* stat);

protected:
    ~QDFileContractStreamPosix() override;

private:
    bool requestBlock(int64_t offset, int64_t length);

    class Face : public MStream {
    public:
        explicit Face(QDFileContractStreamPosix* owner) : owner_(owner) {}
        NComResult queryInterface(const NComGUID& iid, void** out) override;
        uint32_t addRef() override;
        uint32_t release() override;
        NComResult read(void* buffer, uint32_t count, uint32_t* read) override {
            return owner_->read(buffer, count, read);
        }
        NComResult write(const void*, uint32_t, uint32_t*) override { return kNComNotImplemented; }
        NComResult seek(int64_t move, uint32_t origin, uint64_t* position) override {
            return owner_->seek(move, origin, position);
        }
        NComResult setSize(uint64_t) override { return kNComNotImplemented; }
        NComResult copyTo(MStream*, uint64_t, uint64_t*, uint64_t*) override { return kNComNotImplemented; }
        NComResult commit(uint32_t) override { return kNComNotImplemented; }
        NComResult revert() override { return kNComNotImplemented; }
        NComResult lockRegion(uint64_t, uint64_t, uint32_t) override { return kNComNotImplemented; }
        NComResult unlockRegion(uint64_t, uint64_t, uint32_t) override { return kNComNotImplemented; }
        NComResult stat(NStatStg* stat, uint32_t) override { return owner_->stat(stat); }
        NComResult clone(MStream**) override { return kNComNotImplemented; }

    private:
        QDFileContractStreamPosix* owner_;
    };

    Face face_{this};
    std::atomic<int32_t> comCount_{0};
    NRecursiveLock lock_;
    NConditionEvent arrival_;
    NRef<NString> path_;
    const int32_t fileID_;
    const int64_t size_;
    const int32_t streamID_;
    const int32_t contractID_;
    NRef<MQDClipboardFileContractDataSource> dataSource_;
    // A block that came and is not read yet: bytes [begin, end) of its data are the file's from the
    // offset it is filed under.
    struct Held {
        NRef<NData> data;
        uint64_t begin = 0;
        uint64_t end = 0;
    };

    // Drops what is held and forgets what is asked for: answers still on their way are dropped when
    // they come.
    void dropAheadLocked();
    // Asks for blocks of the length from nextAsk_ on until the window is full or the file's end.
    void fillWindowLocked(int64_t length);

    bool finished_ = false;
    uint64_t position_ = 0;
    std::map<int64_t, int64_t> asked_;  // offset -> length of the requests whose answers have not come
    std::map<int64_t, Held> held_;      // by the offset of the first byte not read yet
    int64_t nextAsk_ = 0;               // where the next request ahead of the reads starts
    int32_t window_ = 1;                // how many blocks the stream keeps asked for or held ahead
};

constexpr double kQDFileContractRunnerWaitSeconds = 5.0;

class QDFileContractRunnerPosix : public QDFileContractRunner {
    N_OBJECT(QDFileContractRunnerPosix)
public:
    QDFileContractRunnerPosix() = default;
    void* cast(const char* token) override;

    // True once the thread has ended or was asked to stop.
    bool isStopped() override;
    // Starts "OleClipboardThread", which puts the contract on the clipboard, and waits (at most
    // kQDFileContractRunnerWaitSeconds) for its answer: 0 when the contract is on the clipboard,
    // NResultFail when the clipboard did not take it (or did not answer), NResultInvalidArguments for a
    // contract that is not a QDFileContractPosix (no thread starts).
    NResult run(QDFileContract* contract) override;

protected:
    // Stops the thread (the contract closes unless another program took the clipboard first) and
    // waits for it. The files that pastes made go with the last of the runner and the clipboard's
    // hold on the contract.
    ~QDFileContractRunnerPosix() override;

private:
    static void threadBody(QDFileContractRunnerPosix* runner);

    NRecursiveLock lock_;
    NConditionEvent signal_;  // the thread's start-up answer, and every reason for its loop to look again
    NRef<NThread> thread_;
    NRef<QDFileContractPosix> contract_;  // held only during `run`
    NRef<NOleClipboard> clipboard_;       // the placement; holds the files pastes made
    NResult result_ = NResultFail;
    bool started_ = false;
};
