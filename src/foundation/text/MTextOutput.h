// The foundation's sink for text, and its two general implementations.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NRange.h"
#include "foundation/text/NString.h"

class NOutputStream;

// Every operation hands back a result code: 0 for success, negative for failure.
class MTextOutput : public virtual MObject {
    N_INTERFACE(MTextOutput)
public:
    virtual int32_t writeCString(const char* text, NStringEncoding encoding) = 0;
    virtual int32_t writeUTF8String(const char* text) { return writeCString(text, NStringEncodingUTF8); }
    virtual int32_t writeString(NString* s) = 0;
    virtual int32_t writeSubstring(NString* s, NRange range) = 0;
    virtual int32_t writeUTF8Bytes(const char* bytes, uint64_t count) = 0;
    virtual int32_t writeCharacters(const char16_t* units, uint64_t count) = 0;
    int32_t writeCFormat(const char* format, ...);
    int32_t writeFormat(NString* format, ...);
    virtual int32_t writeCFormatV(const char* format, va_list arguments);
    virtual int32_t writeFormatV(NString* format, va_list arguments);
    virtual int32_t writeCharacter(char16_t unit) { return writeCharacters(&unit, 1); }
    virtual int32_t writeCharacterRepeated(char16_t unit, uint64_t count) = 0;
};

// Turns all text into UTF-8 and writes it to an output stream.
class NTextToStream : public NObject, public MTextOutput {
    N_OBJECT(NTextToStream)
public:
    NTextToStream() = default;
    void* cast(const char* token) override;

    int32_t setStream(NOutputStream* stream);
    NOutputStream* stream() const { return stream_; }

    int32_t writeCString(const char* text, NStringEncoding encoding) override;
    int32_t writeString(NString* s) override;
    int32_t writeSubstring(NString* s, NRange range) override;
    int32_t writeUTF8Bytes(const char* bytes, uint64_t count) override;
    int32_t writeCharacters(const char16_t* units, uint64_t count) override;
    int32_t writeCharacterRepeated(char16_t unit, uint64_t count) override;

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

    int32_t writeCString(const char* text, NStringEncoding encoding) override;
    int32_t writeString(NString* s) override;
    int32_t writeSubstring(NString* s, NRange range) override;
    int32_t writeUTF8Bytes(const char* bytes, uint64_t count) override;
    int32_t writeCharacters(const char16_t* units, uint64_t count) override;
    int32_t writeFormatV(NString* format, va_list arguments) override;
    int32_t writeCharacterRepeated(char16_t unit, uint64_t count) override;

protected:
    ~NTextToString() override;

private:
    NMutableString* string_ = nullptr;  // retained
};
