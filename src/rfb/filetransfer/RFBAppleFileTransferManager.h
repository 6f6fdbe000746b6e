// The Apple file transfers of one VNC connection to an Apple server: the manager numbers its
// sessions (RFBAppleFileTransferSession), routes the server's FileCopy messages to them by session ID,
// lets the oldest transmitter send its file data when the connection's output has drained, and
// publishes every session's state as "QDFTSessionStateNofication" (posted to the GUI thread; object:
// the manager ID as a number). It stops a session when the File Transfers window posts
// "QDFTSupervisorWantsToStopSession" with its manager and session IDs.
//
// Threads: requests and incoming messages come from the connection (under its lock), reports from the
// sessions' threads. The manager's lock guards the list and is never held while a session is called,
// so a session may report while holding its own lock. Log tag "AFTManager".
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "rfb/filetransfer/RFBAppleFileTransferSession.h"

class NArray;
class NData;
class NMutableDictionary;
class NNotification;
class RFBNetworkDest;

#define kQDFTSessionStateNotification NSTR("QDFTSessionStateNofication")
#define kQDFTSupervisorWantsToStopSession NSTR("QDFTSupervisorWantsToStopSession")

// The states of "QDFTSessionStateNofication".
enum : int32_t {
    kQDFTSessionStateCreated = 0,
    kQDFTSessionStateTransmitterStarted = 1,
    kQDFTSessionStateProgress = 2,
    kQDFTSessionStateFailed = 3,
    kQDFTSessionStateFinished = 4,
};

class RFBAppleFileTransferManager : public NObject, public MRFBAppleFileTransferSessionOwner {
    N_OBJECT(RFBAppleFileTransferManager)
public:
    // The connection's writer (retained) and the computer's name shown with every session.
    RFBAppleFileTransferManager(RFBNetworkDest* writer, NString* serverName);
    void* cast(const char* token) override;

    // One transmitter per non-empty path of the array, each sending into the server folder.
    void sendFiles(NArray* localPaths, NString* serverFolder);
    // One receiver per server path, each fetching into the local folder.
    void retrieveFiles(NArray* serverPaths, NString* localFolder);
    // An incoming FileCopy message; one for an unknown session is logged and dropped.
    void dispatchCommand(uint32_t sessionID, uint16_t command, NData* payload);
    // Lets the oldest session send its file data.
    void setFirstSessionReady();
    // Posts state 3 for every session, detaches and stops it (each sends Cancel).
    void cancelAllOperations();
    uint64_t sessionCount();
    uint64_t managerID() const { return managerID_; }
    // Waits until every transmitter thread this manager started has ended.
    void waitForTransmitters();

    // ---- reports from the sessions, by session ID (nothing for an unknown ID) ----
    void transmitterStarted(int32_t sessionID) override;
    void transmissionSizeKnown(int32_t sessionID) override;
    void progressChanged(int32_t sessionID) override;
    void sessionFailed(int32_t sessionID) override;
    void sessionFinished(int32_t sessionID) override;

protected:
    ~RFBAppleFileTransferManager() override;

private:
    void supervisorWantsToStopSession(NRef<NNotification> notification);
    NRef<RFBAppleFileTransferSession> createSession();
    NRef<RFBAppleFileTransferSession> sessionWithID(int32_t sessionID);
    void removeSession(int32_t sessionID);
    NRef<NMutableDictionary> stateInfo(int32_t sessionID, int32_t state);
    void post(NMutableDictionary* info);
    void postCreated(int32_t sessionID, NString* revealPath, bool transmitter);

    NRecursiveLock lock_;
    std::vector<NRef<RFBAppleFileTransferSession>> sessions_;
    std::vector<NRef<RFBAppleFileTransferSession>> transmitters_;  // until their threads have ended
    NRef<RFBNetworkDest> writer_;
    NRef<NString> serverName_;
    const uint64_t managerID_;
    int32_t nextSessionID_ = 0;
};
