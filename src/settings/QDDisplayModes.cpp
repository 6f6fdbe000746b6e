#include "settings/QDDisplayModes.h"

#include <cmath>

#include "foundation/containers/NNumber.h"

namespace {

// Above this scale a mode is a high-density one (two pixels per point, in practice).
constexpr double kHighDensityScale = 1.5;

struct NamedSize {
    int64_t width;
    int64_t height;
    const char* progressive;
    const char* interlaced;
};

constexpr NamedSize kNamedSizes[] = {
    {1920, 1080, "1080p", "1080i"},
    {1280, 720, "720p", "720i"},
};

// -1 when the larger value is a's, 1 when it is b's.
template <class T>
int64_t largerFirst(T a, T b) {
    if (a > b) return -1;
    if (a < b) return 1;
    return 0;
}

NNumber* numberIn(NDictionary* mode, NString* key) {
    return mode ? ncast<NNumber>(mode->objectForKeyNoRetain(key)) : nullptr;
}

int64_t integerIn(NDictionary* mode, NString* key) {
    NNumber* number = numberIn(mode, key);
    return number ? number->longLongValue() : 0;
}

double doubleIn(NDictionary* mode, NString* key) {
    NNumber* number = numberIn(mode, key);
    return number ? number->doubleValue() : 0.0;
}

int64_t compareObjects(NObject* a, NObject* b, void*) {
    return compareDisplayModes(ncast<NDictionary>(a), ncast<NDictionary>(b));
}

}  // namespace

NRef<NMutableDictionary> displayModeDictionary(QDDisplayMode* mode) {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    if (!mode) return result;
    const QDDisplayMode::Values& values = mode->values();
    result->setObjectForKey(NNumber::numberWithUnsignedInt(values.modeId).get(), kQDDisplayModeKeyModeID);
    result->setObjectForKey(NNumber::numberWithLongLong(values.physicalWidth).get(),
                            kQDDisplayModeKeyPhysicalWidth);
    result->setObjectForKey(NNumber::numberWithLongLong(values.physicalHeight).get(),
                            kQDDisplayModeKeyPhysicalHeight);
    result->setObjectForKey(NNumber::numberWithLongLong(values.logicalWidth).get(),
                            kQDDisplayModeKeyLogicalWidth);
    result->setObjectForKey(NNumber::numberWithLongLong(values.logicalHeight).get(),
                            kQDDisplayModeKeyLogicalHeight);
    result->setObjectForKey(NNumber::numberWithDouble(values.scale).get(), kQDDisplayModeKeyScale);
    double rate = std::isfinite(values.refreshRate) ? std::round(values.refreshRate) : 0.0;
    result->setObjectForKey(NNumber::numberWithLongLong(static_cast<int64_t>(rate)).get(),
                            kQDDisplayModeKeyRefreshRate);
    result->setObjectForKey(NNumber::numberWithBool(values.interlaced).get(), kQDDisplayModeKeyInterlaced);
    return result;
}

QDDisplayMode::Values displayModeValues(NDictionary* mode) {
    QDDisplayMode::Values values;
    NNumber* identifier = numberIn(mode, kQDDisplayModeKeyModeID);
    values.modeId = identifier ? identifier->unsignedIntValue() : 0;
    values.physicalWidth = integerIn(mode, kQDDisplayModeKeyPhysicalWidth);
    values.physicalHeight = integerIn(mode, kQDDisplayModeKeyPhysicalHeight);
    values.logicalWidth = integerIn(mode, kQDDisplayModeKeyLogicalWidth);
    values.logicalHeight = integerIn(mode, kQDDisplayModeKeyLogicalHeight);
    values.scale = doubleIn(mode, kQDDisplayModeKeyScale);
    values.refreshRate = doubleIn(mode, kQDDisplayModeKeyRefreshRate);
    NNumber* interlaced = numberIn(mode, kQDDisplayModeKeyInterlaced);
    values.interlaced = interlaced && interlaced->boolValue();
    return values;
}

int64_t compareDisplayModeValues(const QDDisplayMode::Values& a, const QDDisplayMode::Values& b) {
    if (int64_t order = largerFirst(a.scale, b.scale)) return order;
    if (int64_t order = largerFirst(a.physicalWidth, b.physicalWidth)) return order;
    if (int64_t order = largerFirst(a.physicalHeight, b.physicalHeight)) return order;
    if (int64_t order = largerFirst(a.refreshRate, b.refreshRate)) return order;
    // Progressive (false) before interlaced (true).
    return largerFirst(!a.interlaced, !b.interlaced);
}

int64_t compareDisplayModes(NDictionary* a, NDictionary* b) {
    return compareDisplayModeValues(displayModeValues(a), displayModeValues(b));
}

void sortDisplayModes(NMutableArray* modes) {
    if (modes) modes->sortUsingFunction(&compareObjects);
}

NRef<NString> displayModeShortName(int64_t width, int64_t height, bool interlaced) {
    for (const NamedSize& size : kNamedSizes)
        if (size.width == width && size.height == height)
            return NString::stringWithUTF8String(interlaced ? size.interlaced : size.progressive);
    return NString::stringWithCFormat("%lldx%lld", static_cast<long long>(width),
                                      static_cast<long long>(height));
}

NRef<NString> displayModeTitle(const QDDisplayMode::Values& mode, bool allowHighDensity) {
    if (allowHighDensity && mode.scale > kHighDensityScale)
        return NString::stringWithCFormat(
            "%lldx%lld Retina (%lldx%lld)", static_cast<long long>(mode.logicalWidth),
            static_cast<long long>(mode.logicalHeight), static_cast<long long>(mode.physicalWidth),
            static_cast<long long>(mode.physicalHeight));
    return displayModeShortName(mode.logicalWidth, mode.logicalHeight, mode.interlaced);
}

NRef<NString> displayModeTitle(NDictionary* mode, bool allowHighDensity) {
    return displayModeTitle(displayModeValues(mode), allowHighDensity);
}
