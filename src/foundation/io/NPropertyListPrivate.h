// The two forms' readers and writers behind NPropertyList. Each answers its failure as a short text
// for the one log line NPropertyList writes.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"

class MObject;
class NMutableData;

namespace nplist {

NRef<NObject> readBinary(const uint8_t* bytes, uint64_t length, std::string* error);
// A value whose text is longer than maxTokenLength bytes fails the read.
NRef<NObject> readXML(const uint8_t* bytes, uint64_t length, uint64_t maxTokenLength, std::string* error);
// Append to `output`; false (with `output` possibly grown) on failure.
bool writeBinary(MObject* graph, uint32_t options, NMutableData* output, std::string* error);
bool writeXML(MObject* graph, NMutableData* output, std::string* error);

// Dates of the XML form: "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds (the fraction is dropped,
// rounding toward minus infinity). Reading also takes the shortened forms "YYYYZ", "YYYY-MMZ",
// "YYYY-MM-DDZ", "YYYY-MM-DDTHHZ" and "YYYY-MM-DDTHH:MMZ".
constexpr size_t kDateLength = 20;
// Writes exactly kDateLength characters (no terminator); false outside the years 0 to 9999.
bool formatDate(double secondsSince1970, char* out);
bool parseDate(const char* text, uint64_t length, double* secondsSince1970);

}  // namespace nplist
