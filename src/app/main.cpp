// The program's entry point: the process environment first, then the start-up registrations, the
// program's life (app/QDStartup.h) and the ordered shutdown of the foundation.
#include "app/QDMainWindowController.h"
#include "app/QDStartup.h"
#include "chat/ChatStartup.h"
#include "filemanager/qt/FileManagerQtStartup.h"
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "multiviewer/qt/MultiViewerQtStartup.h"
#include "net/NetStartup.h"
#include "rdp/qt/RDPStartup.h"
#include "ui/mainwindow/MainWindowStartup.h"
#include "ui/mainwindow/QDMainWindowQt.h"
#include "ui/preferences/PreferencesStartup.h"  // nstartupOfferUIPreferences
#include "ui/settings/QDServerSettingsController.h"
#include "ui/settings/UISettingsStartup.h"
#include "update/qt/UpdateQtStartup.h"
#include "viewer/qt/session/ViewerStartup.h"
#include "webapi/WebAPIStartup.h"

namespace {

// The libraries the program is built from offer their classes to the start-up registrations.
void offerProgramLibraries(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);  // the user's collation, translations and date formats
    catalog.include(nstartupOfferFoundationIO);
    catalog.include(nstartupOfferNet);
    catalog.include(nstartupOfferApp);
    catalog.include(nstartupOfferMainWindow);     // the computer-list window
    catalog.include(nstartupOfferViewer);         // the session viewer and the renderer it shows
    catalog.include(nstartupOfferRDP);            // RDP sessions with their own viewer and the RDP control
    catalog.include(nstartupOfferUISettings);     // the settings forms of computers
    catalog.include(nstartupOfferUIPreferences);  // the application settings windows
    catalog.include(nstartupOfferFileManagerQt);  // the file manager window of file-transfer sessions
    catalog.include(nstartupOfferMultiViewerQt);  // the multi-viewer window over several computers
    catalog.include(nstartupOfferWebAPI);         // the local HTTP API
    catalog.include(nstartupOfferChat);           // the chat with the users of cloud computers
    catalog.include(nstartupOfferUpdateQt);       // the updater's window
}

}  // namespace

int main(int argc, char** argv) {
    qdPrepareProcessEnvironment();
    nstartup(&offerProgramLibraries);
    // The main window's controller makes the computer-list window, which edits stored computers in
    // the settings editor.
    qdInstallMainWindow();
    QDMainWindowController::setServerEditorRunner(&qdRunServerSettingsEditor);
    // The settings windows: the tray's and the main window's "Preferences", and the settings editor's
    // "Edit ..." entries of stored-list choices.
    qdInstallPreferencesWindows();
    int status = qdRunProgram(argc, argv);
    nshutdown();
    return status;
}
