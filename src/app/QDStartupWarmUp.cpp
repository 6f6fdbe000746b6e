#include "app/QDStartupWarmUp.h"

#include <fontconfig/fontconfig.h>

QDStartupWarmUp::QDStartupWarmUp() : worker_("start warm-up") {
    // Loading the configuration is safe beside another thread's first use: fontconfig keeps the first
    // configuration made and drops a second one.
    worker_.post([] { (void)FcInit(); });
}
