// The readers of outside input into a computer's settings: ".rdp" files, connection links and
// ".vncloc" files. The first byte chooses the reader, the rest is its input. Whatever they accept is a
// computer with an address; whatever they refuse leaves no settings (and for links an error text).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NURL.h"
#include "foundation/text/NString.h"
#include "settings/QDSettingsFromURL.h"
#include "settings/RDPFileImport.h"
#include "settings/SettingsStartup.h"
#include "settings/VNCLocationImport.h"

namespace {

enum Reader : uint8_t { kRDPFile = 0, kLink = 1, kVNCLocation = 2, kReaderCount = 3 };

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSettings);
}

void checkComputer(RFBServerSettings* settings) {
    NRef<NString> address = settings->address();
    FUZZ_CHECK(address && address->length() > 0);
    FUZZ_CHECK(settings->dictionaryRepresentation());
    FUZZ_CHECK(settings->description());
}

void readRDPFile(NData* data) {
    NRef<RDPSettings> settings;
    NResult status = RDPFileImport::importSettingsFromFile(NSTR("fuzz"), data, nullptr, &settings);
    FUZZ_CHECK((status == NResultOK) == (settings != nullptr));
    if (settings) checkComputer(settings.get());
}

void readLink(NData* data) {
    NRef<NString> text = NString::stringWithData(data, NStringEncodingUTF8);
    NRef<NURL> url = text ? NURL::URLWithString(text.get()) : nullptr;
    if (!url) return;
    NRef<NError> error;
    uint32_t flags = 0;
    NRef<RFBServerSettings> settings = QDSettingsFromURL::settingsWithURLString(url.get(), &error, &flags);
    FUZZ_CHECK((settings != nullptr) != (error != nullptr));
    if (error) FUZZ_CHECK(error->localizedDescription());
    if (settings) FUZZ_CHECK(settings->validate());
}

void readVNCLocation(NData* data) {
    NRef<RFBSettings> settings;
    NResult status = importVNCLocation(NSTR("fuzz"), data, nullptr, &settings);
    FUZZ_CHECK((status == NResultOK) == (settings != nullptr));
    if (settings) checkComputer(settings.get());
}

}  // namespace

// The settings need their own start-up (the settings classes), so this target does not share
// FuzzSupport.cpp's.
void fuzzStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    nstartup(&offer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag :
         {"NPropertyList", "NXMLParser", "RDPFileImport", "QDSettingsFromURL", "VNCLocationImport",
          "RFBServerSettings", "RFBSettings", "RDPSettings", "QDPSettings"})
        logger->muteModule(tag);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    NRef<NData> data = NData::dataWithBytes(bytes + 1, size - 1);
    switch (bytes[0] % kReaderCount) {
        case kRDPFile:
            readRDPFile(data.get());
            break;
        case kLink:
            readLink(data.get());
            break;
        default:
            readVNCLocation(data.get());
            break;
    }
    return 0;
}
