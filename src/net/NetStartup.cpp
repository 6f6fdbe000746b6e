// What the networking core offers to the start-up registrations.
#include "net/NetStartup.h"

#include <openssl/crypto.h>

#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/thread/NIOLoop.h"
#include "net/NSocketAddress.h"
#include "net/NSocksProxyClient.h"
#include "net/NetStartupPlatform.h"
#include "net/openssl/NOpenSSLHelper.h"
#include "net/openssl/NOpenSSLStream.h"

namespace {

// The I/O run loop's host-name resolutions hand NSocketAddress objects to their handlers.
void installAddressMaker() {
    NIOLoop::setAddressMaker(&NSocketAddressPosix::makeAddressObject);
}

// As the security library does (whichever is offered first runs): OpenSSL stays until the process is
// gone, so no exit handler of its own frees the locks that a thread ending at the same time takes.
void keepOpenSSLUntilExit() {
    (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace

void nstartupOfferNet(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
    nstartupOfferNetPosix(catalog);
    catalog.offer(NOpenSSLHelper::kClass, &nclassFactoryCreate<NOpenSSLHelper>);
    catalog.offer(NOpenSSLStream::kClass, &nclassFactoryCreate<NOpenSSLStream>, NSSLStream::kClass);
    catalog.offer(NSocksProxyClient::kClass, &nclassFactoryCreate<NSocksProxyClient>, NProxyClient::kClass);
    catalog.offerStep("OpenSSLUntilExit", &keepOpenSSLUntilExit);
    catalog.offerStep("NIOLoopAddressMaker", &installAddressMaker);
}
