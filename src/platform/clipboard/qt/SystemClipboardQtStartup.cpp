#include "platform/clipboard/qt/SystemClipboardQtStartup.h"

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "platform/clipboard/qt/NOleClipboardQt.h"
#include "platform/clipboard/qt/NSystemClipboardQt.h"

void nstartupOfferSystemClipboardQt(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.offer(NSystemClipboardQt::kClass, &nclassFactoryCreate<NSystemClipboardQt>,
                  NSystemClipboard::kClass);
    catalog.offer(NOleClipboardQt::kClass, &nclassFactoryCreate<NOleClipboardQt>, NOleClipboard::kClass);
}
