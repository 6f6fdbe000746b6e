#include "filemanager/qt/QDFXWindowController.h"

#include "app/QDMainWindowController.h"

#include "filemanager/QDFXController.h"
#include "filemanager/qt/QDFXWindow.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/core/NLog.h"
#include "foundation/thread/NRunLoop.h"

namespace {

constexpr char kQDFXWindowControllerTag[] = "FXWindowController";

}  // namespace

// ---- the window controller ----

NRef<QDFXWindowController> QDFXWindowController::create(QDFXController* controller) {
    return nnew<QDFXWindowController>(controller);
}

QDFXWindowController::QDFXWindowController(QDFXController* controller) {
    nlog(kQDFXWindowControllerTag, this, kNLogLevelDebug, "ctor.");
    window_ = new QDFXWindow(controller);
}

QDFXWindowController::~QDFXWindowController() {
    nlog(kQDFXWindowControllerTag, this, kNLogLevelDebug, "dtor.");
    closeWindow();
}

void* QDFXWindowController::cast(const char* token) {
    N_CAST_AS(QDFXWindowController)
    N_CAST_AS(MQDFXWindowController)
    return NObject::cast(token);
}

void QDFXWindowController::post(Posted what) {
    void (*run)(QDFXWindowController*) = nullptr;
    switch (what) {
        case Posted::Controls:
            run = &QDFXWindowController::runControls;
            break;
        case Posted::Tasks:
            run = &QDFXWindowController::runTasks;
            break;
        case Posted::Events:
            run = &QDFXWindowController::runEvents;
            break;
        case Posted::LocalListing:
            run = &QDFXWindowController::runLocalListing;
            break;
        case Posted::RemoteListing:
            run = &QDFXWindowController::runRemoteListing;
            break;
    }
    // The run loop keeps the bridge retained until the call has run.
    NRef<NVoidSelector> selector = NSelectorBase::selectorWithFunction(this, run);
    NRunLoop::performSelector(selector.get(), nullptr, false);
}

void QDFXWindowController::runPosted(Posted what) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!window_) return;
    switch (what) {
        case Posted::Controls:
            window_->refreshState();
            break;
        case Posted::Tasks:
            window_->showTasks();
            break;
        case Posted::Events:
            window_->showEvents();
            break;
        case Posted::LocalListing:
            window_->showLocalListing(pendingLocalSelection_.get());
            break;
        case Posted::RemoteListing:
            window_->showRemoteListing(pendingRemoteSelection_.get());
            break;
    }
}

void QDFXWindowController::updateControls() {
    post(Posted::Controls);
}

void QDFXWindowController::updateTasks() {
    post(Posted::Tasks);
}

void QDFXWindowController::updateEvents() {
    post(Posted::Events);
}

void QDFXWindowController::setLocalSelection(NIndexSet* selection) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        pendingLocalSelection_ =
            selection ? NIndexSet::indexSetWithIndexSet(selection) : NIndexSet::indexSet();
    }
    post(Posted::LocalListing);
}

void QDFXWindowController::setRemoteSelection(NIndexSet* selection) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        pendingRemoteSelection_ =
            selection ? NIndexSet::indexSetWithIndexSet(selection) : NIndexSet::indexSet();
    }
    post(Posted::RemoteListing);
}

void QDFXWindowController::reloadLocalRow(uint64_t row) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_ && row <= uint64_t(INT32_MAX)) window_->updateLocalRow(int(row));
}

void QDFXWindowController::reloadRemoteRow(uint64_t row) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_ && row <= uint64_t(INT32_MAX)) window_->updateRemoteRow(int(row));
}

void QDFXWindowController::addIcon(NData* data, int64_t cacheID, bool isLocal) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_) window_->setIcon(data, cacheID, isLocal);
}

void QDFXWindowController::openFiles(NArray* paths, bool received) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_) window_->openFilesWithShell(paths, received);
}

void QDFXWindowController::quickLookLocalItems(NArray* paths) {
    openFiles(paths, false);
}

void QDFXWindowController::openLocalItems(NArray* paths) {
    openFiles(paths, false);
}

void QDFXWindowController::quickLookReceived(NArray* paths) {
    openFiles(paths, true);
}

void QDFXWindowController::openReceived(NArray* paths) {
    openFiles(paths, true);
}

void QDFXWindowController::revealLocalItem(NString* path) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_) window_->revealLocalFile(path);
}

void QDFXWindowController::showErrorAndClose(NString* text) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_) window_->showErrorAndClose(text);
}

void QDFXWindowController::showError(NString* text) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_) window_->showError(text);
}

void QDFXWindowController::changedFilesKept(NArray* paths) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_) window_->tellChangedFilesKept(paths);
}

NRef<NArray> QDFXWindowController::localDrives() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!window_) return NRef<NArray>(NArray::array().get());
    return window_->localDrives();
}

void QDFXWindowController::showWindow() {
    QDFXWindow* listed = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!window_) return;
        window_->show();
        window_->bringToFront();
        if (isFirstShow_) listed = window_;
        isFirstShow_ = false;
    }
    // The first showing lists the window in the main window's Window menu; it leaves the menu when it
    // closes or is destroyed.
    if (listed) QDMainWindowController::addWindowsMenuEntry(listed, listed);
}

void QDFXWindowController::closeWindow() {
    QDFXWindow* closing = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!window_) return;
        closing = window_;
        window_ = nullptr;
    }
    QDMainWindowController::removeWindowsMenuEntry(closing);
    closing->setAskOnClose(false);
    closing->close();
    closing->deleteLater();
}

// ---- the connection's file manager ----

NObject* QDFXConnectionFileManager::create() {
    return new QDFXConnectionFileManager();
}

QDFXConnectionFileManager::~QDFXConnectionFileManager() {
    if (controller_) controller_->cleanup();
}

void* QDFXConnectionFileManager::cast(const char* token) {
    N_CAST_AS(QDFXConnectionFileManager)
    N_CAST_AS(MQDServerConnectionFileManager)
    return NObject::cast(token);
}

void QDFXConnectionFileManager::initWithConnection(QDServerConnection* connection, MQDPFileClient* fileClient,
                                                   RFBServerSettings* settings) {
    if (controller_) return;
    QDFXController::Environment environment;
    environment.makeWindowController = [](QDFXController* controller) {
        return NRef<MQDFXWindowController>(QDFXWindowController::create(controller).get());
    };
    controller_ = QDFXController::create(connection, fileClient, settings, environment);
}

void QDFXConnectionFileManager::showWindow() {
    if (controller_) controller_->showWindow();
}

void QDFXConnectionFileManager::cleanup() {
    NRef<QDFXController> controller = controller_;
    controller_ = nullptr;
    if (controller) controller->cleanup();
}
