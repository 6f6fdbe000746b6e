// The objects the Dispatcher (QDDispatcher.h) makes for one session and talks to, seen from the
// Dispatcher's side: the UI-side server connection, the connect-progress controller, the session's
// viewer and the multi-viewer launcher. The Dispatcher creates the first two and multi-viewer
// launchers through the class factory under these class names; whoever implements a class registers
// it there at start-up. A class nobody registered is simply not made (the Dispatcher logs it and goes
// on without the object), so the program starts and runs without them.
//
// GUI thread only; reference counted.
#pragma once

#include <cstdint>

#include "app/QDServerConnection.h"
#include "app/QDWindowsMenuEntry.h"
#include "dialogs/QDInitDialogKeys.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"

class NMutableArray;
class QDDispatcher;
class QDServerConnection;

class NSSLCertificate;

// Connection states the Dispatcher itself tells apart (the server connection defines the rest, among
// them kQDServerConnectionAuthFailed and kQDServerConnectionFailed).
constexpr int32_t kQDServerConnectionStateNone = 0;

// Result codes after which a session cannot simply be tried again: the connection token expired, the
// agent on the remote computer is too old.
constexpr int32_t kQDResultConnectionTokenExpired = -10014;
constexpr int32_t kQDResultAgentTooOld = -10117;

// The UI-side object of one session: QDServerConnection.h (its methods the Dispatcher calls are
// virtual, so tests may stand in for it).

// The connect-progress window's controller of one session. The base routes the window's answers
// (action records, QDInitDialogKeys.h) to its Dispatcher; a subclass shows the pages. The page
// operations do nothing here, so a controller without a window (tests) only overrides what it records.
class QDInitDialogController : public NObject, public QDInitDialogAnswerTarget {
    N_OBJECT(QDInitDialogController)
public:
    void* cast(const char* token) override;

    virtual void initWithSettings(RFBServerSettings* settings) = 0;
    // The Dispatcher that gets the answers (not retained: it owns the record that owns this
    // controller). Without one, the class factory's shared Dispatcher.
    void setOwner(QDDispatcher* owner) { owner_ = owner; }

    // ---- window and pages ----
    virtual void show() = 0;
    virtual void showConnecting() = 0;
    virtual void showReconnecting() = 0;
    virtual void hide() {}
    // Closes the window without reporting the close as the user's answer.
    virtual void close() {}
    virtual void showAuthenticating() {}
    virtual void showProgressText(NString* text) {}
    virtual void setProgress(int32_t percent) {}
    virtual void showError(NString* message, bool canReconnect) {}
    virtual void showAuthenticationFailed(int32_t code, NString* detail) {}
    virtual void showSecurity(NArray* types) {}
    virtual void showSSHPassphrase() {}
    virtual void showSSHPassword() {}
    // An Intel AMT password request shows no page.
    void showAMTPassword() {}
    virtual void showSessionSelect(NString* userOnConsole, NString* userLoggingIn, bool wouldAsk,
                                   bool wouldLogin) {}
    virtual void showSessionSelectError() {}
    virtual void showRDPAuth(NString* user, NString* password, NString* domain, bool needStoreAuth) {}
    virtual void showRDPGatewayAuth(NString* user, NString* password, NString* domain, bool needStoreAuth) {}
    virtual void showRDPCertificate(NString* host, NSSLCertificate* certificate) {}
    // The same question for a VNC server's certificate; its "Accept" is the same answer.
    virtual void showCertificate(NString* host, NSSLCertificate* certificate) {}
    virtual void showQDPAuth(NArray* types) {}
    // Shows the own-protocol session page with the display list of the sessions.
    void showQDPSessionSelect(NArray* sessions) {
        showQDPSessionEntries(qdpSessionDisplayList(sessions).get());
    }
    virtual void showQDPSessionEntries(NArray* entries) {}

    // ---- answers (QDInitDialogAnswerTarget): each goes to the owner's matching operation ----
    void handleDialogAction(NDictionary* record) override;
    void cancel() override;
    void closeAction() override;

    // The own protocol's session dictionaries as display entries ("name", "sessionID", "isConsole",
    // "isNew", "isRoot"); elements that are not dictionaries or carry no "sessionID" text are left out.
    static NRef<NMutableArray> qdpSessionDisplayList(NArray* sessions);

protected:
    NRef<QDDispatcher> owner();

private:
    QDDispatcher* owner_ = nullptr;
};

// The viewer of one session (set on a record as the session starts to connect, and initialized once
// the session's initial phase has ended). It is the session's entry in the main window's Window menu.
class QDSessionViewer : public NObject, public QDWindowsMenuEntry {
    N_OBJECT(QDSessionViewer)
public:
    void* cast(const char* token) override;

    void bringToFront() override = 0;
    // The title the Window menu lists (a viewer without one is not listed).
    QString windowsMenuTitle() override { return QString(); }
    virtual void setFocused(bool focused) = 0;
    // A PNG image of the remote screen fitting in the size, or null.
    virtual NRef<NData> captureScreenshot(int32_t maxWidth, int32_t maxHeight) = 0;
    // Closes the viewer; its close ends in `QDDispatcher::dropConnection` of its record.
    virtual void closeViewer(bool ask) = 0;
    virtual void cleanup() = 0;
    // Called once, right after creation, with the session it shows.
    virtual void initWithConnection(QDServerConnection* serverConnection) {}
    // While the session connects and goes through its handshake: builds what needs nothing of the
    // handshake's outcome (a window for each view the session's renderer holder makes, its render
    // view and toolbar), shown by nothing until `initializeViewer`. `observe`: the session only
    // watches. Optional; once at most, before `initializeViewer`.
    virtual void prepareViewer(bool observe) {}
    // Builds the window (or finishes the one `prepareViewer` built) and shows it once the session
    // has its frame buffer; `observe`: the session only watches.
    virtual void initializeViewer(bool observe) {}
    // Gives the global input lock back (the program lost the focus).
    virtual void releaseInputLock() {}
};

// What opens and keeps one multi-viewer window over several computers for the Dispatcher. The
// Dispatcher makes it from the class factory ("QDMultiViewerLauncher"), starts it, keeps it while the
// window is open and lets it go when it reports the window closed
// (`QDDispatcher::removeMultiViewerController`).
class QDMultiViewerLauncher : public NObject {
    N_OBJECT(QDMultiViewerLauncher)
public:
    void* cast(const char* token) override;

    // Starts the multi-viewer over the computers (it keeps the own-protocol and VNC ones); false when
    // it could not start.
    virtual bool startWithServers(NArray* servers, QDDispatcher* owner) = 0;
};
