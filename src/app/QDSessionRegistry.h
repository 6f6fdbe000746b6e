// The Dispatcher's register of what is open: the session records (`QDConnection`) in the order they
// were made, the one that has the input focus, and the running multi-viewers (their launchers); with the
// look-ups over them. It keeps the lists and answers questions about them; opening, establishing and
// dropping sessions stay with the Dispatcher (QDDispatcher.h), which calls `add` and `remove`.
//
// Every look-up answers the first match from the oldest record.
//
// GUI thread only, like its owner; no locks. Owned by the Dispatcher and lives as long as it.
#pragma once

#include <cstdint>

#include "app/QDConnection.h"
#include "foundation/containers/NArray.h"

class QDDispatcherServerList;

class QDSessionRegistry {
public:
    QDSessionRegistry();

    // ---- session records ----
    void add(QDConnection* record);
    // Takes every occurrence of the record out of the list; the active record stops being active
    // (without being told: the caller deactivated its session).
    void remove(QDConnection* record);
    uint64_t count() const { return records_->count(); }
    QDConnection* at(uint64_t index) const {
        return ncast<QDConnection>(records_->objectAtIndexNoRetain(index));
    }
    // A copy of the list.
    NRef<NArray> records() const;

    NRef<QDConnection> forServerConnection(QDServerConnection* serverConnection) const;
    NRef<QDConnection> forRemoteConnection(NObject* remoteConnection) const;
    NRef<QDConnection> forInitDialogController(QDInitDialogController* controller) const;

    // The state of the first session of the computer with the uid (a session of one of a cloud
    // computer's connections counts for the cloud computer, which `list` tells when given): the
    // server connection's state, else 1 while its connect-progress dialog exists; 0 for none.
    int32_t stateForServerUid(NString* serverUid, QDDispatcherServerList* list) const;

    // ---- the active record (not retained: `remove` clears it) ----
    // The former active record is deactivated, the new one activated.
    void setActive(QDConnection* record);
    QDConnection* active() const { return active_; }
    NRef<QDSessionViewer> activeViewer() const;

    // ---- multi-viewers (their launchers) ----
    void addMultiViewer(QDMultiViewerLauncher* launcher);
    // False when the launcher is not in the list.
    bool removeMultiViewer(QDMultiViewerLauncher* launcher);
    void removeAllMultiViewers();
    NRef<NArray> multiViewers() const;

private:
    NRef<NMutableArray> records_;
    QDConnection* active_ = nullptr;
    NRef<NMutableArray> multiViewers_;
};
