#include "security/SecurityStartup.h"

#include <openssl/crypto.h>

#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "security/DeviceIdentityStartup.h"
#include "security/NKeychainGeneric.h"

namespace {

// OpenSSL frees its global locks in an exit handler of its own, while a thread that ends as the
// process exits may still be in OpenSSL's thread-exit handler, which takes one of them: OpenSSL is
// kept instead until the process is gone (the system reclaims it). This must come before the first
// use of OpenSSL, which decides whether the exit handler is installed.
void keepOpenSSLUntilExit() {
    (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace

void nstartupOfferSecurity(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    catalog.offerStep("OpenSSLUntilExit", &keepOpenSSLUntilExit);
    catalog.include(nstartupOfferDeviceIdentity);
    catalog.offer(NKeychainGeneric::kClass, &NKeychainGeneric::create, NKeychain::kClass);
}
