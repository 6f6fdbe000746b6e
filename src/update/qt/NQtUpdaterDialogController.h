// The updater's UI controller over the Qt dialog (NQtUpdaterDialog.h): builds each page's texts and
// forwards it; keeps the skipped build in the application settings ("win.skippedUpdateVersion",
// written at once, so it survives restarts). Registered as the class factory's implementation of
// "NUpdaterUIController".
//
// GUI thread only; one per process (the factory's singleton), living as long as the updater.
#pragma once

#include <memory>

#include "foundation/core/NObject.h"
#include "update/NUpdaterUIController.h"

class NAppSettings;
class NQtUpdaterDialog;
class NUpdater;

class NQtUpdaterDialogController : public NObject, public NUpdaterUIController {
    N_OBJECT(NQtUpdaterDialogController)
public:
    static NObject* create();
    // `updater`: whom the dialog's buttons call (null: the shared updater); `settings`: where the
    // skipped build is kept (null: the shared settings). Neither is retained beyond the controller.
    NQtUpdaterDialogController(NUpdater* updater = nullptr, NAppSettings* settings = nullptr);
    void* cast(const char* token) override;

    void present() override;
    void close() override;
    void showError(int32_t code, bool canUpdateManually) override;
    void showChecking() override;
    void showUpToDate(NString* version) override;
    void showDownloading() override;
    void setProgress(uint64_t received, uint64_t total) override;
    void showReadyToInstall(bool quitOnly) override;
    void showUpdateAvailable(NString* newVersion, NString* currentVersion, bool canDownload) override;
    void notifyUpdateAvailable(NString* newVersion, NString* currentVersion) override;
    void setReleaseNotes(NString* text) override;
    void openURL(NString* url) override;
    void setSkippedVersion(int32_t build) override;
    int32_t skippedVersion() override;
    void setModal(bool modal) override;

    NQtUpdaterDialog* dialog() const { return dialog_.get(); }

protected:
    ~NQtUpdaterDialogController() override;

private:
    NRef<NAppSettings> settings();

    std::unique_ptr<NQtUpdaterDialog> dialog_;
    NRef<NAppSettings> settings_;
};
