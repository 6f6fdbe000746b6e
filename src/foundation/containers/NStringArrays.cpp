// The string operation that builds an array: splitting at a separator.
// Declared with the strings (NString.h) and kept with the containers, which sit above the strings.
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

NRef<NMutableArray> NString::componentsSeparatedByString(NString* separator) {
    NRef<NMutableArray> pieces = NMutableArray::array();
    if (length_ == 0) return pieces;
    if (!separator || separator->length_ == 0) {
        pieces->addObject(copyString().get());
        return pieces;
    }
    uint64_t position = 0;
    while (position < length_) {
        NRange found = rangeOfStringOptionsRange(separator, 0, NRange{position, length_ - position});
        if (found.location == NNotFound) {
            pieces->addObject(substringFromIndex(position).get());
            break;
        }
        pieces->addObject(substringWithRange(NRange{position, found.location - position}).get());
        position = found.location + found.length;
    }
    return pieces;
}
