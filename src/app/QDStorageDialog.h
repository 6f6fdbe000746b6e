// The offer to import the legacy local storage into the account's own storage. Each account keeps
// its own server storage; when the current one is an account's and the older, single local storage
// still holds computers or settings, the program offers the import once per run in a small modal
// window (dialogs/QDStorageDialogWindow.h). `QDStorageDialogController` decides whether to offer
// and carries out the window's answers.
//
// Import and "Don't show again" end the offer for good through the application setting
// "doNotShowStorageImportDialog" (the import sets it once it succeeded); Cancel only closes the
// window, so the next run offers again.
//
// GUI thread only. The controller is the class factory's singleton. Log tag "StorageDlgCtrl".
#pragma once

#include <functional>

#include "foundation/core/NObject.h"

class NAppSettings;
class NString;

// The application setting that ends the offer.
#define kQDKeyDoNotShowStorageImportDialog NSTR("doNotShowStorageImportDialog")

class QDStorageDialogController : public NObject {
    N_OBJECT(QDStorageDialogController)
public:
    // What the controller takes from the program around it; each empty member falls back to the
    // program's own (the shared application settings, the shared server list, the main window
    // controller's legacy import, the platform helper's product name, the offer window). Tests give
    // their own.
    struct Environment {
        NRef<NAppSettings> appSettings;
        std::function<bool()> legacyStorageNeedsImport;
        std::function<void()> importLegacyStorage;
        std::function<NRef<NString>()> productName;
        std::function<void(QDStorageDialogController*)> showWindow;
    };

    static NObject* create();
    // The class factory's singleton, or null when the factory has none.
    static NRef<QDStorageDialogController> shared();
    void* cast(const char* token) override;
    void setEnvironment(const Environment& environment) { environment_ = environment; }

    // Offers the import when it is wanted; true when nothing more needs to be checked in this run
    // (the offer was shown, or the user asked never to see it).
    bool showIfNeeded();
    // Shows the offer window (one at a time).
    void showWindow();
    // The window's text, with the product's display name.
    NRef<NString> storageImportMessage();

    // The window's answers.
    void importLegacyStorage();
    void doNotShowAgain();

protected:
    QDStorageDialogController();
    ~QDStorageDialogController() override;

private:
    NRef<NAppSettings> appSettings() const;

    Environment environment_;
};
