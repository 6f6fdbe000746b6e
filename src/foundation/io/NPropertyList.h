// Property lists: the stored and wire form of dictionaries, arrays, strings, numbers, data and dates,
// in the binary form ("bplist00") and the XML form.
//
// Values and what they become:
//   NDictionary (string keys)  dict        NString  string (binary: ASCII bytes when every unit is
//   NArray                     array                below 0x80, else UTF-16 big-endian units)
//   NSet                       set (binary only)    NData    data (XML: base64)
//   NNumber bool               true / false         NDate    date (seconds since 2001-01-01 UTC)
//   NNumber integer            integer (1, 2, 4 or 8 bytes; unsigned 64-bit values above the signed
//                              range take 16 bytes)
//   NNumber float / double     real (4 / 8 bytes; XML keeps the double value)
// The readers build immutable containers; a binary list that refers to one object from several
// places gets the same (immutable) object in each. The binary writer likewise writes a container
// object that appears in several places once.
//
// Every reader takes outside input: offsets and counts are checked against the bytes present, nesting
// is limited to kNPropertyListMaxDepth, object-reference cycles are refused, and XML gets no entity
// declarations and no external entities. Anything malformed answers null with one log line (tag
// "NPropertyList"); nothing that the input says is trusted.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class MObject;
class NData;
class NMutableData;
class NString;

// The deepest nesting of containers the readers accept and the writers write.
constexpr int32_t kNPropertyListMaxDepth = 512;

// The default limit of one value of the XML form (a key, a string, the base64 text of a data blob,
// any other value's text), in bytes as written. 16 MiB is far above any list this client stores or
// receives, and bounds what one hostile document can make the reader hold for a single value to a
// few times that. The binary form needs no such limit: its values cannot be longer than its bytes.
constexpr uint64_t kNPropertyListDefaultMaxTokenLength = uint64_t(16) << 20;

struct NPropertyListReadOptions {
    // A longer value makes the read fail with a log line and answer null.
    uint64_t maxTokenLength = kNPropertyListDefaultMaxTokenLength;
};

// Writer option: equal strings and equal numbers are written once and shared by reference.
constexpr uint32_t kNPropertyListWriteUnique = 1;

class NPropertyList {
public:
    // ---- reading: the retained root object, or null ----
    // Either form: data that starts with "bplist0" is read as binary, anything else as XML.
    static NRef<NObject> propertyListWithData(NData* data, const NPropertyListReadOptions& options = {});
    static NRef<NObject> propertyListWithBytes(const void* bytes, uint64_t length,
                                               const NPropertyListReadOptions& options = {});
    // The XML form only; binary data is refused.
    static NRef<NObject> propertyListWithXMLData(NData* data, const NPropertyListReadOptions& options = {});
    static NRef<NObject> propertyListWithXMLBytes(const void* bytes, uint64_t length,
                                                  const NPropertyListReadOptions& options = {});
    // The binary form only: longer than 38 bytes, starting with "bplist0", with a valid trailer.
    static NRef<NObject> binaryPropertyListWithData(NData* data);
    static NRef<NObject> binaryPropertyListWithBytes(const void* bytes, uint64_t length);
    // The whole file read in either form; null when it is missing, unreadable or no property list.
    static NRef<NObject> propertyListWithContentsOfFile(NString* path);

    // ---- writing ----
    // The graph as a binary property list; `options` may hold kNPropertyListWriteUnique. Null when
    // the graph holds something no property list can hold (another class, a dictionary key that is
    // no string, a container inside itself, nesting deeper than kNPropertyListMaxDepth).
    static NRef<NData> dataWithPropertyListFlagged(MObject* graph, uint32_t options);
    static NRef<NData> dataWithPropertyList(MObject* graph) { return dataWithPropertyListFlagged(graph, 0); }
    // Appends the binary form to `output`: 0, or negative with `output` unchanged.
    static NResult writeToData(MObject* graph, NMutableData* output, uint32_t options = 0);
    // The graph as an XML property list (UTF-8). Null as above, and for sets, and for strings holding
    // characters XML cannot carry (control characters other than tab, line feed and carriage
    // return, unpaired surrogates, U+FFFE and U+FFFF).
    static NRef<NData> XMLDataWithPropertyList(MObject* graph);

    // Writes the binary form to the path, replacing the file atomically (a temporary file beside it
    // renamed into place; a replaced file keeps its permission bits, a new one gets 0644). 0; NResultFail
    // when the file cannot be written; NResultInvalidArguments when the graph cannot be written. The status
    // also goes to `status` when it is not null.
    static NResult writeToFile(NResult* status, MObject* graph, NString* path, uint32_t options);
    // The same with kNPropertyListWriteUnique.
    static NResult writeToFileFlagged(NResult* status, MObject* graph, NString* path) {
        return writeToFile(status, graph, path, kNPropertyListWriteUnique);
    }
    // The XML form written the same way.
    static NResult writeXMLToFile(NResult* status, MObject* graph, NString* path);

    NPropertyList() = delete;
};
