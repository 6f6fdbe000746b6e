// The main window controller's requests to the Dispatcher: its start-up gate, connections, imported
// connection files and recordings. (Kept apart from QDMainWindowController.cpp, which the Dispatcher's
// own files include the header of.)
#include <QGuiApplication>
#include <QWindow>

#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "settings/RFBServerSettings.h"

namespace {
constexpr char kQDMainWindowControllerRequestsTag[] = "MainWndCtrl";
}  // namespace

void QDMainWindowController::activate() {
    nlog(kQDMainWindowControllerRequestsTag, this, kNLogLevelDebug, "activating.");
    // While a master password is still to be entered the Dispatcher shows its requester instead.
    if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
        if (dispatcher->isStartupHeld()) return;
    if (!initialized_) initialize();
    if (mainWindow_) mainWindow_->activate();
}

void QDMainWindowController::showBehindActiveWindow() {
    if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
        if (dispatcher->isStartupHeld()) return;
    if (!initialized_) initialize();
    if (!mainWindow_) return;
    // Any top-level window counts (a session's render surface is a window of its own).
    const QWindow* own = mainWindow_->windowHandle();
    bool otherWindowShown = false;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window != own && window->isVisible() && window->visibility() != QWindow::Minimized)
            otherWindowShown = true;
    nlog(kQDMainWindowControllerRequestsTag, this, kNLogLevelDebug,
         otherWindowShown ? "showing main window under the other windows."
                          : "activating main window: no other window is shown.");
    if (otherWindowShown)
        mainWindow_->showWithoutActivating();
    else
        mainWindow_->activate();
}

void QDMainWindowController::makeNewConnection(NObject* settings) {
    nlogAction(kQDMainWindowControllerRequestsTag, this, "make new connection.");
    auto* server = ncast<RFBServerSettings>(settings);
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    if (server && dispatcher) dispatcher->connectToScannedServer(server, 0);
}

int32_t QDMainWindowController::importSelectedFiles(NArray* paths) {
    if (!paths || paths->count() == 0) return 0;
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    int32_t imported = 0;
    for (uint64_t i = 0; i < paths->count(); ++i) {
        auto* path = ncast<NString>(paths->objectAtIndexNoRetain(i));
        if (!path) continue;
        nlog(kQDMainWindowControllerRequestsTag, this, kNLogLevelDebug, "importing: %N.", path);
        if (dispatcher && dispatcher->importConnectionFiles(path, false)) ++imported;
    }
    nlog(kQDMainWindowControllerRequestsTag, this, kNLogLevelDebug, "imported %d servers.", imported);
    return imported;
}

void QDMainWindowController::playSelectedRecording(NArray* paths) {
    if (!paths || paths->count() != 1) return;
    auto* path = ncast<NString>(paths->objectAtIndexNoRetain(0));
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    if (path && dispatcher) dispatcher->playRecording(path);
}
