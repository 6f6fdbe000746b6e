#include "filemanager/qt/FileManagerQtStartup.h"

#include "app/QDServerConnection.h"
#include "filemanager/qt/QDFXWindowController.h"
#include "filemanager/qt/QDQtFileTransferSupervisor.h"
#include "foundation/NStartup.h"

void nstartupOfferFileManagerQt(NStartupCatalog& catalog) {
    catalog.offer(kQDFXControllerClassName, &QDFXConnectionFileManager::create);
    catalog.offer(QDQtFileTransferSupervisor::kClass, &QDQtFileTransferSupervisor::create,
                  QDFileTransferSupervisor::kClass);
}
