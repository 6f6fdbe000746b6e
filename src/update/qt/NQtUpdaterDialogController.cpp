#include "update/qt/NQtUpdaterDialogController.h"

#include <QCoreApplication>
#include <QString>

#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "update/qt/NQtUpdaterDialog.h"

namespace {

QString nqtUpdaterText(NString* text) {
    return text ? NStringQt::toQString(text) : QString();
}

QString nqtUpdaterApplicationName() {
    return QCoreApplication::applicationName();
}

}  // namespace

NObject* NQtUpdaterDialogController::create() {
    return new NQtUpdaterDialogController();
}

NQtUpdaterDialogController::NQtUpdaterDialogController(NUpdater* updater, NAppSettings* settings)
    : dialog_(std::make_unique<NQtUpdaterDialog>(updater)), settings_(settings) {}

NQtUpdaterDialogController::~NQtUpdaterDialogController() = default;

void* NQtUpdaterDialogController::cast(const char* token) {
    N_CAST_AS(NQtUpdaterDialogController)
    N_CAST_AS(NUpdaterUIController)
    return NObject::cast(token);
}

NRef<NAppSettings> NQtUpdaterDialogController::settings() {
    return settings_ ? settings_ : NAppSettings::sharedSettings();
}

void NQtUpdaterDialogController::present() {
    dialog_->present(nqtUpdaterApplicationName());
}

void NQtUpdaterDialogController::close() {
    dialog_->close();
}

void NQtUpdaterDialogController::showError(int32_t code, bool canUpdateManually) {
    NRef<NString> message =
        NString::stringWithFormat(nlocalize("Error: %d", "[Common] Updater - label; error code").get(), code);
    dialog_->showMessage(nlocalizeQString("Update failed", "[qt] Updater - title"),
                         nqtUpdaterText(message.get()), canUpdateManually);
}

void NQtUpdaterDialogController::showChecking() {
    NRef<NString> message =
        nlocalize("Retrieving information about latest update...", "[Common] Updater - label");
    dialog_->showBusy(QStringLiteral("%1 Update").arg(nqtUpdaterApplicationName()),
                      nqtUpdaterText(message.get()));
}

void NQtUpdaterDialogController::showUpToDate(NString* version) {
    NRef<NString> name = NStringQt::stringWithQString(nqtUpdaterApplicationName());
    NRef<NString> title = NString::stringWithFormat(
        nlocalize("%N is up to date", "[Common] Updater - title; app name").get(), name.get());
    NRef<NString> message = NString::stringWithFormat(
        nlocalize("The latest available version of %N is %N.", "[Common] Updater - label; app name, version")
            .get(),
        name.get(), version);
    dialog_->showMessage(nqtUpdaterText(title.get()), nqtUpdaterText(message.get()), false);
}

void NQtUpdaterDialogController::showDownloading() {
    dialog_->showDownloading(
        nqtUpdaterText(nlocalize("Downloading update...", "[Common] Updater - label").get()));
}

void NQtUpdaterDialogController::setProgress(uint64_t received, uint64_t total) {
    dialog_->setProgress(received, total);
}

void NQtUpdaterDialogController::showReadyToInstall(bool quitOnly) {
    dialog_->showReadyToInstall(quitOnly, nqtUpdaterApplicationName());
}

void NQtUpdaterDialogController::showUpdateAvailable(NString* newVersion, NString* currentVersion,
                                                     bool canDownload) {
    dialog_->showUpdateAvailable(nqtUpdaterApplicationName(), nqtUpdaterText(newVersion),
                                 nqtUpdaterText(currentVersion), canDownload);
}

void NQtUpdaterDialogController::notifyUpdateAvailable(NString*, NString*) {}

void NQtUpdaterDialogController::setReleaseNotes(NString* text) {
    dialog_->setReleaseNotes(nqtUpdaterText(text));
}

void NQtUpdaterDialogController::openURL(NString* url) {
    (void)NQtUpdaterDialog::openURL(nqtUpdaterText(url));  // a refused link is logged there
}

void NQtUpdaterDialogController::setSkippedVersion(int32_t build) {
    NRef<NAppSettings> store = settings();
    if (!store) return;
    store->setIntForKey(build, NSTR("win.skippedUpdateVersion"));
    (void)store->synchronize();  // the store logs a failed write itself
}

int32_t NQtUpdaterDialogController::skippedVersion() {
    NRef<NAppSettings> store = settings();
    return store ? store->intForKey(NSTR("win.skippedUpdateVersion")) : 0;
}

void NQtUpdaterDialogController::setModal(bool modal) {
    dialog_->setModal(modal);
}
