// JSON (RFC 8259) to and from the foundation's objects.
//
// Reading gives NMutableDictionary (string keys; a repeated key keeps its last value), NMutableArray,
// NString, NNumber (true and false as the shared booleans; integers as integer numbers, unsigned 64-bit
// where the value needs it; numbers with a fraction or an exponent as doubles) and NNull. Any value may
// be the top one. Nesting deeper than kNJSONMaxDepth is refused.
//
// Writing is compact (no white space) and pure ASCII: characters above U+007F and control characters
// are written as \uXXXX escapes, so the text can travel in a header. A double always shows a fraction
// or an exponent ("2.0"), so it reads back as a double. Writing fails for any other class, a
// dictionary key that is no string, a number that is not finite, a container inside itself and
// nesting deeper than kNJSONMaxDepth.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class MObject;
class NData;
class NString;

constexpr int32_t kNJSONMaxDepth = 512;

// The default limit of one string (value or key) when reading, measured as written between its quotes
// (bytes of UTF-8 data, or units of a string given to parse). 16 MiB is far above any text this client
// exchanges as JSON, and keeps what one hostile document can make the reader allocate for a single
// string to about twice that.
constexpr uint64_t kNJSONDefaultMaxTokenLength = uint64_t(16) << 20;

struct NJSONReadOptions {
    // A longer string makes the read fail (logged with its offset) and answer null.
    uint64_t maxTokenLength = kNJSONDefaultMaxTokenLength;
};

class NJSON {
public:
    // 0 and the retained graph in `result`, or NResultFail (a syntax error, logged with its offset)
    // and null. NResultInvalidArguments for null text.
    static NResult parse(NString* text, NRef<NObject>* result, const NJSONReadOptions& options = {});
    // The same from UTF-8 data (a leading byte-order mark is skipped); null on any error. The data is
    // read in place: only the values it holds are allocated.
    static NRef<NObject> objectWithData(NData* data, const NJSONReadOptions& options = {});

    // 0 and the text in `result`; a negative status and null when the graph cannot be written (an
    // object of another class logs "don't know how to jsonize %N").
    static NResult stringWithObject(MObject* graph, NRef<NString>* result);
    // The text, or null when the graph cannot be written.
    static NRef<NString> stringWithObjectOrNull(MObject* graph);
    // The text as UTF-8 data, or null.
    static NRef<NData> dataWithObject(MObject* graph);
    // The same text appended to `out`, for a caller that writes a larger text around it; on failure
    // `out` may end in part of it.
    static NResult appendObject(std::string& out, MObject* graph);
    // `text` as the writer writes a string (quoted and escaped, pure ASCII), appended to `out`; null
    // is written as the empty string.
    static void appendString(std::string& out, NString* text);

    NJSON() = delete;
};
