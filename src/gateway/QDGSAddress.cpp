// The address rule (QDGSAddress.h).
#include "gateway/QDGSAddress.h"

#include <string>

#include "foundation/containers/NURL.h"
#include "foundation/text/NString.h"

namespace {

bool qdgsAddressHasScheme(NURL* url, const char* scheme) {
    NRef<NString> given = url->scheme();
    return given && given->compareCString(scheme, NStringEncodingUTF8) == 0;
}

bool qdgsAddressIsLoopbackHost(NString* host) {
    if (!host) return false;
    const std::string text = host->lowercaseString()->stdString(NStringEncodingUTF8);
    return text == "localhost" || text == "::1" || text == "[::1]" || text.rfind("127.", 0) == 0;
}

}  // namespace

bool qdgsIsAcceptableAddress(NURL* url) {
    if (!url) return false;
    if (qdgsAddressHasScheme(url, "https")) return true;
    return qdgsAddressHasScheme(url, "http") && qdgsAddressIsLoopbackHost(url->host().get());
}
