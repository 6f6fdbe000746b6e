#include "media/imaging/NFont.h"

#include "foundation/NClassFactory.h"
#include "foundation/text/NString.h"

NRef<NFont> NFont::newPlatformFont() {
    return NClassFactory::shared()->createObjectAs<NFont>(NFont::kClass, 0);
}

NRef<NFont> NFont::fontWithFamily(NString* family, float size, int32_t style, bool fixedPitch) {
    NRef<NFont> font = newPlatformFont();
    if (!font || font->initWithFamily(family, size, style, fixedPitch).failed()) return nullptr;
    return font;
}

NRef<NFont> NFont::fontWithFamilyAndSize(NString* family, float size) {
    return fontWithFamily(family, size, NFontStyleRegular, false);
}

NRef<NFont> NFont::fontWithSizeAndStyle(NString* family, float size, bool bold, bool italic) {
    int32_t style = (bold ? NFontStyleBold : 0) | (italic ? NFontStyleItalic : 0);
    return fontWithFamily(family, size, style, false);
}

NRef<NFont> NFont::fontWithDescriptor(MObject* descriptor, float size) {
    NRef<NFont> font = newPlatformFont();
    if (!font || font->initWithPlatformDescriptor(descriptor, size).failed()) return nullptr;
    return font;
}

NRef<NFont> NFont::fontWithFontAndSize(NFont* font, float size) {
    if (!font) return nullptr;
    if (NRef<MObject> descriptor = font->platformDescriptor())
        return fontWithDescriptor(descriptor.get(), size);
    NRef<NString> family = font->familyName();
    return fontWithFamily(family.get(), size, font->style(), font->isFixedPitch());
}

NRef<NFont> NFont::systemFontOfSize(float size) {
    NRef<NFont> probe = newPlatformFont();
    if (!probe) return nullptr;
    NRef<NString> family = probe->defaultFamilyName();
    if (probe->initWithFamily(family.get(), size, NFontStyleRegular, false).failed()) return nullptr;
    return probe;
}

NRef<NFont> NFont::boldSystemFontOfSize(float size) {
    NRef<NFont> probe = newPlatformFont();
    if (!probe) return nullptr;
    NRef<NString> family = probe->boldFamilyName();
    if (probe->initWithFamily(family.get(), size, NFontStyleBold, false).failed()) return nullptr;
    return probe;
}

void* NFont::cast(const char* token) {
    N_CAST_AS(NFont)
    return NObject::cast(token);
}

bool NFont::isEqual(MObject* other) {
    NFont* font = ncast<NFont>(other);
    if (!font) return false;
    if (font == this) return true;
    NRef<NString> otherFamily = font->familyName();
    return ncompareStrings(family_.get(), otherFamily.get(), 0) == 0 && font->pointSize() == pointSize();
}

// Family and size only, as isEqual compares them: fonts that differ only in style are equal and so
// must hash alike (in a set or as dictionary keys they are one font).
uint64_t NFont::hash() {
    // The size in hundredths; a size beyond the 64-bit range (or NaN) counts as 0.
    double hundredths = double(pointSize()) * 100.0;
    int64_t size = hundredths > -9.2e18 && hundredths < 9.2e18 ? int64_t(hundredths) : 0;
    uint64_t familyHash = family_ ? family_->hash() : 0;
    return uint64_t(size) ^ familyHash;
}

NRef<NString> NFont::description() {
    return NString::stringWithCFormat("<%s %p: %N %f style %d>", className(), static_cast<void*>(this),
                                      family_.get(), double(pointSize_), style_);
}

NRef<NString> NFont::familyName() {
    return family_;
}

void NFont::setFamilyName(NString* family) {
    family_ = NRef<NString>(family);
}
