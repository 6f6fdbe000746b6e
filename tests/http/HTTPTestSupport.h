// Helpers of the HTTP tests: byte strings in and out of the library's objects, and running python3.
#pragma once

#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

inline NRef<NString> str(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

inline std::string text(NString* string) {
    return string ? string->stdString(NStringEncodingUTF8) : std::string("(null)");
}

inline std::string bytes(NData* data) {
    return data ? data->stdString() : std::string("(null)");
}

inline NRef<NData> data(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}
