#include "viewer/qt/QDQtViewerWindowController.h"

#include "foundation/containers/NArray.h"
#include "renderer/QDGLRenderer.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"

NRef<QDQtViewerWindowController> QDQtViewerWindowController::windowControllerWith(
    QDViewerWindow* window, QDRendererView* rendererView, NObject* toolbarController) {
    NRef<QDQtViewerWindowController> controller = nnew<QDQtViewerWindowController>();
    controller->window_ = window;
    controller->rendererView_ = NRef<QDRendererView>(rendererView);
    controller->toolbarController_ = NRef<NObject>(toolbarController);
    if (rendererView) rendererView->setWindowController(controller.get());
    if (window) window->setWindowController(controller.get());
    return controller;
}

void* QDQtViewerWindowController::cast(const char* token) {
    N_CAST_AS(QDQtViewerWindowController)
    return NObject::cast(token);
}

QDQtViewerWindowController::~QDQtViewerWindowController() {
    teardown();
}

bool QDQtViewerWindowController::isLive() {
    QDGLRenderer* renderer = rendererView_ ? rendererView_->renderer() : nullptr;
    if (!renderer) return false;
    NRef<NArray> layers = renderer->layers();
    return layers && layers->count() > 0;
}

bool QDQtViewerWindowController::toolbarShowsMenu() {
    MQDToolbarMenuState* menus =
        toolbarController_ ? ncast<MQDToolbarMenuState>(toolbarController_.get()) : nullptr;
    return menus && menus->showsMenu();
}

void QDQtViewerWindowController::teardown() {
    toolbarController_ = nullptr;
    playerPanel_ = nullptr;
    if (rendererView_) {
        NRef<QDRendererView> view = rendererView_;
        rendererView_ = nullptr;
        view->setServerConnection(nullptr);
        view->cleanup();
        if (view->windowController() == this) view->setWindowController(nullptr);
    }
    if (QDViewerWindow* window = window_.data()) {
        window_.clear();
        window->hide();
        window->cleanup();
        if (window->windowController() == this) window->setWindowController(nullptr);
        window->deleteLater();
    }
}
