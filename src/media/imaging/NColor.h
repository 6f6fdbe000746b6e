// Colours: one immutable 32-bit value packed as a canonical pixel (red in bits 0-7, green 8-15,
// blue 16-23, alpha 24-31; alpha 255 is opaque). Shared freely between threads.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NString;

// A colour's components as fractions of 255.
struct NColorComponents {
    float red;
    float green;
    float blue;
    float alpha;
};

class NColor : public NObject {
    N_OBJECT(NColor)

public:
    explicit NColor(uint32_t packed) : packed_(packed) {}

    // Each component reduced to its low 8 bits.
    static NRef<NColor> colorWithRGBA(int32_t red, int32_t green, int32_t blue, int32_t alpha);
    // Each component (0 to 1) times 255, truncated toward zero, reduced to its low 8 bits.
    static NRef<NColor> colorWithFloats(float red, float green, float blue, float alpha);
    static NRef<NColor> colorWithPackedValue(uint32_t packed);
    // "#" (optional) and hexadecimal digits, two per component in the order red, green, blue, alpha,
    // up to the first other character; fewer than seven digits leave the colour opaque. None for a
    // missing string.
    static NRef<NColor> colorWithHexString(NString* text);
    // Hue 0 to 360, saturation and value 0 to 1; components truncated after × 255.
    static NRef<NColor> colorWithHSV(float hue, float saturation, float value, uint8_t alpha);
    static NRef<NColor> blackColor() { return colorWithPackedValue(0xFF000000u); }
    static NRef<NColor> whiteColor() { return colorWithPackedValue(0xFFFFFFFFu); }
    static NRef<NColor> clearColor() { return colorWithPackedValue(0); }

    void* cast(const char* token) override;
    bool isEqual(MObject* other) override;
    uint64_t hash() override { return packed_; }
    NRef<NString> description() override;
    NRef<NObject> copy() override;

    uint32_t packedValue() const { return packed_; }
    uint8_t red() const { return uint8_t(packed_); }
    uint8_t green() const { return uint8_t(packed_ >> 8); }
    uint8_t blue() const { return uint8_t(packed_ >> 16); }
    uint8_t alpha() const { return uint8_t(packed_ >> 24); }

    NColorComponents components() const;
    NColorComponents floatComponents() const { return components(); }
    // The colour components scaled by alpha; alpha itself as a fraction.
    NColorComponents premultipliedComponents() const;
    // "#rrggbbaa".
    NRef<NString> hexDescription();
    // Hue (0 to 360), saturation and value (0 to 1).
    void hsvComponents(float* hue, float* saturation, float* value) const;

private:
    const uint32_t packed_;
};
