// The receiving file contract of this OS and its runner. This OS's clipboard holds no virtual files
// that a pasting program could read on demand, so the runner fetches every file of the contract at
// once into a new folder of its own ("clipboard-files-XXXXXX" inside the destination folder, the
// temporary folder by default) and then puts the fetched items on the system clipboard as file URLs,
// which a file manager pastes by copying them.
//
// Every name and size in the dictionary comes from the other computer and is treated as hostile:
// - an entry path is taken as names below the contract's folder: an empty path, an empty name, ".",
//   "..", a name holding a zero unit or a backslash, and a drive ("C:") as the first name are
//   refused, and the entry is skipped;
// - items are made one name at a time below the contract's folder, never through a symbolic link and
//   never over an existing item (files are created exclusively); symbolic-link entries are skipped;
// - a file receives exactly its announced size: a block longer than asked for, at another offset,
//   or ending early fails the contract;
// - received permissions keep only their read and write bits;
// - a failed or closed contract removes every item it made.
//
// Threads: `fetch` runs on the runner's thread; `deliverBlock`, `close` and the set-up on the
// clipboard channel's. The contract's lock guards its fields and is never held while the data source
// is called.
#pragma once

#include <string>
#include <vector>

#include "clipboard/QDFileContract.h"
#include "foundation/core/NCondition.h"
#include "foundation/thread/NThread.h"

class QDFileContractPosix : public QDFileContract {
    N_OBJECT(QDFileContractPosix)
public:
    // The most one block request asks for.
    static constexpr int64_t kBlockLength = 1048576;

    QDFileContractPosix();
    void* cast(const char* token) override;

    // The folder inside which the contract makes its own (the temporary folder when null).
    void setDestinationFolder(NString* folder);
    // The contract's own folder, once `fetch` made it; null before.
    NRef<NString> folder();
    // The items of the contract's first level, as local paths, once `fetch` succeeded.
    NRef<NArray> receivedItems();

    // Fetches every entry into the contract's folder, then tells the data source the contract is
    // done. 0, or the failure (NResultCancelled when closed meanwhile); on failure nothing made stays.
    NResult fetch();

    void contractIDWillChange(int32_t) override {}
    void setFileContract(NDictionary* dictionary) override;
    NRef<NDictionary> fileContract() override;
    NResult deliverBlock(bool finish, int32_t streamId, int64_t offset, NData* data) override;
    // Ends a fetch in progress (its items are removed); 0.
    NResult close() override;
    void setDataSource(MQDClipboardFileContractDataSource* source) override;
    NRef<MQDClipboardFileContractDataSource> dataSource() override;
    NRef<NData> readBlock(int32_t, int64_t, int64_t) override { return nullptr; }

protected:
    ~QDFileContractPosix() override;

private:
    struct Made {
        std::string relativePath;
        bool folder;
    };
    NResult makeOwnFolder(std::string* path);
    NResult fetchEntries(int root, NArray* paths);
    NResult fetchEntry(int root, int32_t index, NDictionary* entry);
    // Opens (making what is missing) the folders of names[0..count), below root: a descriptor or -1.
    int openFolders(int root, const std::vector<std::string>& names, size_t count, NResult* result);
    NResult fetchFile(int32_t index, int descriptor, int64_t size);
    NResult requestBlock(int32_t index, int32_t stream, int64_t offset, int64_t length, NRef<NData>* block);
    void noteReceivedItems();
    void removeMade(int root);
    bool isClosed();

    NRecursiveLock lock_;
    NConditionEvent changed_;
    NRef<NDictionary> dictionary_;
    NRef<MQDClipboardFileContractDataSource> dataSource_;
    NRef<NString> destination_;
    NRef<NString> folder_;
    NRef<NMutableArray> received_;
    std::vector<Made> made_;
    bool closed_ = false;
    // The one block request waiting for its answer.
    int32_t nextStreamId_ = 1;
    int32_t waitingStream_ = -1;
    int64_t waitingOffset_ = 0;
    bool answered_ = false;
    bool failed_ = false;
    NRef<NData> block_;
};

class QDFileContractRunnerPosix : public QDFileContractRunner {
    N_OBJECT(QDFileContractRunnerPosix)
public:
    QDFileContractRunnerPosix() = default;
    void* cast(const char* token) override;

    // True once the thread has ended (or was never started).
    bool isStopped() override;
    // Starts the thread "FileContractThread" that fetches the contract and puts its items on the
    // system clipboard: 0; NResultInvalidArguments for a contract that is not a QDFileContractPosix
    // (no thread starts); NResultFail when a thread cannot be made or one ran already.
    NResult run(QDFileContract* contract) override;
    // The outcome of the fetch once the thread has ended (NResultNotReady before).
    NResult result();

protected:
    // Closes the contract and waits for the thread.
    ~QDFileContractRunnerPosix() override;

private:
    static void threadBody(QDFileContractRunnerPosix* runner);

    NRecursiveLock lock_;
    NRef<NThread> thread_;
    NRef<QDFileContractPosix> contract_;
    NResult result_ = NResultNotReady;
};
