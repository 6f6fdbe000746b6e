#include "foundation/qt/FoundationQtStartup.h"

#include "foundation/NStartup.h"
#include "foundation/qt/NDateFormatterQt.h"
#include "foundation/qt/NFileIconExtractorQt.h"
#include "foundation/qt/NTextServicesQt.h"

void nstartupOfferFoundationQt(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.offer(NDateFormatterQt::kClass, &nclassFactoryCreate<NDateFormatterQt>, NDateFormatter::kClass);
    catalog.offer(NTextServicesQt::kClass, &nclassFactoryCreate<NTextServicesQt>, NTextServices::kClass);
    catalog.offer(NFileIconExtractorQt::kClass, &nclassFactoryCreate<NFileIconExtractorQt>,
                  NFileIconExtractor::kClass);
}
