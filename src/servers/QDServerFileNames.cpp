#include "servers/QDServerFileNames.h"

#include <vector>

namespace {

bool qdserverFileNamesNeedsEscape(char16_t unit, bool first) {
    return unit == u'%' || unit == u'/' || unit == u'\\' || unit < 0x20 || unit == 0x7f ||
           (first && unit == u'.');
}

int qdserverFileNamesHexValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
}

}  // namespace

namespace qdserverfiles {

NRef<NString> escapedUid(NString* uid) {
    if (!uid || uid->length() == 0) return nullptr;
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::vector<char16_t> out;
    out.reserve(uid->length());
    for (uint64_t i = 0; i < uid->length(); ++i) {
        char16_t unit = uid->characterAtIndex(i);
        if (!qdserverFileNamesNeedsEscape(unit, i == 0)) {
            out.push_back(unit);
            continue;
        }
        out.push_back(u'%');
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(unit >> shift) & 0xf]);
    }
    return NString::stringWithCharacters(out.data(), out.size());
}

NRef<NString> uidFromEscapedName(NString* name) {
    if (!name || name->length() == 0) return nullptr;
    std::vector<char16_t> out;
    out.reserve(name->length());
    for (uint64_t i = 0; i < name->length(); ++i) {
        char16_t unit = name->characterAtIndex(i);
        if (unit != u'%') {
            if (qdserverFileNamesNeedsEscape(unit, i == 0)) return nullptr;
            out.push_back(unit);
            continue;
        }
        if (name->length() - i < 5) return nullptr;
        int value = 0;
        for (uint64_t k = 1; k <= 4; ++k) {
            int digit = qdserverFileNamesHexValue(name->characterAtIndex(i + k));
            if (digit < 0) return nullptr;
            value = value * 16 + digit;
        }
        out.push_back(static_cast<char16_t>(value));
        i += 4;
    }
    return NString::stringWithCharacters(out.data(), out.size());
}

NRef<NString> fileNameForUid(NString* uid, NString* extension) {
    NRef<NString> escaped = escapedUid(uid);
    if (!escaped || !extension) return nullptr;
    NRef<NMutableString> name = NMutableString::stringWithString(escaped.get());
    name->appendUTF8String(".");
    name->appendString(extension);
    return name;
}

NRef<NString> uidOfFileName(NString* name, NString* extension) {
    if (!name || !extension) return nullptr;
    NRef<NString> ext = name->pathExtension();
    if (!ext || !ext->isEqual(extension)) return nullptr;
    return uidFromEscapedName(name->stringByDeletingPathExtension().get());
}

}  // namespace qdserverfiles
