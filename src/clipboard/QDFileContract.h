// File contracts: the objects that stand for one set of copied files while they travel between two
// computers over the QDP clipboard channel. Each carries the file-contract dictionary (see
// QDFileContractWalk.h) and a contract id that both sides use in their messages.
//
// - `QDFileSendContract` lives on the side that holds the files and answers the other side's block
//   requests by reading them from the local disk.
// - The receiving contract is made through the class factory under "QDFileContract" (on this OS
//   `QDFileContractPosix`, QDFileContractPosix.h); it fetches the files block by block through its
//   data source (the clipboard channel) and puts them on the local clipboard.
// - A runner (`QDFileContractRunner`, made under "QDFileContractRunner") drives one receiving contract
//   on a thread of its own.
//
// The clipboard channel creates and owns every contract and runner.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"

class QDFileContractRunner;

// What a receiving contract needs of the clipboard channel.
class MQDClipboardFileContractDataSource : public virtual MObject {
    N_INTERFACE(MQDClipboardFileContractDataSource)
public:
    // Asks the other side for `length` bytes of the file at `offset`; the answer reaches the
    // contract's `deliverBlock` with the stream id.
    virtual NResult sendFileContractBlockRequest(int32_t contractId, int32_t streamId, int32_t fileId,
                                                 int64_t offset, int64_t length) = 0;
    // The contract is done: the channel forgets it and tells the other side.
    virtual NResult sendFileContractClose(int32_t contractId) = 0;
    // Keeps the runner of a contract (0).
    virtual NResult addRunner(QDFileContractRunner* runner) = 0;
    NResult addContractRunner(QDFileContractRunner* runner) { return addRunner(runner); }

protected:
    ~MQDClipboardFileContractDataSource() override = default;
};

class QDFileContract : public NObject {
    N_OBJECT(QDFileContract)
public:
    // A receiving contract of the class registered under "QDFileContract"; null without one.
    static NRef<QDFileContract> create();

    void* cast(const char* token) override;

    void setContractID(int32_t contractId);
    int32_t contractID() const { return contractId_.load(); }

    virtual void contractIDWillChange(int32_t contractId) = 0;
    // The "\n"-joined UUIDs of the clipboard content the contract belongs to.
    virtual void setUUIDs(NString* uuids);
    virtual NRef<NString> uuids();
    virtual void setFileContract(NDictionary* dictionary) = 0;
    virtual NRef<NDictionary> fileContract() { return nullptr; }
    // A block from the other side for the stream; `finish` set when the other side failed it.
    virtual NResult deliverBlock(bool finish, int32_t streamId, int64_t offset, NData* data) = 0;
    virtual NResult close() = 0;
    virtual void setDataSource(MQDClipboardFileContractDataSource* source) = 0;
    virtual NRef<MQDClipboardFileContractDataSource> dataSource() = 0;
    // Bytes of the file `fileId` (an index into "paths"); empty data at the end of the file, null
    // when nothing can be read.
    virtual NRef<NData> readBlock(int32_t fileId, int64_t offset, int64_t length) = 0;

    // The names the clipboard channel uses for the same operations.
    void setUUIDsString(NString* uuids) { setUUIDs(uuids); }
    void setContractDictionary(NDictionary* dictionary) { setFileContract(dictionary); }
    NResult blockReceived(int32_t status, int32_t streamId, int64_t offset, NData* data) {
        return deliverBlock(status != 0, streamId, offset, data);
    }

protected:
    QDFileContract() = default;
    ~QDFileContract() override;

    NRecursiveLock baseLock_;

private:
    std::atomic<int32_t> contractId_{-1};
    NRef<NString> uuids_;
};

// What the indexer made of the files the user copied: the dictionary (and its property-list bytes as
// they were announced), the local path of every entry (in the order of "paths") and the canonical form
// of the root. A send contract serves only such an index; a dictionary alone (one that came from the
// other computer, for one) names no local file. Immutable once made; any thread.
class QDFileContractIndex : public NObject {
    N_OBJECT(QDFileContractIndex)
public:
    QDFileContractIndex(NDictionary* dictionary, NData* data, NArray* localPaths, NString* canonicalRoot);
    void* cast(const char* token) override;

    NDictionary* dictionary() const { return dictionary_.get(); }
    NData* data() const { return data_.get(); }
    // The local path of the entry, or null for an index outside the list.
    NRef<NString> localPathOfEntry(int32_t fileId);
    // The root with every link resolved; null when it could not be resolved (then nothing is served).
    NString* canonicalRoot() const { return canonicalRoot_.get(); }

private:
    NRef<NDictionary> dictionary_;
    NRef<NData> data_;
    NRef<NArray> localPaths_;
    NRef<NString> canonicalRoot_;
};

// Serves the files of an index made on this computer. Used under the clipboard channel's lock;
// it has none of its own.
class QDFileSendContract : public QDFileContract {
    N_OBJECT(QDFileSendContract)
public:
    // The most one block answer reads, whatever the other side asks for: the block size of this
    // system's receivers.
    static constexpr int64_t kMaxBlockLength = 1048576;

    static NRef<QDFileSendContract> create();
    QDFileSendContract();
    void* cast(const char* token) override;

    void contractIDWillChange(int32_t) override {}
    // Drops every open file and takes the dictionary's "paths"; without an index nothing is served.
    void setFileContract(NDictionary* dictionary) override;
    // The index to serve: its dictionary becomes the contract's.
    void setFileIndex(QDFileContractIndex* index);
    NResult deliverBlock(bool, int32_t, int64_t, NData*) override { return NResultNotImplemented; }
    // Drops every open file (0); the dictionary stays.
    NResult close() override;
    void setDataSource(MQDClipboardFileContractDataSource*) override {}
    NRef<MQDClipboardFileContractDataSource> dataSource() override { return nullptr; }
    // Up to `length` bytes (at most kMaxBlockLength) of the file entry `fileId` at `offset`: empty data
    // at or past the end (the file is closed then), null for a negative offset or length, an index
    // outside "paths", an entry that is no file, a file that is no longer a regular file below the
    // root, or a failed read.
    NRef<NData> readBlock(int32_t fileId, int64_t offset, int64_t length) override;
    // For tests: how many files are open.
    size_t openFileCount() const { return openFiles_.size(); }

protected:
    ~QDFileSendContract() override;

private:
    NRef<NString> localPathOfEntry(int32_t fileId);
    NRef<NFileHandle> handleForFile(int32_t fileId);

    std::map<int32_t, NRef<NFileHandle>> openFiles_;
    NRef<NArray> paths_;
    NRef<NDictionary> dictionary_;
    NRef<QDFileContractIndex> index_;
};

// Places one receiving contract on the local clipboard.
class QDFileContractRunner : public NObject {
    N_OBJECT(QDFileContractRunner)
public:
    // A runner of the class registered under "QDFileContractRunner"; null without one.
    static NRef<QDFileContractRunner> create();

    void* cast(const char* token) override;

    // Whether the runner's thread has ended or was asked to stop.
    virtual bool isStopped() = 0;
    // Places the contract: 0 once it is on the local clipboard, NResultInvalidArguments for a contract
    // it cannot run, or another failure.
    virtual NResult run(QDFileContract* contract) = 0;

    void requestStop() { flags_.fetch_or(kFlagStopRequested); }
    bool stopRequested() const { return (flags_.load() & kFlagStopRequested) != 0; }
    bool isCancelled() { return isStopped(); }

protected:
    QDFileContractRunner() = default;
    ~QDFileContractRunner() override = default;

private:
    static constexpr uint32_t kFlagStopRequested = 1;
    std::atomic<uint32_t> flags_{0};
};
