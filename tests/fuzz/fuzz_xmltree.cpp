// The XML tree.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NXMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes, size, false);
    NRef<NXMLParser> parser = NXMLParser::parserWithData(data.get());
    NRef<NXMLElement> root;
    if (parser->parse(&root) == 0) {
        FUZZ_CHECK(root);
        root->text();
        root->children()->count();
    }
    return 0;
}
