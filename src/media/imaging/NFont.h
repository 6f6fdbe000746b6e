// Fonts: a family, a size in pixels and a style. `NFont` is abstract; the platform's implementation is
// registered under "NFont" and every factory here creates fonts through the class factory, so code
// that names fonts needs no platform library. Immutable after creation apart from `setFamilyName`;
// shared between threads.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

enum NFontStyle : int32_t {
    NFontStyleRegular = 0,
    NFontStyleBold = 1,
    NFontStyleItalic = 2,
    NFontStyleBoldItalic = 3,
};

class NFont : public NObject {
    N_OBJECT(NFont)

public:
    // Each answers a retained font, or none when the family cannot be had (no fallback family).
    static NRef<NFont> fontWithFamily(NString* family, float size, int32_t style, bool fixedPitch);
    static NRef<NFont> fontWithFamilyAndSize(NString* family, float size);
    static NRef<NFont> fontWithSizeAndStyle(NString* family, float size, bool bold, bool italic);
    static NRef<NFont> fontWithDescriptor(MObject* descriptor, float size);
    // The same family, style and pitch at another size (through the descriptor when there is one).
    static NRef<NFont> fontWithFontAndSize(NFont* font, float size);
    static NRef<NFont> systemFontOfSize(float size);
    static NRef<NFont> boldSystemFontOfSize(float size);

    void* cast(const char* token) override;
    // Same family and size; the style is not compared.
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    NRef<NString> description() override;

    virtual NResult initWithFamily(NString* family, float size, int32_t style, bool fixedPitch) = 0;
    virtual NResult initWithPlatformDescriptor(MObject* descriptor, float size) {
        return NResultNotImplemented;
    }
    virtual NRef<MObject> platformDescriptor() { return nullptr; }
    virtual NRef<NString> defaultFamilyName() = 0;
    virtual NRef<NString> boldFamilyName() = 0;
    virtual NRef<NString> familyName();
    virtual void setFamilyName(NString* family);
    virtual float pointSize() { return pointSize_; }
    virtual int32_t style() { return style_; }
    virtual float descent() { return 0; }
    virtual float ascent() { return 0; }
    virtual float xHeight() { return 0; }

    bool isFixedPitch() const { return fixedPitch_; }
    double fixedAdvance() const { return fixedAdvance_; }
    double fixedLineHeight() const { return fixedLineHeight_; }

protected:
    NFont() = default;

    // For implementations' initWithFamily.
    void setPointSize(float size) { pointSize_ = size; }
    void setStyle(int32_t style) { style_ = style; }
    void setFixedPitch(bool fixedPitch, double advance, double lineHeight) {
        fixedPitch_ = fixedPitch;
        fixedAdvance_ = advance;
        fixedLineHeight_ = lineHeight;
    }

private:
    // A new instance of the registered implementation, not yet initialised.
    static NRef<NFont> newPlatformFont();

    NRef<NString> family_;
    float pointSize_ = 0;
    int32_t style_ = NFontStyleRegular;
    bool fixedPitch_ = false;
    double fixedAdvance_ = 0;
    double fixedLineHeight_ = 0;
};
