// `QDFXWindowController`: the only way from the file manager controller to its window. It owns the
// window, guards the window pointer with a lock and either calls the window at once (direct
// operations) or posts the call to the main run loop (refreshes, listings, tasks and events). Once the
// window is closed every operation does nothing, so late task results never reach a deleted window.
//
// `QDFXConnectionFileManager` is what the server connection makes under the class-factory name
// "QDFXController" for a file-transfer session: it makes the file manager controller with this window
// controller, shows the window and cleans the controller up.
//
// Threads: the bridge may be called from any thread; the window is touched only under the lock, and
// the posted calls run on the GUI thread. A posted call keeps the bridge alive until it has run.
// Lifetime: made with the controller (window hidden), closed by the controller's clean-up, released by
// the controller and by the last posted call.
#pragma once

#include <mutex>

#include "app/QDServerConnection.h"
#include "filemanager/QDFXWindowDelegates.h"
#include "foundation/containers/NIndexSet.h"
#include "foundation/core/NObject.h"

class QDFXController;
class QDFXWindow;

class QDFXWindowController : public NObject, public MQDFXWindowController {
    N_OBJECT(QDFXWindowController)
public:
    static NRef<QDFXWindowController> create(QDFXController* controller);
    // Use `create`.
    explicit QDFXWindowController(QDFXController* controller);
    void* cast(const char* token) override;

    QDFXWindow* window() const { return window_; }

    // MQDFXWindowController
    void showWindow() override;
    void closeWindow() override;
    void updateControls() override;
    void updateTasks() override;
    void updateEvents() override;
    void setLocalSelection(NIndexSet* selection) override;
    void setRemoteSelection(NIndexSet* selection) override;
    void reloadLocalRow(uint64_t row) override;
    void reloadRemoteRow(uint64_t row) override;
    void showErrorAndClose(NString* text) override;
    void showError(NString* text) override;
    void quickLookReceived(NArray* paths) override;
    void openReceived(NArray* paths) override;
    void addIcon(NData* data, int64_t cacheID, bool isLocal) override;
    void openLocalItems(NArray* paths) override;
    void quickLookLocalItems(NArray* paths) override;
    void revealLocalItem(NString* path) override;
    NRef<NArray> localDrives() override;
    void changedFilesKept(NArray* paths) override;

protected:
    ~QDFXWindowController() override;

private:
    enum class Posted { Controls, Tasks, Events, LocalListing, RemoteListing };
    void post(Posted what);
    static void runControls(QDFXWindowController* self) { self->runPosted(Posted::Controls); }
    static void runTasks(QDFXWindowController* self) { self->runPosted(Posted::Tasks); }
    static void runEvents(QDFXWindowController* self) { self->runPosted(Posted::Events); }
    static void runLocalListing(QDFXWindowController* self) { self->runPosted(Posted::LocalListing); }
    static void runRemoteListing(QDFXWindowController* self) { self->runPosted(Posted::RemoteListing); }
    void runPosted(Posted what);
    void openFiles(NArray* paths, bool received);

    std::recursive_mutex lock_;  // guards every field below and every call into the window
    QDFXWindow* window_ = nullptr;
    NRef<NIndexSet> pendingLocalSelection_;
    NRef<NIndexSet> pendingRemoteSelection_;
    bool isFirstShow_ = true;
};

class QDFXConnectionFileManager : public NObject, public MQDServerConnectionFileManager {
    N_OBJECT(QDFXConnectionFileManager)
public:
    // The factory function of the class registration (name "QDFXController").
    static NObject* create();
    void* cast(const char* token) override;

    void initWithConnection(QDServerConnection* connection, MQDPFileClient* fileClient,
                            RFBServerSettings* settings) override;
    void showWindow() override;
    void cleanup() override;
    QDFXController* controller() const { return controller_.get(); }

protected:
    QDFXConnectionFileManager() = default;
    ~QDFXConnectionFileManager() override;

private:
    NRef<QDFXController> controller_;
};
