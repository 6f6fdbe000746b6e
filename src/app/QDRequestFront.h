// The Dispatcher's front for connection requests from outside the program: command lines of this start
// and of later starts (queued until `processDelayedArguments`, called once the program may work, and
// processed at once afterwards), recordings and ".rdp" / ".vncloc" connection files, links of the
// program's schemes, quick-connect texts and what the user types into the main window's
// quick-connect field. The readers of QDDispatcherRequests.h classify each request; the front acts on
// it through what its owner, the Dispatcher (QDDispatcher.h), hands it (`QDRequestFrontOwner`): the
// connect operations, alerts, the main window and the server list.
//
// Links and arguments are logged only with their secrets redacted. A link that names a stored
// computer ("stored" host) changes a copy of that computer that is never saved; what reaches the
// computer or signs in to it (address, ports, tunnel and gateway, user names, passwords, tokens) is
// changed only after the user agreed, and never written back.
//
// GUI thread only, like its owner; no locks. Owned by the Dispatcher and lives as long as it. Logs
// under the Dispatcher's tag and object.
#pragma once

#include <cstdint>
#include <functional>

#include "app/QDDispatcherServerList.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NResult.h"
#include "settings/RFBServerSettings.h"

// Application settings the front reads: whether the main window shows at a start that opened nothing.
#define kQDSettingsKeyShowingServerListAtStart NSTR("isShowingServerListAtStart")
// Settings keys of a session's computer the front (and the Dispatcher) write: never save the
// computer; open its viewer in full screen.
#define kQDDispatcherDoNotSaveKey NSTR("settings.doNotSaveSettings")
#define kRFBServerSettingsKeyViewerStartFullscreen NSTR("kRFBServerSettingsKeyViewerStartFullscreen")

// The status of importing a connection file whose bytes cannot be read.
constexpr int32_t kQDDispatcherImportUnreadable = -9;

// What the front asks of its owner. Every member is set.
struct QDRequestFrontOwner {
    // The object the front's log lines name (the Dispatcher).
    const void* logObject = nullptr;
    // Connect to the computer of the settings (neither observing nor curtained), or open it for file
    // transfer.
    std::function<void(RFBServerSettings* settings)> connect;
    std::function<void(RFBServerSettings* settings)> connectFileTransfer;
    // Connect to the stored or cloud computer with the uid.
    std::function<void(NString* serverUid)> connectToServer;
    std::function<void(NString* path)> playRecording;
    // A modal alert: title, text, first and second button (null: one "OK" button); the answer's index.
    std::function<int32_t(NString* title, NString* text, NString* first, NString* second)> showAlert;
    std::function<void()> activateMainWindow;
    // The stored computers (may be null).
    std::function<QDDispatcherServerList*()> serverList;
};

class QDRequestFront {
public:
    explicit QDRequestFront(QDRequestFrontOwner owner);

    // ---- the queue of command lines ----
    void queueArguments(NArray* arguments);
    void processDelayedArguments();
    bool processArguments(NArray* arguments);
    bool hasEmptyArgumentList();
    // Whether a queued command line names something to open: a link or a file, as
    // `processDelayedArguments` reads them (whether it then opens is its own question).
    bool hasQueuedRequest();
    // Set by the first `processDelayedArguments`.
    bool isStarted() const { return started_; }
    uint64_t pendingArgumentListCount() const { return pending_->count(); }

    // ---- files and links ----
    bool openRecordingFile(NString* path);
    NRef<RFBServerSettings> importConnectionFile(NString* path, bool matchStored);
    // The status of the latest `importConnectionFile` (0, or the failure).
    NResult lastImportStatus() const { return lastImportStatus_; }
    bool processURL(NString* text);

    // ---- the main window's quick-connect field ----
    NRef<NString> openTypedAddress(NString* text);
    bool openQuickConnectText(NString* text);

private:
    // Tells the user why the file given to open made no computer (lastImportStatus).
    void alertFileNotImported(NString* path);
    QDDispatcherServerList* serverList() const;
    NRef<NKeychain> serverKeychain() const;
    int32_t alert(NString* title, NString* text, NString* first = nullptr, NString* second = nullptr);
    // Settings made from a link (never saved, full screen as asked), connected or opened for file
    // transfer as the link says; false with the error when none could be made.
    bool connectSettingsOfURL(NURL* url, bool fullscreen, NRef<NError>* error);
    // The stored computer's settings for a "stored" link: a copy never saved, with the link's
    // parameters applied as the user allowed.
    NRef<RFBServerSettings> storedSettingsForLink(RFBServerSettings* stored, NDictionary* parameters);

    QDRequestFrontOwner owner_;
    NRef<NMutableArray> pending_;
    bool started_ = false;
    NResult lastImportStatus_ = NResultOK;
};
