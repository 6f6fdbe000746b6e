// The process-wide record of the Apple file transfers of every VNC connection. Each connection's
// file-transfer manager (rfb/filetransfer/RFBAppleFileTransferManager.h) numbers its sessions and
// reports every change of a session as "QDFTSessionStateNofication" (object: the manager's ID, a
// counter that no other manager shares while the program runs). The supervisor keeps one record per
// session, identified by the pair ("managerID", "sessionID"): a mutable copy of the first report with
// "managerID" added, into which later reports merge their keys. A report never moves a record back to
// an earlier state. The user stops a session ("QDFTSupervisorWantsToStopSession", answered by the
// owning manager), reveals its item in the desktop's file manager, or clears the finished records.
//
// `shared` answers the class factory's singleton "QDFileTransferSupervisor"; the File Transfers window
// (filemanager/qt/QDQtFileTransferSupervisor.h) registers under that name and adds the window and the
// observation of the reports. GUI thread only: reports reach it through the main run loop and the stop
// request is posted synchronously. Log tag "FTSupervisor".
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NDictionary;
class NMutableArray;
class NMutableDictionary;
class NString;

class QDFileTransferSupervisor : public NObject {
    N_OBJECT(QDFileTransferSupervisor)
public:
    // The singleton, retained; null when no implementation is registered.
    static NRef<QDFileTransferSupervisor> shared();

    QDFileTransferSupervisor();
    void* cast(const char* token) override;

    // Starts observing the reports (the base does nothing).
    virtual void start();
    // Shows the item of the record at `index` in the desktop's file manager.
    virtual void revealPathAtIndex(int index) = 0;
    // Asks the owning manager to stop the session of the record at `index`; the record changes when
    // the session's own state-3 report arrives.
    virtual void stopSessionAtIndex(int index);
    // Removes the records of failed, cancelled and finished sessions (states 3 and 4).
    virtual void clearFinished();
    virtual void showWindow() = 0;
    // `revealPathAtIndex`, answering whether the desktop took the request (the base cannot tell: false).
    virtual bool revealAndReport(int index);

    // Merges one report into the records; true when it started a new record. A report without a
    // numeric "sessionID" and "state" is logged and dropped.
    bool sessionStateChanged(NDictionary* userInfo, int64_t managerID);
    int sessionCount();
    // The records, in order of arrival (the array itself, retained).
    NRef<NMutableArray> sessionsArray();
    // The record's "revealPath"; null (logged) for an index outside the records.
    NRef<NString> pathAtIndex(int index);
    // The index of the record of a session now, or -1: callers that hold a session's key across a
    // change of the records (a cleared record moves every later one) find its row again by it.
    int indexOfSession(int64_t managerID, int64_t sessionID);

protected:
    ~QDFileTransferSupervisor() override;
    bool isValidIndex(int index);
    NMutableDictionary* recordAtIndex(int index);

private:
    NRef<NMutableArray> sessions_;
};

// The names of the state report's keys and states; the values are those the managers send.
#define kQDFTKeySessionID NSTR("sessionID")
#define kQDFTKeyManagerID NSTR("managerID")
#define kQDFTKeyState NSTR("state")
#define kQDFTKeyRevealPath NSTR("revealPath")
#define kQDFTKeyName NSTR("name")
#define kQDFTKeyServerName NSTR("serverName")
#define kQDFTKeyIsTransmitter NSTR("isTransmitter")
#define kQDFTKeyTransmissionSize NSTR("transmissionSize")
#define kQDFTKeyBytesSent NSTR("bytesSent")
#define kQDFTKeyErrorCode NSTR("errorCode")
