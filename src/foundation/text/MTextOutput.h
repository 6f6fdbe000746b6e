// The foundation's sink for text, and its two general implementations.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NRange.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class NOutputStream;

// Every operation hands back a result code: 0 for success, negative for failure.
class MTextOutput : public virtual MObject {
    N_INTERFACE(MTextOutput)
public:
    virtual NResult writeCString(const char* text, NStringEncoding encoding) = 0;
    virtual NResult writeUTF8String(const char* text) { return writeCString(text, NStringEncodingUTF8); }
    virtual NResult writeString(NString* s) = 0;
    virtual NResult writeSubstring(NString* s, NRange range) = 0;
    virtual NResult writeUTF8Bytes(const char* bytes, uint64_t count) = 0;
    virtual NResult writeCharacters(const char16_t* units, uint64_t count) = 0;
    NResult writeCFormat(const char* format, ...);
    NResult writeFormat(NString* format, ...);
    virtual NResult writeCFormatV(const char* format, va_list arguments);
    virtual NResult writeFormatV(NString* format, va_list arguments);
    virtual NResult writeCharacter(char16_t unit) { return writeCharacters(&unit, 1); }
    virtual NResult writeCharacterRepeated(char16_t unit, uint64_t count) = 0;
};

// Turns all text into UTF-8 and writes it to an output stream.
class NTextToStream : public NObject, public MTextOutput {
    N_OBJECT(NTextToStream)
public:
    NTextToStream() = default;
    void* cast(const char* token) override;

    NResult setStream(NOutputStream* stream);
    NOutputStream* stream() const { return stream_; }

    NResult writeCString(const char* text, NStringEncoding encoding) override;
    NResult writeString(NString* s) override;
    NResult writeSubstring(NString* s, NRange range) override;
    NResult writeUTF8Bytes(const char* bytes, uint64_t count) override;
    NResult writeCharacters(const char16_t* units, uint64_t count) override;
    NResult writeCharacterRepeated(char16_t unit, uint64_t count) override;

protected:
    ~NTextToStream() override;

private:
    NOutputStream* stream_ = nullptr;  // retained
};

// Appends all text to a mutable string, which its owner may replace at any time.
class NTextToString : public NObject, public MTextOutput {
    N_OBJECT(NTextToString)
public:
    NTextToString() = default;
    void* cast(const char* token) override;

    void setString(NMutableString* string);
    NMutableString* string() const { return string_; }

    NResult writeCString(const char* text, NStringEncoding encoding) override;
    NResult writeString(NString* s) override;
    NResult writeSubstring(NString* s, NRange range) override;
    NResult writeUTF8Bytes(const char* bytes, uint64_t count) override;
    NResult writeCharacters(const char16_t* units, uint64_t count) override;
    NResult writeFormatV(NString* format, va_list arguments) override;
    NResult writeCharacterRepeated(char16_t unit, uint64_t count) override;

protected:
    ~NTextToString() override;

private:
    NMutableString* string_ = nullptr;  // retained
};
