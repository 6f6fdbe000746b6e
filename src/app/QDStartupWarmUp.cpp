#include "app/QDStartupWarmUp.h"

#include <fontconfig/fontconfig.h>

#include "app/QDCrashReports.h"
#include "security/NAESCryptor.h"

QDStartupWarmUp::QDStartupWarmUp() : worker_("start warm-up"), device_("start device") {
    // Loading the configuration is safe beside another thread's first use: fontconfig keeps the first
    // configuration made and drops a second one.
    worker_.post([] { (void)FcInit(); });
    // OpenSSL's start and its cipher table, which the keychain's first cryptor needs right after the
    // application object is made.
    worker_.post([] { naesPrepareCiphers(); });
}

void QDStartupWarmUp::describeDeviceForCrashReports() {
    device_.post([] { qdDescribeDeviceForCrashReports(); });
}
