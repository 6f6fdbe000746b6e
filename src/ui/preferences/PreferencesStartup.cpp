#include "ui/preferences/PreferencesStartup.h"

#include <QComboBox>

#include "app/QDAppSettingsController.h"
#include "foundation/NStartup.h"
#include "ui/preferences/QDAdvancedSettingsDialog.h"
#include "ui/preferences/QDAppSettingsDialog.h"
#include "ui/settings/QDSettingsEditorDelegates.h"  // the view's members need the complete types
#include "ui/settings/QDSettingsEditorView.h"
#include "ui/settings/UISettingsStartup.h"

void nstartupOfferUIPreferences(NStartupCatalog& catalog) {
    // The settings editor with the server list and the widget kit it brings.
    catalog.include(nstartupOfferUISettings);
}

void qdInstallPreferencesWindows() {
    QDAppSettingsWindows windows;
    windows.showSettings = &QDAppSettingsDialog::showShared;
    windows.showSSHTunnelsPage = &QDAppSettingsDialog::showSSHTunnelsPage;
    windows.showRDGatewaysPage = &QDAppSettingsDialog::showRDGatewaysPage;
    windows.showCredentialsPage = &QDAppSettingsDialog::showCredentialsPage;
    windows.showAdvancedSettings = &QDAdvancedSettingsDialog::showShared;
    QDAppSettingsController::setWindows(windows);
    // A stored-list choice's "Edit ..." entry opens the window on the list's page.
    QDSettingsEditorView::setStoredListPageOpener([](QDStoredListPage page) {
        NRef<QDAppSettingsController> controller = QDAppSettingsController::shared();
        if (!controller) return;
        switch (page) {
            case QDStoredListPage::SSHTunnels:
                controller->showSSHTunnelsPage();
                break;
            case QDStoredListPage::RDGateways:
                controller->showRDGatewaysPage();
                break;
            case QDStoredListPage::Credentials:
                controller->showCredentialsPage();
                break;
        }
    });
}
