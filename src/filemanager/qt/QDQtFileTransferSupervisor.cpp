// The supervisor's desktop half (QDQtFileTransferSupervisor.h).
#include "filemanager/qt/QDQtFileTransferSupervisor.h"

#include <QCoreApplication>

#include "app/QDPlatformHelper.h"
#include "filemanager/qt/QDQtFTWindow.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/thread/NNotificationCenter.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"

namespace {

constexpr char kQDQtFileTransferSupervisorTag[] = "FTSupervisor";

}  // namespace

NObject* QDQtFileTransferSupervisor::create() {
    return new QDQtFileTransferSupervisor();
}

QDQtFileTransferSupervisor::QDQtFileTransferSupervisor() = default;

QDQtFileTransferSupervisor::~QDQtFileTransferSupervisor() {
    if (observing_) {
        if (NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter())
            center->removeObserver(this, kQDFTSessionStateNotification, nullptr);
    }
    // Without an application object Qt can no longer take a widget down; the process is ending then.
    if (window_ && QCoreApplication::instance()) delete window_.data();
}

void* QDQtFileTransferSupervisor::cast(const char* token) {
    N_CAST_AS(QDQtFileTransferSupervisor)
    return QDFileTransferSupervisor::cast(token);
}

void QDQtFileTransferSupervisor::start() {
    if (!observing_) {
        NNotificationCenter::defaultCenter()->addObserver(
            this, &QDQtFileTransferSupervisor::sessionStateNotification, kQDFTSessionStateNotification,
            nullptr);
        observing_ = true;
    }
    lastSessionCount_ = sessionCount();
}

QDQtFTWindow* QDQtFileTransferSupervisor::window() {
    // Made when first needed: building it (its list, delegates and their pictures) is work a start
    // that transfers no file should not wait for. It reads the records it is made with.
    if (!window_) window_ = new QDQtFTWindow(this, nullptr);
    return window_.data();
}

void QDQtFileTransferSupervisor::sessionStateNotification(NRef<NNotification> notification) {
    NNumber* manager = notification ? ncast<NNumber>(notification->object()) : nullptr;
    NRef<NDictionary> userInfo(notification ? ncast<NDictionary>(notification->userInfo()) : nullptr);
    if (!manager || !userInfo) {
        nlog(kQDQtFileTransferSupervisorTag, this, kNLogLevelDebug,
             "report without manager or details dropped.");
        return;
    }
    const bool newSession = sessionStateChanged(userInfo.get(), manager->longLongValue());
    if (newSession) showWindow();
    const int count = sessionCount();
    window()->updateSessions(count != lastSessionCount_);
    lastSessionCount_ = count;
}

void QDQtFileTransferSupervisor::revealPathAtIndex(int index) {
    lastRevealSucceeded_ = false;
    if (!isValidIndex(index)) return;
    NRef<NString> path = pathAtIndex(index);
    if (!path) return;
    NRef<NString> folder = path->stringByDeletingLastPathComponent();
    if (revealer_) {
        lastRevealSucceeded_ = revealer_(path.get(), folder.get());
        return;
    }
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (!helper) return;
    lastRevealSucceeded_ = helper->revealInFileManager(path.get(), folder.get()).code() >= 0;
}

bool QDQtFileTransferSupervisor::revealAndReport(int index) {
    revealPathAtIndex(index);
    return lastRevealSucceeded_;
}

void QDQtFileTransferSupervisor::clearFinished() {
    QDFileTransferSupervisor::clearFinished();
    lastSessionCount_ = 0;
}

void QDQtFileTransferSupervisor::showWindow() {
    QDQtFTWindow* shown = window();
    if (!shown->isVisible()) shown->show();
    shown->raise();
    shown->activateWindow();
}
