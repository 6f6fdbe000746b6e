// Boxed numbers and the null object.
//
// An NNumber holds one value of one of seven types and never changes. Integers are normalised when
// made: a value in the signed 32-bit range always gets NNumberTypeInt. The booleans and the integers
// 0 to 9 are shared numbers, made once per process. Equal numbers hash alike.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class NString;

// The type tags; property-list and message writers choose their encodings by them.
enum NNumberType : int32_t {
    NNumberTypeBool = 0,
    NNumberTypeInt = 1,
    NNumberTypeLongLong = 2,
    NNumberTypeFloat = 3,
    NNumberTypeDouble = 4,
    NNumberTypeUnsignedInt = 5,
    NNumberTypeUnsignedLongLong = 6,
};

class NNumber : public NObject {
    N_OBJECT(NNumber)
public:
    // ---- creation: retained; shared numbers are retained once more for the caller ----
    static NRef<NNumber> numberWithBool(bool value);
    static NRef<NNumber> trueNumber();
    static NRef<NNumber> falseNumber();
    static NRef<NNumber> numberWithInt(int32_t value);
    static NRef<NNumber> numberWithUnsignedInt(uint32_t value);
    static NRef<NNumber> numberWithUnsignedChar(uint8_t value);
    static NRef<NNumber> numberWithLongLong(int64_t value);
    static NRef<NNumber> numberWithInteger(int64_t value) { return numberWithLongLong(value); }
    static NRef<NNumber> numberWithUnsignedLongLong(uint64_t value);
    static NRef<NNumber> numberWithFloat(float value);
    static NRef<NNumber> numberWithDouble(double value);
    // Releases the shared numbers (the last step of the process); a later request makes them again.
    static void releaseSharedNumbers();

    // ---- object operations ----
    void* cast(const char* token) override;
    // Booleans equal booleans; integers of any tag compare by their 64-bit value; floating numbers
    // by their double value. A boolean never equals an integer, an integer never a floating number.
    bool isEqual(MObject* other) override;
    // Integers hash by their 64-bit value, floating numbers by their double value (an integral value
    // hashes like that integer; -0.0 like 0.0), booleans as 0 or 1.
    uint64_t hash() override;
    NRef<NString> description() override { return stringValue(); }
    // A new number of the same type and value (never a shared one).
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override { return copy(); }

    // ---- reading ----
    bool boolValue() const;
    int32_t intValue() const;
    uint32_t unsignedIntValue() const;
    int64_t longValue() const { return longLongValue(); }
    int64_t longLongValue() const;
    uint64_t unsignedLongLongValue() const;
    float floatValue() const;
    double doubleValue() const;
    // "true" / "false", "%d", "%u", "%lld", "%llu", or "%f" of the double value.
    NRef<NString> stringValue();
    NNumberType numberType() const { return type_; }
    bool isInteger() const;
    bool isFloatingPoint() const { return type_ == NNumberTypeFloat || type_ == NNumberTypeDouble; }
    bool isInt() const { return type_ == NNumberTypeInt; }
    bool fitsUnsignedInt() const;
    // -1, 0 or 1: by the double values when either number is floating (NaN gives 0), else by the
    // 64-bit values (booleans count as 0 and 1).
    int compare(NNumber* other) const;

protected:
    ~NNumber() override = default;

private:
    union Value {
        uint8_t b;
        int32_t i;
        uint32_t u;
        float f;
        int64_t ll;
        uint64_t ull;
        double d;
    };
    NNumber(NNumberType type, Value value) : value_(value), type_(type) {}
    static NRef<NNumber> make(NNumberType type, Value value);
    static NRef<NNumber> shared(int index);  // 0 false, 1 true, 2 + n the int n

    Value value_;
    NNumberType type_;
};

// The object that stands for "no value" inside collections: one per process.
class NNull : public NObject {
    N_OBJECT(NNull)
public:
    // The shared instance, retained.
    static NRef<NNull> null();
    // The factory function of the class: a new instance with the count 0.
    static NObject* create();

    void* cast(const char* token) override;
    uint64_t hash() override { return 0; }

protected:
    NNull() = default;
    ~NNull() override = default;
};
