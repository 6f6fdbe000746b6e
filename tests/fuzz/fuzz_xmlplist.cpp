// The XML property-list reader (and the XML side of the detecting entry). Whatever it accepts must
// write back as XML and read again.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NObject> value = NPropertyList::propertyListWithXMLBytes(bytes, size);
    if (!value) return 0;
    NRef<NData> again = NPropertyList::XMLDataWithPropertyList(value.get());
    FUZZ_CHECK(again);
    FUZZ_CHECK(NPropertyList::propertyListWithXMLData(again.get()));
    FUZZ_CHECK(NPropertyList::dataWithPropertyList(value.get()));
    return 0;
}
