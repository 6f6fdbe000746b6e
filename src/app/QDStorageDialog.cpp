#include "app/QDStorageDialog.h"

#include <QCoreApplication>
#include <QString>
#include <utility>

#include "app/QDMainWindowController.h"
#include "app/QDPlatformHelper.h"
#include "dialogs/QDStorageDialogWindow.h"
#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerList.h"

namespace {

constexpr char kControllerTag[] = "StorageDlgCtrl";

}  // namespace

NObject* QDStorageDialogController::create() {
    return new QDStorageDialogController();
}

NRef<QDStorageDialogController> QDStorageDialogController::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<QDStorageDialogController>(QDStorageDialogController::kClass)
                   : nullptr;
}

QDStorageDialogController::QDStorageDialogController() {
    nlog(kControllerTag, this, kNLogLevelDebug, "ctor.");
}

QDStorageDialogController::~QDStorageDialogController() {
    nlog(kControllerTag, this, kNLogLevelDebug, "dtor.");
}

void* QDStorageDialogController::cast(const char* token) {
    N_CAST_AS(QDStorageDialogController)
    return NObject::cast(token);
}

NRef<NAppSettings> QDStorageDialogController::appSettings() const {
    return environment_.appSettings ? environment_.appSettings : NAppSettings::sharedSettings();
}

bool QDStorageDialogController::showIfNeeded() {
    NRef<NAppSettings> settings = appSettings();
    if (settings && settings->boolForKey(kQDKeyDoNotShowStorageImportDialog)) return true;
    bool needed = false;
    if (environment_.legacyStorageNeedsImport) {
        needed = environment_.legacyStorageNeedsImport();
    } else if (NRef<QDServerList> list = QDServerList::shared()) {
        needed = list->checkLocalStorageImport();
    }
    if (!needed) return false;
    showWindow();
    return true;
}

void QDStorageDialogController::showWindow() {
    if (environment_.showWindow) {
        environment_.showWindow(this);
        return;
    }
    // The window's buttons keep the controller while the window is open.
    NRef<QDStorageDialogController> self(this);
    NRef<NString> message = storageImportMessage();
    QDStorageDialogActions actions;
    actions.importLegacyStorage = [self] { self->importLegacyStorage(); };
    actions.doNotShowAgain = [self] { self->doNotShowAgain(); };
    QDStorageDialogWindow::showWindow(NStringQt::toQString(message.get()), std::move(actions));
}

NRef<NString> QDStorageDialogController::storageImportMessage() {
    NRef<NString> product =
        environment_.productName ? environment_.productName() : QDPlatformHelper::productName();
    QString text = QCoreApplication::translate(
                       "QDStorageDialogWindow",
                       "%1 uses separate storage for each account. You can import computers and settings "
                       "from the legacy storage by using the File > Import legacy storage menu. If you "
                       "want to import them now, click Import.",
                       "[Desktop] Storage Dialog - label")
                       .arg(NStringQt::toQString(product.get()));
    return NStringQt::stringWithQString(std::move(text));
}

void QDStorageDialogController::importLegacyStorage() {
    if (environment_.importLegacyStorage) {
        environment_.importLegacyStorage();
    } else if (NRef<QDMainWindowController> mainWindow = QDMainWindowController::shared()) {
        mainWindow->legacyImportFinished();
    }
}

void QDStorageDialogController::doNotShowAgain() {
    NRef<NAppSettings> settings = appSettings();
    if (!settings) return;
    settings->setBoolForKey(true, kQDKeyDoNotShowStorageImportDialog);
    NResult status = settings->synchronize();
    if (status.failed())
        nlog(kControllerTag, this, kNLogLevelWarn, "cannot write the settings: %s.", nresultName(status));
}
