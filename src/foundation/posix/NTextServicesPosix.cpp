// The start-up offers of this OS's locale and date formatter.
#include "foundation/NStartup.h"
#include "foundation/posix/NDateFormatterPosix.h"
#include "foundation/posix/NLocalePosix.h"

void nstartupOfferTextServices(NStartupCatalog& catalog) {
    catalog.offer(NDateFormatterPosix::kClass, &nclassFactoryCreate<NDateFormatterPosix>,
                  NDateFormatter::kClass);
    catalog.offer(NLocalePosix::kClass, &nclassFactoryCreate<NLocalePosix>, NLocale::kClass);
}
