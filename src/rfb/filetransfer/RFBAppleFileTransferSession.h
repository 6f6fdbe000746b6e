// One Apple file transfer: one top-level item (a file, a folder tree or a symbolic link) copied in
// one direction over the FileCopy messages of an RFB connection.
//
// - As transmitter it sends a local item into a folder of the server on its own thread
//   "AFTSession_TX": it counts the tree, sends StartFileReceive, SessionInfo, the items with their
//   data in 64 KiB chunks and SessionEnd, then waits for the server's EndStatus. File data waits
//   until the manager lets the session send (setSendReady), so one transmitter sends at a time.
// - As receiver it asks the server for one item (StartFileSend) and rebuilds it from the server's
//   messages inside a container folder "<name>.qddownload" beside its destination, moving it into
//   place under a unique name at SessionEnd. Everything received is made relative to folders held open
//   by descriptor, exclusively and without following links; names holding "/", "\", "..", a zero
//   byte or nothing, and link targets that would lead out of the destination folder, fail the session.
//   Stopping removes the container with everything received so far.
//
// Sessions are created and numbered by RFBAppleFileTransferManager, which delivers the incoming
// messages (on the connection's reader thread) and receives the session's reports by session ID.
// Threads: the session's lock guards its state; reports to the manager are made with it held, so a
// detached session never reaches its manager again. Log tag "AFTSession".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NData;
class NDictionary;
class NFileHandle;
class NString;
class NThread;
class NZLibHelper;
class RFBFolderHandle;
class RFBNetworkDest;
struct RFBFileCopyItem;
struct RFBFileCopySessionInfo;

// The end codes a session reports.
enum : uint16_t {
    kRFBFileTransferErrorNone = 0,
    kRFBFileTransferErrorFailed = 5,
    kRFBFileTransferErrorAccessDenied = 1000,
};

// What a session reports to the manager that owns it, by session ID (RFBAppleFileTransferManager).
class MRFBAppleFileTransferSessionOwner : public virtual MObject {
    N_INTERFACE(MRFBAppleFileTransferSessionOwner)
public:
    virtual void transmitterStarted(int32_t sessionID) = 0;
    virtual void transmissionSizeKnown(int32_t sessionID) = 0;
    virtual void progressChanged(int32_t sessionID) = 0;
    // The session failed or was stopped; the manager lets it go.
    virtual void sessionFailed(int32_t sessionID) = 0;
    virtual void sessionFinished(int32_t sessionID) = 0;
};

class RFBAppleFileTransferSession : public NObject {
    N_OBJECT(RFBAppleFileTransferSession)
public:
    // The writer is retained; the manager is not (it detaches its sessions before it goes).
    RFBAppleFileTransferSession(int32_t sessionID, MRFBAppleFileTransferSessionOwner* manager,
                                RFBNetworkDest* writer);
    void* cast(const char* token) override;

    NResult startAsTransmitter(NString* localPath, NString* serverFolder);
    NResult startAsReceiver(NString* localFolder, NString* serverPath);
    // Runs the handler of one incoming message; a failure stops the session.
    NResult handleCommand(uint16_t command, const uint8_t* payload, uint64_t length);
    // Tells the server (Cancel) and the manager, ends the thread or removes the partial result.
    void stop();
    void detachFromManager();
    void setSendReady();
    // Waits until the transmitter's thread has ended (at once for a receiver).
    void waitForThread();
    bool isThreadRunning();

    int32_t sessionID() const { return sessionID_; }
    bool isTransmitter();
    uint64_t transmissionSize();
    uint64_t bytesDone();
    uint16_t errorCode();
    NRef<NString> finalName();
    NRef<NString> revealPath();

    // The path itself when nothing is there, else "base N.ext" (or "base N") with the first N from 1
    // that is free in the same folder.
    static NRef<NString> uniquePath(NString* path);
    // Whether a received item name may be used: not empty, no "/", "\", ".." or zero byte.
    static bool isAcceptableName(const std::string& name);
    // Whether a link target made in a folder `depth` levels below the destination folder stays in it:
    // relative, with its ".." components only at the start and no more of them than `depth`.
    static bool isAcceptableLinkTarget(const std::string& target, uint32_t depth);

    // ---- senders (version 1, the command, the session ID) ----
    NResult sendStartFileSend(NString* serverPath);
    NResult sendStartFileReceive(NString* serverFolder);
    NResult sendCancel();
    NResult sendSessionInfo(const RFBFileCopySessionInfo& info);
    NResult sendNewItem(const RFBFileCopyItem& item);
    NResult sendFileData(const uint8_t* bytes, uint32_t count);
    NResult sendCompressedFileData();
    NResult sendSessionEnd();
    NResult sendEndStatus(uint16_t code, NString* name);

protected:
    ~RFBAppleFileTransferSession() override;

private:
    struct Counts;
    // A folder being received into: held open, with the attributes it gets once it is complete.
    struct OpenFolder {
        NRef<RFBFolderHandle> handle;
        NRef<NString> path;
        NRef<NDictionary> attributes;
    };

    NResult send(uint16_t command, const void* payload, uint32_t length);
    NResult sendPathRequest(uint16_t command, uint32_t first, NString* path);
    void fail(NResult status);
    static uint16_t errorCodeFor(NResult status);

    // transmitter (RFBAppleFileTransferSender.cpp)
    static void transmitterMain(RFBAppleFileTransferSession* session, NRef<RFBAppleFileTransferSession> keep);
    void transmit();
    bool txCancelled();
    void countItems(NString* path, Counts* counts);
    NResult sendItem(NString* path, uint32_t level);
    NResult sendFileContents(NString* path, uint64_t size);
    NResult waitForSendReady();
    void itemAttributes(NString* path, NDictionary* attributes, RFBFileCopyItem* item);
    NResult handleEndStatus(const uint8_t* payload, uint64_t length);

    // receiver (RFBAppleFileTransferReceiver.cpp)
    NResult receiverCommand(uint16_t command, const uint8_t* payload, uint64_t length);
    NResult receiveSessionInfo(const uint8_t* payload, uint64_t length);
    NResult receiveNewItem(const uint8_t* payload, uint64_t length);
    NResult createReceivedItem(const RFBFileCopyItem& item, NDictionary* attributes);
    NResult receiveFileData(const uint8_t* payload, uint64_t length);
    NResult receiveCompressedData(const uint8_t* payload, uint64_t length);
    NResult writeReceived(const uint8_t* bytes, uint64_t count);
    NResult receiveSessionEnd();
    NResult moveResultIntoPlace(NRef<NString>* result);
    void closeOpenFile();
    void leaveFolder();
    void removeContainer();

    NRecursiveLock lock_;
    const int32_t sessionID_;
    MRFBAppleFileTransferSessionOwner* manager_;  // not retained
    NRef<RFBNetworkDest> writer_;
    bool isTransmitter_ = false;
    NRef<NString> localPath_;   // transmitter: what is sent; receiver: the destination folder
    NRef<NString> serverPath_;  // transmitter: the server folder; receiver: what is fetched
    NRef<NThread> thread_;
    NConditionEvent readyEvent_;  // signalled by setSendReady and by stop
    bool threadRunning_ = false;
    NConditionEvent threadDone_;
    bool sendReady_ = false;
    std::atomic<bool> txCancelled_{false};
    uint64_t transmissionSize_ = 0;
    uint64_t bytesDone_ = 0;
    uint16_t errorCode_ = kRFBFileTransferErrorNone;
    NRef<NString> finalName_;
    NRef<NString> revealPath_;
    bool stopped_ = false;

    // receiver state
    bool cancelled_ = false;
    NRef<NString> containerPath_;
    std::vector<OpenFolder> folders_;  // the container, then each folder entered
    std::string topItemName_;          // the first item made in the container
    NRef<NFileHandle> openFile_;
    NRef<NString> openFilePath_;
    NRef<NDictionary> openFileAttributes_;
    NRef<NZLibHelper> zlib_;
    std::vector<uint8_t> inflated_;
};
