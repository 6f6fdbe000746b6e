// Helpers shared by the codings of media types and samples.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "foundation/core/NObject.h"
#include "foundation/io/MDataCoding.h"

// Any field as an object by its wire kind (MDataDecoder::decodeObjectForKey). A nested field comes
// back as a decoder over a copy of its bytes that the decoder owns, so the value stays valid after
// the caller's bytes are gone (a decoder over a caller's buffer hands out nested decoders that only
// borrow those bytes). The first failing read answers its status.
NResult nmediaDecodeValue(MDataDecoder* decoder, int32_t field, uint64_t occurrence, NRef<NObject>* value);

// Walks the fields of a decoder in wire order, with each field's occurrence index among the fields of
// the same number: calls visit(field, occurrence) until it answers a failure, which is the answer.
template <class Visit>
NResult nmediaForEachField(MDataDecoder* decoder, Visit visit);

// ---- implementation ----

template <class Visit>
NResult nmediaForEachField(MDataDecoder* decoder, Visit visit) {
    std::unordered_map<int32_t, uint64_t> seen;
    uint64_t count = decoder->fieldCount();
    for (uint64_t i = 0; i < count; ++i) {
        int32_t field = decoder->fieldNumberAtIndex(i);
        NResult result = visit(field, seen[field]++);
        if (result != NResultOK) return result;
    }
    return NResultOK;
}
