#include "http/NHTTPText.h"

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

namespace {

char16_t lowerASCII(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
}

}  // namespace

bool nhttpEqualsIgnoringCase(NString* a, NString* b) {
    if (!a || !b || a->length() != b->length()) return false;
    for (uint64_t i = 0; i < a->length(); ++i)
        if (lowerASCII(a->characterAtIndex(i)) != lowerASCII(b->characterAtIndex(i))) return false;
    return true;
}

bool nhttpHasPrefixIgnoringCase(NString* text, NString* prefix) {
    if (!text || !prefix || text->length() < prefix->length()) return false;
    for (uint64_t i = 0; i < prefix->length(); ++i)
        if (lowerASCII(text->characterAtIndex(i)) != lowerASCII(prefix->characterAtIndex(i))) return false;
    return true;
}

NRef<NMutableString> nhttpLowercase(NString* text) {
    if (!text) return nullptr;
    NRef<NMutableString> lower = NMutableString::string();
    for (uint64_t i = 0; i < text->length(); ++i)
        lower->appendCharacter(lowerASCII(text->characterAtIndex(i)));
    return lower;
}

NRef<NMutableString> nhttpTrim(NString* text) {
    return text ? text->stringByTrimmingWhitespace() : nullptr;
}

std::string nhttpUTF8(NString* text) {
    std::string bytes;
    if (text) (void)text->encodedBytes(NStringEncodingUTF8, &bytes);  // empty when it has no UTF-8 form
    return bytes;
}

NRef<NMutableArray> nhttpSplitOutsideQuotes(NString* text, char16_t separator) {
    NRef<NMutableArray> pieces = NMutableArray::array();
    if (!text) return pieces;
    uint64_t start = 0;
    bool quoted = false;
    for (uint64_t i = 0; i < text->length(); ++i) {
        const char16_t unit = text->characterAtIndex(i);
        if (quoted && unit == u'\\') {
            ++i;  // the escaped character, whatever it is
        } else if (unit == u'"') {
            quoted = !quoted;
        } else if (!quoted && unit == separator) {
            pieces->addObject(text->substringWithRange(NRange{start, i - start}).get());
            start = i + 1;
        }
    }
    pieces->addObject(text->substringFromIndex(start).get());
    return pieces;
}

NRef<NString> nhttpUnquote(NString* text) {
    if (!text) return nullptr;
    const uint64_t n = text->length();
    if (n < 2 || text->characterAtIndex(0) != u'"' || text->characterAtIndex(n - 1) != u'"')
        return NRef<NString>(text);
    NRef<NMutableString> value = NMutableString::string();
    for (uint64_t i = 1; i + 1 < n; ++i) {
        char16_t unit = text->characterAtIndex(i);
        if (unit == u'\\' && i + 2 < n) unit = text->characterAtIndex(++i);
        value->appendCharacter(unit);
    }
    return value;
}

NRef<NMutableString> nhttpQuote(NString* text) {
    NRef<NMutableString> quoted = NMutableString::string();
    quoted->appendCharacter(u'"');
    for (uint64_t i = 0; text && i < text->length(); ++i) {
        const char16_t unit = text->characterAtIndex(i);
        if (unit == u'"' || unit == u'\\') quoted->appendCharacter(u'\\');
        quoted->appendCharacter(unit);
    }
    quoted->appendCharacter(u'"');
    return quoted;
}
