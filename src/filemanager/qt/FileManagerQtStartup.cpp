#include "filemanager/qt/FileManagerQtStartup.h"

#include "app/QDServerConnection.h"
#include "filemanager/qt/QDFXWindowController.h"
#include "foundation/NStartup.h"

void nstartupOfferFileManagerQt(NStartupCatalog& catalog) {
    catalog.offer(kQDFXControllerClassName, &QDFXConnectionFileManager::create);
}
