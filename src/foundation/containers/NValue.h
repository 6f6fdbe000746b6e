// NValue boxes one plain structure (a range, point, size, rectangle, a raw pointer, or any bytes)
// with a type encoding string, so that it can travel in collections. The readers do not look at the
// encoding: read back the type that was stored. A boxed pointer is neither retained nor owned.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NRange.h"
#include "foundation/core/NVector.h"

class NString;

class NValue : public NObject {
    N_OBJECT(NValue)
public:
    // Copies the bytes and the encoding (null encoding: the empty text).
    NValue(const void* bytes, uint64_t length, const char* typeEncoding);

    static NRef<NValue> valueWithBytes(const void* bytes, uint64_t length, const char* typeEncoding);
    static NRef<NValue> valueWithPointer(const void* pointer);
    static NRef<NValue> valueWithRange(NRange range);
    static NRef<NValue> valueWithPoint(NPoint point);
    static NRef<NValue> valueWithSize(NSize size);
    static NRef<NValue> valueWithRect(NRect rect);
    static NRef<NValue> valueWithIntPoint(NIntPoint point);
    static NRef<NValue> valueWithIntSize(NIntSize size);
    static NRef<NValue> valueWithIntRect(NIntRect rect);

    // ---- object operations ----
    void* cast(const char* token) override;
    // Same bytes and same encoding.
    bool isEqual(MObject* other) override;
    // Over the value bytes only.
    uint64_t hash() override;
    // "<NValue: " + the value by its encoding + ">".
    NRef<NString> description() override;
    // A distinct equal value. (mutableCopy stays null.)
    NRef<NObject> copy() override;

    // ---- readers: a value shorter than the structure reads as zero past its end ----
    void* pointerValue() const;
    NRange rangeValue() const;
    NPoint pointValue() const;
    NSize sizeValue() const;
    NRect rectValue() const;
    NIntPoint intPointValue() const;
    NIntSize intSizeValue() const;
    NIntRect intRectValue() const;
    // Copies all value bytes; the buffer must hold valueLength bytes.
    void getValue(void* buffer) const;
    uint64_t valueLength() const { return value_.count; }
    // Owned by the value.
    const char* typeEncoding() const { return reinterpret_cast<const char*>(type_.items); }

protected:
    ~NValue() override;

private:
    NValue() = default;
    // Reads size bytes from the start, zero past the end of the value.
    void read(void* out, uint64_t size) const;
    template <class T>
    T readAs() const {
        T value;
        read(&value, sizeof value);
        return value;
    }

    NByteVector value_{};
    NByteVector type_{};  // the encoding with its terminating zero
};
