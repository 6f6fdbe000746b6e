// The clipboard helper's readers of what other programs put on the clipboard. The first input byte
// picks the reader: a DIB that is accepted becomes a BMP file whose DIB is the input again, with its
// pixel offset inside it; a CF_HTML block's header offsets lie inside the block, in order, and its
// fragment is the HTML given (when it had no markers); a URI list gives only absolute local paths. The
// DIB reader decodes the same bytes into a bitmap, and a file name from the other computer is kept only
// as one plain name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "app/NClipboardHelperForms.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NDIBImage.h"

namespace {

size_t fuzzClipboardField(const std::string& block, const char* name) {
    size_t at = block.find(name);
    FUZZ_CHECK(at != std::string::npos);
    return size_t(std::strtoull(block.c_str() + at + std::strlen(name), nullptr, 10));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (fuzzStartup(), true);
    (void)started;
    if (size == 0) return 0;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            uint64_t offset = nclipboardDIBPixelOffset(input);
            std::string bmp = nclipboardBMPFromDIB(input);
            FUZZ_CHECK(bmp.empty() == (offset == 0));
            if (!bmp.empty()) {
                FUZZ_CHECK(offset <= input.size());
                FUZZ_CHECK(nclipboardDIBFromBMP(bmp) == input);
            }
            (void)nclipboardDIBFromBMP(input);
            NRef<NData> dibData = NData::dataWithBytes(input.data(), input.size());
            NRef<NBitmap> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatBGRA32);
            bool alpha = false;
            if (NDIBImage::decodeDIB(dibData.get(), bitmap.get(), &alpha).isOK())
                FUZZ_CHECK(bitmap->size().width > 0 && bitmap->pixelData());
            std::string name = nclipboardSafeFileName(input);
            FUZZ_CHECK(name.empty() ||
                       (name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos));
            for (char c : name) FUZZ_CHECK(uint8_t(c) >= 0x20 && uint8_t(c) != 0x7f);
            break;
        }
        case 1: {
            std::string block = nclipboardCFHTMLBlock(input);
            size_t startHTML = fuzzClipboardField(block, "StartHTML:");
            size_t endHTML = fuzzClipboardField(block, "EndHTML:");
            size_t startFragment = fuzzClipboardField(block, "StartFragment:");
            size_t endFragment = fuzzClipboardField(block, "EndFragment:");
            FUZZ_CHECK(startHTML <= startFragment && startFragment <= endFragment && endFragment <= endHTML);
            FUZZ_CHECK(endHTML == block.size());
            if (input.find("<!--StartFragment-->") == std::string::npos)
                FUZZ_CHECK(block.substr(startFragment, endFragment - startFragment) == input);
            break;
        }
        default: {
            NRef<NArray> files = nclipboardFilesFromURIList(input);
            for (uint64_t i = 0; files && i < files->count(); ++i) {
                NRef<NObject> item = files->objectAtIndex(i);
                NRef<NString> path;
                if (NDictionary* entry = ncast<NDictionary>(item.get()))
                    path = entry->stringForKey(NSTR("path"));
                else if (NString* text = ncast<NString>(item.get()))
                    path = NRef<NString>(text);
                FUZZ_CHECK(path && path->UTF8String()[0] == '/');
            }
            break;
        }
    }
    return 0;
}
