// The strings' formatted creation and appending, through the foundation's formatter (NFormat.h).
// Kept apart from the rest of the strings so the formatter, which writes strings, sits above them.
#include <cstdarg>
#include <cstring>

#include "foundation/text/NFormat.h"
#include "foundation/text/NString.h"

NMutableStringPosix* NMutableStringPosix::withCFormat(bool mutableFlag, const char* format,
                                                      va_list arguments) {
    NMutableStringPosix* s =
        nformatToNewString(mutableFlag, format, format ? std::strlen(format) : 0, arguments);
    if (!mutableFlag) s->flags_ &= ~kMutable;
    return s;
}

NMutableStringPosix* NMutableStringPosix::withFormat(bool mutableFlag, NString* format, va_list arguments) {
    NMutableStringPosix* s =
        format ? nformatWideToNewString(mutableFlag, format->characters(), format->length(), arguments)
               : new NMutableStringPosix(true);
    if (!mutableFlag) s->flags_ &= ~kMutable;
    return s;
}

NRef<NString> NString::stringWithFormat(NString* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    NRef<NString> s = NRef<NString>::adoptNew(NMutableStringPosix::withFormat(false, format, arguments));
    va_end(arguments);
    return s;
}

NRef<NString> NString::stringWithCFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    NRef<NString> s = NRef<NString>::adoptNew(NMutableStringPosix::withCFormat(false, format, arguments));
    va_end(arguments);
    return s;
}

NRef<NString> NString::stringWithFormatV(NString* format, va_list arguments) {
    return NRef<NString>::adoptNew(NMutableStringPosix::withFormat(false, format, arguments));
}

NRef<NString> NString::stringWithCFormatV(const char* format, va_list arguments) {
    return NRef<NString>::adoptNew(NMutableStringPosix::withCFormat(false, format, arguments));
}

NRef<NMutableString> NMutableString::stringWithFormat(NString* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    NRef<NMutableString> s =
        NRef<NMutableString>::adoptNew(NMutableStringPosix::withFormat(true, format, arguments));
    va_end(arguments);
    return s;
}

NRef<NMutableString> NMutableString::stringWithFormatArguments(NString* format, va_list arguments) {
    return NRef<NMutableString>::adoptNew(NMutableStringPosix::withFormat(true, format, arguments));
}

NRef<NMutableString> NString::stringByAppendingFormat(NString* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    NRef<NMutableString> result = stringByAppendingFormatV(format, arguments);
    va_end(arguments);
    return result;
}

NRef<NMutableString> NString::stringByAppendingFormatV(NString* format, va_list arguments) {
    NRef<NMutableString> result = mutableCopyString();
    result->appendFormatV(format, arguments);
    return result;
}

int NMutableString::appendFormat(NString* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int count = appendFormatV(format, arguments);
    va_end(arguments);
    return count;
}

int NMutableString::appendCFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int count = appendCFormatV(format, arguments);
    va_end(arguments);
    return count;
}

int NMutableString::appendFormatV(NString* format, va_list arguments) {
    if (!editable() || !format) return 0;
    invalidateCString();
    return nformatWideToString(this, format->characters(), format->length(), arguments);
}

int NMutableString::appendCFormatV(const char* format, va_list arguments) {
    if (!editable() || !format) return 0;
    invalidateCString();
    return nformatToString(this, format, std::strlen(format), arguments);
}
