#include "foundation/containers/NValue.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/text/NString.h"

// ---------------------------------------------------------------------------------------------------
// Geometry

namespace {

int64_t truncateCoordinate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// (offset × targetLength) / sourceLength rounded to the closest integer, halves away from zero,
// computed wide so that large coordinates cannot overflow.
int64_t mapCoordinate(int64_t offset, int64_t targetLength, int64_t sourceLength) {
    __int128 d = static_cast<__int128>(offset) * targetLength;
    __int128 h = sourceLength / 2;
    if (d < 0) h = -h;
    return static_cast<int64_t>((d + h) / sourceLength);
}

}  // namespace

NIntPoint NIntPoint::fromPoint(NPoint p) {
    return NIntPoint{truncateCoordinate(p.x), truncateCoordinate(p.y)};
}

NIntPoint NIntRect::mapPoint(NIntRect source, NIntPoint point, NIntRect target) {
    if (source.size.width == 0 || source.size.height == 0) return target.origin;
    return NIntPoint{
        mapCoordinate(point.x - source.origin.x, target.size.width, source.size.width) + target.origin.x,
        mapCoordinate(point.y - source.origin.y, target.size.height, source.size.height) + target.origin.y};
}

// ---------------------------------------------------------------------------------------------------
// NValue

NValue::NValue(const void* bytes, uint64_t length, const char* typeEncoding) {
    if (bytes && length > 0) {
        value_.resize(length);
        std::memcpy(value_.items, bytes, length);
    }
    if (!typeEncoding) typeEncoding = "";
    uint64_t n = std::strlen(typeEncoding) + 1;
    type_.resize(n);
    std::memcpy(type_.items, typeEncoding, n);
}

NValue::~NValue() {
    value_.freeItems();
    type_.freeItems();
}

NRef<NValue> NValue::valueWithBytes(const void* bytes, uint64_t length, const char* typeEncoding) {
    return nnew<NValue>(bytes, length, typeEncoding);
}

NRef<NValue> NValue::valueWithPointer(const void* pointer) {
    return nnew<NValue>(&pointer, sizeof pointer, kNPointerTypeEncoding);
}

NRef<NValue> NValue::valueWithRange(NRange range) {
    return nnew<NValue>(&range, sizeof range, kNRangeTypeEncoding);
}

NRef<NValue> NValue::valueWithPoint(NPoint point) {
    return nnew<NValue>(&point, sizeof point, NPoint::typeEncoding());
}

NRef<NValue> NValue::valueWithSize(NSize size) {
    return nnew<NValue>(&size, sizeof size, NSize::typeEncoding());
}

NRef<NValue> NValue::valueWithRect(NRect rect) {
    return nnew<NValue>(&rect, sizeof rect, NRect::typeEncoding());
}

NRef<NValue> NValue::valueWithIntPoint(NIntPoint point) {
    return nnew<NValue>(&point, sizeof point, NIntPoint::typeEncoding());
}

NRef<NValue> NValue::valueWithIntSize(NIntSize size) {
    return nnew<NValue>(&size, sizeof size, NIntSize::typeEncoding());
}

NRef<NValue> NValue::valueWithIntRect(NIntRect rect) {
    return nnew<NValue>(&rect, sizeof rect, NIntRect::typeEncoding());
}

void* NValue::cast(const char* token) {
    N_CAST_AS(NValue)
    return NObject::cast(token);
}

bool NValue::isEqual(MObject* other) {
    NValue* o = ncast<NValue>(other);
    if (!o) return false;
    if (o == this) return true;
    if (value_.count != o->value_.count || type_.count != o->type_.count) return false;
    if (value_.count > 0 && std::memcmp(value_.items, o->value_.items, value_.count) != 0) return false;
    return std::memcmp(type_.items, o->type_.items, type_.count) == 0;
}

uint64_t NValue::hash() {
    uint64_t n = value_.count;
    if (n == 0) return 0;
    if (n < 8) {
        uint64_t h = 0;
        for (uint64_t i = 0; i < n; ++i) h |= static_cast<uint64_t>(value_.items[i]) << (8 * i);
        return h;
    }
    uint64_t words = n / 8 < 16 ? n / 8 : 16;
    uint64_t h = 0;
    for (uint64_t i = 0; i < words; ++i) {
        uint64_t w;
        std::memcpy(&w, value_.items + 8 * i, 8);
        h ^= w;
    }
    return h ^ n;
}

NRef<NString> NValue::description() {
    char text[1200];
    const char* type = typeEncoding();
    if (std::strcmp(type, kNRangeTypeEncoding) == 0) {
        NRange r = rangeValue();
        std::snprintf(text, sizeof text, "NRange %" PRIu64 ".%" PRIu64, r.location, r.length);
    } else if (std::strcmp(type, NPoint::typeEncoding()) == 0) {
        NPoint p = pointValue();
        std::snprintf(text, sizeof text, "NPoint %f.%f", p.x, p.y);
    } else if (std::strcmp(type, NSize::typeEncoding()) == 0) {
        NSize s = sizeValue();
        std::snprintf(text, sizeof text, "NSize %f.%f", s.width, s.height);
    } else if (std::strcmp(type, NRect::typeEncoding()) == 0) {
        NRect r = rectValue();
        std::snprintf(text, sizeof text, "NRect %f.%f %f.%f", r.origin.x, r.origin.y, r.size.width,
                      r.size.height);
    } else if (std::strcmp(type, NIntPoint::typeEncoding()) == 0) {
        NIntPoint p = intPointValue();
        std::snprintf(text, sizeof text, "NIntPoint %" PRId64 ".%" PRId64, p.x, p.y);
    } else if (std::strcmp(type, NIntSize::typeEncoding()) == 0) {
        NIntSize s = intSizeValue();
        std::snprintf(text, sizeof text, "NIntSize %" PRId64 ".%" PRId64, s.width, s.height);
    } else if (std::strcmp(type, NIntRect::typeEncoding()) == 0) {
        NIntRect r = intRectValue();
        std::snprintf(text, sizeof text, "NIntRect %" PRId64 ".%" PRId64 " %" PRId64 ".%" PRId64, r.origin.x,
                      r.origin.y, r.size.width, r.size.height);
    } else if (std::strcmp(type, kNPointerTypeEncoding) == 0) {
        std::snprintf(text, sizeof text, "ptr 0x%08llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointerValue())));
    } else {
        std::snprintf(text, sizeof text, "type %.200s size %" PRIu64, type, value_.count);
    }
    NRef<NMutableString> out = NMutableString::string();
    out->appendUTF8String("<NValue: ");
    out->appendUTF8String(text);
    out->appendUTF8String(">");
    return out;
}

NRef<NObject> NValue::copy() {
    // The copy gets its own value bytes and its own encoding bytes.
    NRef<NValue> value = NRef<NValue>::adoptNew(new NValue());
    value->value_.resize(value_.count);
    if (value_.count > 0) std::memcpy(value->value_.items, value_.items, value_.count);
    value->type_.resize(type_.count);
    std::memcpy(value->type_.items, type_.items, type_.count);
    return value;
}

void NValue::read(void* out, uint64_t size) const {
    uint64_t n = value_.count < size ? value_.count : size;
    if (n > 0) std::memcpy(out, value_.items, n);
    if (n < size) std::memset(static_cast<uint8_t*>(out) + n, 0, size - n);
}

void* NValue::pointerValue() const {
    return readAs<void*>();
}

NRange NValue::rangeValue() const {
    return readAs<NRange>();
}

NPoint NValue::pointValue() const {
    return readAs<NPoint>();
}

NSize NValue::sizeValue() const {
    return readAs<NSize>();
}

NRect NValue::rectValue() const {
    return readAs<NRect>();
}

NIntPoint NValue::intPointValue() const {
    return readAs<NIntPoint>();
}

NIntSize NValue::intSizeValue() const {
    return readAs<NIntSize>();
}

NIntRect NValue::intRectValue() const {
    return readAs<NIntRect>();
}

void NValue::getValue(void* buffer) const {
    if (buffer && value_.count > 0) std::memcpy(buffer, value_.items, value_.count);
}
