// The program's multi-viewer: what the Dispatcher makes from the class factory
// ("QDMultiViewerQtLauncher", registered as its "QDMultiViewerLauncher") when the user observes
// computers in the multi-viewer. It makes the multi-viewer controller (QDMultiViewerController), whose
// window controller comes from the class factory ("QDQtMultiViewer"), starts it and keeps it while the
// window is open; it is the controller's host, and the host's operations go to the Dispatcher: a
// computer handed to a full viewer to `QDDispatcher::connect`, the closed window to
// `QDDispatcher::removeMultiViewerController` with this launcher, and an own-protocol session choice is
// listed as the connect window lists it (QDInitDialogController::qdpSessionDisplayList).
//
// Lifetime: the Dispatcher keeps the launcher while the window is open and the launcher keeps the
// controller. The controller holds its host through a relay that reads as empty once the launcher is
// gone, so no cycle keeps the three alive: when the Dispatcher lets the launcher go (the window closed
// or the program ends), the controller goes too and closes a window still open.
//
// Threading: GUI thread only; no lock.
#pragma once

#include "app/QDSessionObjects.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "multiviewer/MQDMultiViewerWindow.h"

class QDDispatcher;
class QDMultiViewerController;
class RFBServerSettings;

class QDMultiViewerQtLauncher : public QDMultiViewerLauncher, public MQDMultiViewerHost {
    N_OBJECT(QDMultiViewerQtLauncher)
public:
    static NObject* create();
    void* cast(const char* token) override;

    // ---- QDMultiViewerLauncher ----
    // `owner`: the Dispatcher that keeps this launcher (not retained); null: the shared one.
    bool startWithServers(NArray* servers, QDDispatcher* owner) override;

    // ---- MQDMultiViewerHost ----
    void connect(RFBServerSettings* settings, bool shouldObserve, bool shouldCurtain) override;
    void removeMultiViewerController(QDMultiViewerController* controller) override;
    NRef<NArray> sessionItemsForRequest(NArray* sessions) override;

    // The running controller (null before the start and after the window closed).
    QDMultiViewerController* controller() const { return controller_.get(); }

protected:
    ~QDMultiViewerQtLauncher() override;

private:
    class Relay;
    NRef<QDDispatcher> owner();

    QDDispatcher* owner_ = nullptr;  // not retained: it keeps this launcher
    NRef<Relay> relay_;
    NRef<QDMultiViewerController> controller_;
};
