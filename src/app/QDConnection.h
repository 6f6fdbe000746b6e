// One open session as the Dispatcher (QDDispatcher.h) keeps it: the UI-side server connection, the
// connect-progress controller, the viewer being prepared while the session connects and the viewer
// once the session shows one, and the session flags
// (`QDConnectionFlag...` in QDDispatcher.h). Releasing the last reference drops the server connection
// and cleans the viewer up.
//
// GUI thread only; reference counted, held by the Dispatcher's session registry
// (QDSessionRegistry.h) while the session is open. Log tag "Connection".
#pragma once

#include <cstdint>

#include "app/QDSessionObjects.h"
#include "foundation/core/NObject.h"

class QDConnection : public NObject {
    N_OBJECT(QDConnection)
public:
    QDConnection(QDServerConnection* serverConnection, QDInitDialogController* controller, uint32_t flags);
    void* cast(const char* token) override;

    NRef<QDServerConnection> serverConnection() const { return serverConnection_; }
    NRef<QDInitDialogController> initDialogController() const { return initDialogController_; }
    NRef<QDSessionViewer> viewer() const { return viewer_; }
    uint32_t flags() const { return flags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }

    // The session's settings as they were last written to the server list (at first: the settings
    // the connection was opened with): what the session changed since is what its next save writes.
    NRef<RFBServerSettings> savedSessionSettings() const { return savedSessionSettings_; }
    void setSavedSessionSettings(RFBServerSettings* settings);

    void setViewer(QDSessionViewer* viewer);
    // The viewer built while the session connects (QDSessionViewer::prepareViewer): the record's
    // viewer only once the session is initialized (`promotePreparedViewer`); a session that fails
    // before has it cleaned up (`dropPreparedViewer`), as has a record that goes.
    NRef<QDSessionViewer> preparedViewer() const { return preparedViewer_; }
    void setPreparedViewer(QDSessionViewer* viewer);
    NRef<QDSessionViewer> promotePreparedViewer();
    void dropPreparedViewer();
    void setInitDialogController(QDInitDialogController* controller);
    // Hand the input focus to the session (or take it away); nothing without a viewer.
    void activate();
    void deactivate();

private:
    ~QDConnection() override;

    NRef<QDServerConnection> serverConnection_;
    NRef<QDInitDialogController> initDialogController_;
    NRef<QDSessionViewer> viewer_;
    NRef<QDSessionViewer> preparedViewer_;
    NRef<RFBServerSettings> savedSessionSettings_;
    uint32_t flags_;
};
