#include "foundation/containers/NNumber.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/text/NString.h"

namespace {

// The shared numbers: false, true, then the ints 0 to 9. Made on first request under the lock;
// the flag lets later requests skip the lock.
constexpr int kSharedCount = 12;
NNumber* gSharedNumbers[kSharedCount] = {};
std::atomic<bool> gSharedMade{false};

std::mutex& sharedNumbersLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: usable until the very end
    return *lock;
}

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Float-to-integer conversions toward zero that stay defined for every input: values beyond the
// target saturate, NaN reads as 0.
int64_t truncateToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= kTwoTo63) return std::numeric_limits<int64_t>::max();
    if (d < -kTwoTo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

int32_t truncateToInt32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

uint64_t truncateToUInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d < 0) return static_cast<uint64_t>(truncateToInt64(d));
    if (d >= kTwoTo64) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(d);
}

float roundToFloat(double d) {
    if (d > FLT_MAX && !std::isinf(d)) return std::numeric_limits<float>::infinity();
    if (d < -FLT_MAX && !std::isinf(d)) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Creation

NRef<NNumber> NNumber::make(NNumberType type, Value value) {
    return NRef<NNumber>::adoptNew(new NNumber(type, value));
}

NRef<NNumber> NNumber::shared(int index) {
    if (!gSharedMade.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(sharedNumbersLock());
        if (!gSharedMade.load(std::memory_order_relaxed)) {
            for (int i = 0; i < kSharedCount; ++i) {
                Value v{};
                NNumberType type;
                if (i < 2) {
                    type = NNumberTypeBool;
                    v.b = static_cast<uint8_t>(i);
                } else {
                    type = NNumberTypeInt;
                    v.i = i - 2;
                }
                NNumber* number = nadoptNew(new NNumber(type, v)).detach();
                NNumber* old = gSharedNumbers[i];
                gSharedNumbers[i] = number;
                if (old) old->release();
            }
            gSharedMade.store(true, std::memory_order_release);
        }
    }
    return NRef<NNumber>(gSharedNumbers[index]);
}

void NNumber::releaseSharedNumbers() {
    std::lock_guard<std::mutex> guard(sharedNumbersLock());
    if (!gSharedMade.load(std::memory_order_relaxed)) return;
    gSharedMade.store(false, std::memory_order_release);
    for (int i = 0; i < kSharedCount; ++i) {
        NNumber* number = gSharedNumbers[i];
        gSharedNumbers[i] = nullptr;
        if (number) number->release();
    }
}

NRef<NNumber> NNumber::numberWithBool(bool value) {
    return shared(value ? 1 : 0);
}

NRef<NNumber> NNumber::trueNumber() {
    return shared(1);
}

NRef<NNumber> NNumber::falseNumber() {
    return shared(0);
}

NRef<NNumber> NNumber::numberWithInt(int32_t value) {
    if (value >= 0 && value <= 9) return shared(2 + value);
    Value v{};
    v.i = value;
    return make(NNumberTypeInt, v);
}

NRef<NNumber> NNumber::numberWithUnsignedInt(uint32_t value) {
    if (value <= 9) return shared(2 + static_cast<int>(value));
    Value v{};
    if (value <= 2147483647u) {
        v.i = static_cast<int32_t>(value);
        return make(NNumberTypeInt, v);
    }
    v.u = value;
    return make(NNumberTypeUnsignedInt, v);
}

NRef<NNumber> NNumber::numberWithUnsignedChar(uint8_t value) {
    return numberWithUnsignedInt(value);
}

NRef<NNumber> NNumber::numberWithLongLong(int64_t value) {
    if (value >= 0 && value <= 9) return shared(2 + static_cast<int>(value));
    Value v{};
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
        v.i = static_cast<int32_t>(value);
        return make(NNumberTypeInt, v);
    }
    v.ll = value;
    return make(NNumberTypeLongLong, v);
}

NRef<NNumber> NNumber::numberWithUnsignedLongLong(uint64_t value) {
    if (value <= 9) return shared(2 + static_cast<int>(value));
    Value v{};
    if (value <= 2147483647u) {
        v.i = static_cast<int32_t>(value);
        return make(NNumberTypeInt, v);
    }
    if (value <= 4294967294u) {
        v.u = static_cast<uint32_t>(value);
        return make(NNumberTypeUnsignedInt, v);
    }
    v.ull = value;
    return make(NNumberTypeUnsignedLongLong, v);
}

NRef<NNumber> NNumber::numberWithFloat(float value) {
    Value v{};
    v.f = value;
    return make(NNumberTypeFloat, v);
}

NRef<NNumber> NNumber::numberWithDouble(double value) {
    Value v{};
    v.d = value;
    return make(NNumberTypeDouble, v);
}

// ---------------------------------------------------------------------------------------------------
// Object operations

void* NNumber::cast(const char* token) {
    N_CAST_AS(NNumber)
    return NObject::cast(token);
}

bool NNumber::isEqual(MObject* other) {
    NNumber* o = ncast<NNumber>(other);
    if (!o) return false;
    if (o == this) return true;
    if (type_ == NNumberTypeBool && o->type_ == NNumberTypeBool) return boolValue() == o->boolValue();
    if (isInteger() && o->isInteger()) return longLongValue() == o->longLongValue();
    if (isFloatingPoint() && o->isFloatingPoint()) return doubleValue() == o->doubleValue();
    return false;
}

uint64_t NNumber::hash() {
    if (type_ == NNumberTypeBool) return value_.b != 0 ? 1 : 0;
    if (isInteger()) return static_cast<uint64_t>(longLongValue());
    double d = doubleValue();
    if (d == 0) return 0;  // +0.0 and -0.0 are equal
    if (std::trunc(d) == d && d >= -kTwoTo63 && d < kTwoTo63)
        return static_cast<uint64_t>(static_cast<int64_t>(d));
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

NRef<NObject> NNumber::copy() {
    return make(type_, value_);
}

// ---------------------------------------------------------------------------------------------------
// Reading

bool NNumber::isInteger() const {
    return type_ == NNumberTypeInt || type_ == NNumberTypeLongLong || type_ == NNumberTypeUnsignedInt ||
           type_ == NNumberTypeUnsignedLongLong;
}

bool NNumber::fitsUnsignedInt() const {
    return (type_ == NNumberTypeInt && value_.i >= 0) || type_ == NNumberTypeUnsignedInt;
}

bool NNumber::boolValue() const {
    switch (type_) {
        case NNumberTypeBool:
            return value_.b != 0;
        case NNumberTypeInt:
            return value_.i != 0;
        case NNumberTypeUnsignedInt:
            return value_.u != 0;
        case NNumberTypeLongLong:
            return value_.ll != 0;
        case NNumberTypeUnsignedLongLong:
            return value_.ull != 0;
        // A non-zero floating value reads as true (a stored 1.0 is a switched-on setting).
        case NNumberTypeFloat:
            return value_.f != 0 && !std::isnan(value_.f);
        case NNumberTypeDouble:
            return value_.d != 0 && !std::isnan(value_.d);
    }
    return false;
}

int32_t NNumber::intValue() const {
    switch (type_) {
        case NNumberTypeBool:
            return value_.b != 0 ? 1 : 0;
        case NNumberTypeInt:
            return value_.i;
        case NNumberTypeUnsignedInt:
            return static_cast<int32_t>(value_.u);
        case NNumberTypeLongLong:
            return static_cast<int32_t>(static_cast<uint32_t>(value_.ll));
        case NNumberTypeUnsignedLongLong:
            return static_cast<int32_t>(static_cast<uint32_t>(value_.ull));
        case NNumberTypeFloat:
            return truncateToInt32(value_.f);
        case NNumberTypeDouble:
            return truncateToInt32(value_.d);
    }
    return 0;
}

uint32_t NNumber::unsignedIntValue() const {
    switch (type_) {
        case NNumberTypeBool:
            return value_.b != 0 ? 1 : 0;
        case NNumberTypeInt:
            return static_cast<uint32_t>(value_.i);
        case NNumberTypeUnsignedInt:
            return value_.u;
        case NNumberTypeLongLong:
            return static_cast<uint32_t>(value_.ll);
        case NNumberTypeUnsignedLongLong:
            return static_cast<uint32_t>(value_.ull);
        case NNumberTypeFloat:
            return static_cast<uint32_t>(truncateToInt64(value_.f));
        case NNumberTypeDouble:
            return static_cast<uint32_t>(truncateToInt64(value_.d));
    }
    return 0;
}

int64_t NNumber::longLongValue() const {
    switch (type_) {
        case NNumberTypeBool:
            return value_.b != 0 ? 1 : 0;
        case NNumberTypeInt:
            return value_.i;
        case NNumberTypeUnsignedInt:
            return value_.u;
        case NNumberTypeLongLong:
            return value_.ll;
        case NNumberTypeUnsignedLongLong:
            return static_cast<int64_t>(value_.ull);
        case NNumberTypeFloat:
            return truncateToInt64(value_.f);
        case NNumberTypeDouble:
            return truncateToInt64(value_.d);
    }
    return 0;
}

uint64_t NNumber::unsignedLongLongValue() const {
    switch (type_) {
        case NNumberTypeBool:
            return value_.b != 0 ? 1 : 0;
        case NNumberTypeInt:
            return static_cast<uint64_t>(static_cast<int64_t>(value_.i));
        case NNumberTypeUnsignedInt:
            return value_.u;
        case NNumberTypeLongLong:
            return static_cast<uint64_t>(value_.ll);
        case NNumberTypeUnsignedLongLong:
            return value_.ull;
        case NNumberTypeFloat:
            return truncateToUInt64(value_.f);
        case NNumberTypeDouble:
            return truncateToUInt64(value_.d);
    }
    return 0;
}

float NNumber::floatValue() const {
    switch (type_) {
        case NNumberTypeBool:
            return value_.b != 0 ? 1.0f : 0.0f;
        case NNumberTypeInt:
            return static_cast<float>(value_.i);
        case NNumberTypeUnsignedInt:
            return static_cast<float>(value_.u);
        case NNumberTypeLongLong:
            return static_cast<float>(value_.ll);
        case NNumberTypeUnsignedLongLong:
            return static_cast<float>(value_.ull);
        case NNumberTypeFloat:
            return value_.f;
        case NNumberTypeDouble:
            return roundToFloat(value_.d);
    }
    return 0;
}

double NNumber::doubleValue() const {
    switch (type_) {
        case NNumberTypeBool:
            return value_.b != 0 ? 1.0 : 0.0;
        case NNumberTypeInt:
            return value_.i;
        case NNumberTypeUnsignedInt:
            return value_.u;
        case NNumberTypeLongLong:
            return static_cast<double>(value_.ll);
        case NNumberTypeUnsignedLongLong:
            return static_cast<double>(value_.ull);
        case NNumberTypeFloat:
            return value_.f;
        case NNumberTypeDouble:
            return value_.d;
    }
    return 0;
}

NRef<NString> NNumber::stringValue() {
    char text[400];
    switch (type_) {
        case NNumberTypeBool:
            return NString::constantString(value_.b != 0 ? "true" : "false");
        case NNumberTypeInt:
            std::snprintf(text, sizeof text, "%d", value_.i);
            break;
        case NNumberTypeUnsignedInt:
            std::snprintf(text, sizeof text, "%u", value_.u);
            break;
        case NNumberTypeLongLong:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value_.ll));
            break;
        case NNumberTypeUnsignedLongLong:
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value_.ull));
            break;
        case NNumberTypeFloat:
        case NNumberTypeDouble:
            std::snprintf(text, sizeof text, "%f", doubleValue());
            break;
        default:
            text[0] = 0;
            break;
    }
    return NString::stringWithUTF8String(text);
}

int NNumber::compare(NNumber* other) const {
    if (isFloatingPoint() || other->isFloatingPoint()) {
        double a = doubleValue(), b = other->doubleValue();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    int64_t a = longLongValue(), b = other->longLongValue();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------------
// NNull

NRef<NNull> NNull::null() {
    static NNull* instance = [] {
        NNull* n = nadoptNew(new NNull).detach();  // held for the whole process
        return n;
    }();
    return NRef<NNull>(instance);
}

NObject* NNull::create() {
    return new NNull;
}

void* NNull::cast(const char* token) {
    N_CAST_AS(NNull)
    return NObject::cast(token);
}
