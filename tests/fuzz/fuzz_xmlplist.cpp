// The XML property-list reader (and the XML side of the detecting entry). Whatever it accepts must
// write back as XML and read again. The quick reader and expat must agree on every document: both
// refuse it, or both read the same value (the same bytes once written, in either form).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/io/NPropertyListPrivate.h"

namespace {

std::string bytesOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length())
                : std::string("-");
}

void checkTheReadersAgree(const uint8_t* bytes, size_t size) {
    std::string why, whyExpat;
    NRef<NObject> quick = nplist::readXML(bytes, size, kNPropertyListDefaultMaxTokenLength, &why);
    NRef<NObject> expat =
        nplist::readXMLWithExpat(bytes, size, kNPropertyListDefaultMaxTokenLength, &whyExpat);
    FUZZ_CHECK(!quick == !expat);
    if (!quick) {
        FUZZ_CHECK(why == whyExpat);
        return;
    }
    FUZZ_CHECK(bytesOf(NPropertyList::XMLDataWithPropertyList(quick.get()).get()) ==
               bytesOf(NPropertyList::XMLDataWithPropertyList(expat.get()).get()));
    FUZZ_CHECK(bytesOf(NPropertyList::dataWithPropertyList(quick.get()).get()) ==
               bytesOf(NPropertyList::dataWithPropertyList(expat.get()).get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    checkTheReadersAgree(bytes, size);
    NRef<NObject> value = NPropertyList::propertyListWithXMLBytes(bytes, size);
    if (!value) return 0;
    NRef<NData> again = NPropertyList::XMLDataWithPropertyList(value.get());
    FUZZ_CHECK(again);
    FUZZ_CHECK(NPropertyList::propertyListWithXMLData(again.get()));
    FUZZ_CHECK(NPropertyList::dataWithPropertyList(value.get()));
    return 0;
}
