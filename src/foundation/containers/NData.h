// Byte data: NConstData holds a fixed run of bytes (its own copy or a caller's buffer), NMutableData a
// growable run. Both share equality, hashing, description, copies and sub-ranges through NData.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NRange.h"
#include "foundation/core/NResult.h"
#include "foundation/core/NVector.h"

class NInputStream;
class NMutableData;
class NMutableString;
class NString;

// Option of the byte searches: match only at the start or the end of the search range.
constexpr uint32_t NDataSearchAnchored = 2;

class NData : public NObject {
public:
    static constexpr char kClass[] = "NData";

    // ---- creation: retained, null only when memory runs out or as said ----
    // A copy of the bytes; null bytes or length 0 give an empty data.
    static NRef<NData> dataWithBytes(const void* bytes, uint64_t length);
    // Data over the caller's buffer; freed with nfree when the data goes, only when freeWhenDone.
    static NRef<NData> dataWithBytesNoCopy(const void* bytes, uint64_t length, bool freeWhenDone);
    // Takes over a block from nmalloc.
    static NRef<NData> dataWithOwnedBytes(void* bytes, uint64_t length);
    // The whole file; null when it cannot be opened or read.
    static NRef<NData> dataWithContentsOfFile(NString* path);
    // Everything the stream gives up to its end (read in steps of 2048 bytes with readFully); null on
    // any failure other than the end. The stream stays the caller's.
    static NRef<NData> dataWithContentsOfStream(NInputStream* stream);
    // Pairs of hexadecimal digits, either case; null for null text, an odd count or a non-digit.
    static NRef<NData> dataWithHexString(NString* text);
    static NRef<NData> dataWithHexCString(const char* text);

    // ---- object operations, shared by every data class ----
    void* cast(const char* token) override;
    bool isEqual(MObject* other) override;
    // 0 when empty; else the XOR of the first min(length / 8, 16) little-endian 64-bit words, XOR length.
    uint64_t hash() override;
    // "<data: " + the bytes as "%02X" (or a note on the size from 64 bytes on) + ">".
    NRef<NString> description() override;
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override;

    // ---- class operations ----
    // The first byte, null for empty data.
    virtual const uint8_t* bytes() = 0;
    // Copies the first min(count, length) bytes; nothing for a null destination.
    virtual void getBytes(void* destination, uint64_t count);
    // A new owning data with a copy of the range's bytes (the range is cut to the data).
    virtual NRef<NData> subdataWithRange(NRange range);
    virtual uint64_t length() = 0;

    // ---- other operations ----
    // Every byte as two lower-case hexadecimal digits.
    NRef<NMutableString> hexString();
    // The first match of the pattern; {NNotFound, 0} when there is none.
    NRange rangeOfBytes(const void* pattern, uint64_t patternLength, uint32_t options);
    NRange rangeOfBytesInRange(const void* pattern, uint64_t patternLength, uint32_t options, NRange range);
    NRange rangeOfData(NData* pattern, uint32_t options, NRange range);
    std::string stdString();
    // Writes the bytes to a temporary file beside the path and renames it into place, so the path
    // holds either the old or the whole new contents. 0 on success, NResultFail on failure.
    NResult writeToFile(NString* path, uint32_t permissions = 0644);

protected:
    NData() = default;
    ~NData() override = default;
};

class NConstData final : public NData {
    N_OBJECT(NConstData)
public:
    // Over the bytes as given; frees them with nfree on destruction unless borrowed.
    NConstData(const void* bytes, uint64_t length, bool borrowed);
    void* cast(const char* token) override;
    const uint8_t* bytes() override { return bytes_; }
    uint64_t length() override { return length_; }

protected:
    ~NConstData() override;

private:
    bool borrowed_;
    const uint8_t* bytes_;
    uint64_t length_;
};

class NMutableData final : public NData {
    N_OBJECT(NMutableData)
public:
    NMutableData();
    // reserveOnly: room for exactly size bytes, length 0; else size zero bytes.
    NMutableData(bool reserveOnly, uint64_t size);

    static NRef<NMutableData> data();
    static NRef<NMutableData> dataWithCapacity(uint64_t capacity);
    static NRef<NMutableData> dataWithLength(uint64_t length);
    static NRef<NMutableData> dataWithBytes(const void* bytes, uint64_t length);

    void* cast(const char* token) override;
    const uint8_t* bytes() override { return vector_.items; }
    uint64_t length() override { return vector_.count; }

    // The first byte; valid until the next change of length.
    uint8_t* mutableBytes() { return vector_.items; }
    uint64_t capacity() const { return vector_.capacity; }
    // Makes room for at least `capacity` bytes in all, so that appends up to it allocate nothing, and
    // keeps the room from then on (the data no longer gives memory back as it shrinks).
    void reserveCapacity(uint64_t capacity);
    // New bytes are not initialised.
    void resize(uint64_t length) { vector_.resize(length); }
    void setLength(uint64_t length) { resize(length); }
    void appendBytes(const void* bytes, uint64_t length);
    void appendByte(uint8_t byte) { appendBytes(&byte, 1); }
    void appendData(NData* other);
    // Null empties the data.
    void setData(NData* other);
    // The range is cut to the data.
    void replaceBytesInRange(NRange range, const void* bytes, uint64_t length);
    void removeBytesInRange(NRange range);

protected:
    ~NMutableData() override;

private:
    NByteVector vector_{};
};

// The debug printer's hex dump (core/NDebug.h) of the data's bytes, at its default level; lengths past
// the dump's 32-bit reach show their first 2 GiB. Nothing for null.
void ndebugDumpData(NData* data);
