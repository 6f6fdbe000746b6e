// The reader of Apple scrap data (clipboard and drag content from Apple servers): every length and
// count is checked against the bytes left, a damaged tail keeps the flavours before it, and drag
// images are bounded. Whatever is read writes back as scrap data that reads to the same content.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "clipboard/ClipboardStartup.h"
#include "clipboard/QDClipboard.h"
#include "clipboard/QDClipboardScrap.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"

namespace {

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferClipboard);
}

NRef<NMutableData> readAndWrite(NData* scrap, NRef<QDClipboard>* clipboard) {
    *clipboard = nnew<QDClipboard>();
    NResult status = (*clipboard)->fillWithAppleScrapData(scrap);
    FUZZ_CHECK(status == NResultOK || status == NResultInsufficientData);
    return (*clipboard)->appleScrapData();
}

}  // namespace

// The clipboard needs the image coders (drag images), so this target does not share FuzzSupport.cpp's
// start-up.
void fuzzStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    nstartup(&offer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"QDClipboard", "NImageDecoderPNG", "NPropertyList"}) logger->muteModule(tag);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes, size, false);
    NRef<QDClipboard> clipboard;
    NRef<NMutableData> written = readAndWrite(data.get(), &clipboard);
    FUZZ_CHECK(clipboard->types()->count() <= size / 16);
    if (NRef<NBitmap> image = clipboard->dragImage()) {
        NIntSize imageSize = image->size();
        FUZZ_CHECK(imageSize.width * imageSize.height <= kQDClipboardDragImageMaxPixels);
        FUZZ_CHECK(clipboard->dragImageData());
    }
    (void)clipboard->string();  // decodes whatever the text types hold
    (void)clipboard->dibData();
    // What was read writes as whole scrap data, which reads back completely to the same bytes.
    NRef<QDClipboard> again;
    NRef<NMutableData> rewritten = readAndWrite(written.get(), &again);
    FUZZ_CHECK(again->types()->count() == clipboard->types()->count());
    FUZZ_CHECK(rewritten->isEqual(written.get()));
    return 0;
}
