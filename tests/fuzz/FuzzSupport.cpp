#include "FuzzSupport.h"

#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"

namespace {

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
}

}  // namespace

void fuzzStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    nstartup(&offer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag :
         {"NPropertyList", "NJSON", "NXMLParser", "NBinaryDecoder", "NKeychainGeneric", "FileManager",
          "NHTTPHeader", "NHTTPRequest", "NMIMENode", "NHTTPCookie", "NHTTPDigestAuthChallenge",
          "NImageDecoderPNG", "NImageDecoderJPEG", "NGLModelLoader", "NGLModel"})
        logger->muteModule(tag);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartup();
    return 0;
}
