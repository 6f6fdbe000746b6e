#include "multiviewer/qt/QDMultiViewerQtLauncher.h"

#include "app/QDDispatcher.h"
#include "foundation/core/NLog.h"
#include "multiviewer/QDMultiViewerController.h"
#include "settings/RFBServerSettings.h"

namespace {
constexpr char kQtLauncherTag[] = "MVLauncher";
}  // namespace

// The controller's host: the launcher's operations while the launcher lives, nothing afterwards.
class QDMultiViewerQtLauncher::Relay : public NObject, public MQDMultiViewerHost {
    N_OBJECT(QDMultiViewerQtLauncherRelay)
public:
    explicit Relay(QDMultiViewerQtLauncher* launcher) : launcher_(launcher) {}
    void* cast(const char* token) override {
        if (token == kClass) return this;
        N_CAST_AS(MQDMultiViewerHost)
        return NObject::cast(token);
    }
    void detach() { launcher_ = nullptr; }

    void connect(RFBServerSettings* settings, bool shouldObserve, bool shouldCurtain) override {
        if (launcher_) launcher_->connect(settings, shouldObserve, shouldCurtain);
    }
    void removeMultiViewerController(QDMultiViewerController* controller) override {
        if (launcher_) launcher_->removeMultiViewerController(controller);
    }
    NRef<NArray> sessionItemsForRequest(NArray* sessions) override {
        if (launcher_) return launcher_->sessionItemsForRequest(sessions);
        return QDInitDialogController::qdpSessionDisplayList(sessions);
    }

private:
    QDMultiViewerQtLauncher* launcher_;  // not retained
};

NObject* QDMultiViewerQtLauncher::create() {
    return new QDMultiViewerQtLauncher();
}

void* QDMultiViewerQtLauncher::cast(const char* token) {
    N_CAST_AS(QDMultiViewerQtLauncher)
    N_CAST_AS(MQDMultiViewerHost)
    return QDMultiViewerLauncher::cast(token);
}

QDMultiViewerQtLauncher::~QDMultiViewerQtLauncher() {
    nlog(kQtLauncherTag, this, kNLogLevelDebug, "dtor.");
    // The controller may close its window on its way out; what that reports reaches no launcher.
    if (relay_) relay_->detach();
    controller_ = nullptr;
}

NRef<QDDispatcher> QDMultiViewerQtLauncher::owner() {
    return owner_ ? NRef<QDDispatcher>(owner_) : QDDispatcher::shared();
}

bool QDMultiViewerQtLauncher::startWithServers(NArray* servers, QDDispatcher* owner) {
    if (controller_) return false;  // one multi-viewer per launcher
    owner_ = owner;
    relay_ = nnew<Relay>(this);
    QDMultiViewerController::Services services;
    services.host = relay_;
    if (NRef<QDDispatcher> dispatcher = this->owner()) services.classFactory = dispatcher->classFactory();
    NRef<QDMultiViewerController> controller = nnew<QDMultiViewerController>(servers, services);
    controller_ = controller;
    if (controller->start()) return true;
    nlog(kQtLauncherTag, this, kNLogLevelWarn, "the multi-viewer did not start.");
    relay_->detach();
    controller_ = nullptr;
    return false;
}

void QDMultiViewerQtLauncher::connect(RFBServerSettings* settings, bool shouldObserve, bool shouldCurtain) {
    if (!settings) return;
    if (NRef<QDDispatcher> dispatcher = owner()) dispatcher->connect(settings, shouldObserve, shouldCurtain);
}

void QDMultiViewerQtLauncher::removeMultiViewerController(QDMultiViewerController* controller) {
    if (!controller || controller != controller_.get()) return;
    NRef<QDMultiViewerQtLauncher> keep(this);
    if (NRef<QDDispatcher> dispatcher = owner()) dispatcher->removeMultiViewerController(this);
    relay_->detach();
    controller_ = nullptr;
}

NRef<NArray> QDMultiViewerQtLauncher::sessionItemsForRequest(NArray* sessions) {
    return QDInitDialogController::qdpSessionDisplayList(sessions);
}
