// The Dispatcher's link handling: the reader of links and `processURL` itself (no session classes are
// registered here, so nothing opens). Whatever the link, the Dispatcher either takes it (no alert)
// or shows exactly one alert; its redacted form stays as it is when redacted again; a "stored" link
// is one whose host is "stored" in some letter case.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/QDDispatcher.h"
#include "app/QDDispatcherRequests.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/text/NString.h"
#include "settings/SettingsStartup.h"

namespace {

void fuzzDispatcherURLOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSettings);
}

}  // namespace

// The settings classes need their own start-up, so this target does not share FuzzSupport.cpp's.
void fuzzStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    nstartup(&fuzzDispatcherURLOffer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"Dispatcher", "Connection", "QDSettingsFromURL", "RFBServerSettings",
                            "RFBSettings", "RDPSettings", "QDPSettings"})
        logger->muteModule(tag);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string raw(reinterpret_cast<const char*>(bytes), size);
    std::string once = qdRedactedRequestText(raw);
    FUZZ_CHECK(qdRedactedRequestText(once) == once);

    NRef<NString> text = NString::stringWithBytes(bytes, size, NStringEncodingUTF8);
    if (!text) return 0;
    QDURLRequest request = qdReadURLRequest(text.get());
    if (request.url) {
        FUZZ_CHECK(request.parameters);
        NRef<NString> host = request.url->host();
        FUZZ_CHECK(request.stored == (host && host->lowercaseString()->isEqual(NSTR("stored"))));
        FUZZ_CHECK(!request.byName || request.stored);
    }

    static NRef<QDDispatcher> dispatcher = [] {
        NRef<QDDispatcher> made = nnew<QDDispatcher>();
        return made;
    }();
    int alerts = 0;
    QDDispatcher::Hooks hooks;
    hooks.showAlert = [&alerts](NString* title, NString* body, NString* first, NString*) {
        FUZZ_CHECK(title && body && first);
        ++alerts;
        return 0;
    };
    hooks.activateMainWindow = [] {};
    dispatcher->setHooks(hooks);
    bool taken = dispatcher->processURL(text.get());
    FUZZ_CHECK(taken ? alerts == 0 : alerts == 1);
    FUZZ_CHECK(dispatcher->connections()->count() == 0);
    dispatcher->setHooks({});
    return 0;
}
