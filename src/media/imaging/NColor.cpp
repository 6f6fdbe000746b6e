#include "media/imaging/NColor.h"

#include <cmath>

#include "foundation/text/NString.h"

namespace {

uint32_t packBytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16) | ((a & 0xFFu) << 24);
}

// A fraction times 255, truncated toward zero and reduced to 8 bits; out-of-range and NaN values
// reduce like the integer they truncate to, with NaN and overflow taken as 0.
uint32_t byteOfFraction(float f) {
    double scaled = double(f) * 255.0;
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0)) return 0;
    return uint32_t(int64_t(scaled)) & 0xFFu;
}

int hexDigitValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

NRef<NColor> NColor::colorWithRGBA(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    return nnew<NColor>(packBytes(uint32_t(red), uint32_t(green), uint32_t(blue), uint32_t(alpha)));
}

NRef<NColor> NColor::colorWithFloats(float red, float green, float blue, float alpha) {
    return nnew<NColor>(
        packBytes(byteOfFraction(red), byteOfFraction(green), byteOfFraction(blue), byteOfFraction(alpha)));
}

NRef<NColor> NColor::colorWithPackedValue(uint32_t packed) {
    return nnew<NColor>(packed);
}

NRef<NColor> NColor::colorWithHexString(NString* text) {
    if (!text) return nullptr;
    uint32_t bytes[4] = {0, 0, 0, 0};
    uint64_t length = text->length(), i = 0;
    if (length > 0 && text->characterAtIndex(0) == '#') i = 1;
    int digits = 0;
    for (; i < length && digits < 8; ++i, ++digits) {
        int value = hexDigitValue(text->characterAtIndex(i));
        if (value < 0) break;
        bytes[digits / 2] |= uint32_t(value) << (digits % 2 == 0 ? 4 : 0);
    }
    if (digits < 7) bytes[3] = 0xFF;
    return nnew<NColor>(packBytes(bytes[0], bytes[1], bytes[2], bytes[3]));
}

NRef<NColor> NColor::colorWithHSV(float hue, float saturation, float value, uint8_t alpha) {
    float chroma = value * saturation;
    float m = value - chroma;
    float sector = hue / 60.0f;
    float x = chroma * (1.0f - std::fabs(std::fmod(sector, 2.0f) - 1.0f));
    float r = 0, g = 0, b = 0;
    // A hue outside 0 to 360 (or NaN) takes the nearest end sector.
    int sectorIndex = sector >= 0.0f && sector < 6.0f ? int(sector) : (sector >= 6.0f ? 5 : 0);
    switch (sectorIndex) {
        case 0:
            r = chroma, g = x;
            break;
        case 1:
            r = x, g = chroma;
            break;
        case 2:
            g = chroma, b = x;
            break;
        case 3:
            g = x, b = chroma;
            break;
        case 4:
            r = x, b = chroma;
            break;
        default:
            r = chroma, b = x;
            break;
    }
    return nnew<NColor>(
        packBytes(byteOfFraction(r + m), byteOfFraction(g + m), byteOfFraction(b + m), alpha));
}

void* NColor::cast(const char* token) {
    N_CAST_AS(NColor)
    return NObject::cast(token);
}

bool NColor::isEqual(MObject* other) {
    NColor* color = ncast<NColor>(other);
    return color && color->packed_ == packed_;
}

NRef<NString> NColor::description() {
    return NString::stringWithCFormat("<NColor: %d %d %d a:%d>", red(), green(), blue(), alpha());
}

NRef<NObject> NColor::copy() {
    return nnew<NColor>(packed_);
}

NColorComponents NColor::components() const {
    return NColorComponents{red() / 255.0f, green() / 255.0f, blue() / 255.0f, alpha() / 255.0f};
}

NColorComponents NColor::premultipliedComponents() const {
    float a = float(alpha());
    return NColorComponents{red() * a / 65025.0f, green() * a / 65025.0f, blue() * a / 65025.0f, a / 255.0f};
}

NRef<NString> NColor::hexDescription() {
    return NString::stringWithCFormat("#%02x%02x%02x%02x", red(), green(), blue(), alpha());
}

void NColor::hsvComponents(float* hue, float* saturation, float* value) const {
    NColorComponents c = components();
    float max = std::fmax(c.red, std::fmax(c.green, c.blue));
    float min = std::fmin(c.red, std::fmin(c.green, c.blue));
    float h = 0;
    if (max != min) {
        float range = max - min;
        if (max == c.red) {
            h = 60.0f * (c.green - c.blue) / range;
            if (c.blue > c.green) h += 360.0f;
        } else if (max == c.green) {
            h = 60.0f * (c.blue - c.red) / range + 120.0f;
        } else {
            h = 60.0f * (c.red - c.green) / range + 240.0f;
        }
    }
    if (hue) *hue = h;
    if (saturation) *saturation = max == 0 ? 0.0f : 1.0f - min / max;
    if (value) *value = max;
}
