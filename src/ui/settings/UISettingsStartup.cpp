#include "ui/settings/UISettingsStartup.h"

#include "app/QDMainWindowController.h"
#include "foundation/NStartup.h"
#include "servers/ServersStartup.h"
#include "ui/settings/QDDesktopModel.h"
#include "ui/settings/QDKioskModel.h"
#include "ui/settings/QDMobileModel.h"
#include "ui/settings/QDTVModel.h"
#include "widgets/WidgetsStartup.h"

void nstartupOfferUISettings(NStartupCatalog& catalog) {
    // The settings classes and the server list, whose stored credentials and cloud computers the
    // forms read.
    catalog.include(nstartupOfferServers);
    // The widget kit and its images, which the editor view is built from.
    catalog.include(nstartupOfferWidgets);
    // The main window's controller, whose shown group a new computer's editor preselects (the
    // program's start-up offers it too; the catalog takes it once).
    catalog.offer(QDMainWindowController::kClass, &QDMainWindowController::create);
    // The models a settings object's form request chooses from (the start-up table orders them; their
    // kinds do not overlap). A new instance is made for every request.
    catalog.offer(QDDesktopModel::kClass, &nclassFactoryCreate<QDDesktopModel>, QDCommonModel::kClass);
    catalog.offer(QDKioskModel::kClass, &nclassFactoryCreate<QDKioskModel>, QDCommonModel::kClass);
    catalog.offer(QDMobileModel::kClass, &nclassFactoryCreate<QDMobileModel>, QDCommonModel::kClass);
    catalog.offer(QDTVModel::kClass, &nclassFactoryCreate<QDTVModel>, QDCommonModel::kClass);
}
