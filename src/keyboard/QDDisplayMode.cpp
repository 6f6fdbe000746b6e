#include "keyboard/QDDisplayMode.h"

#include <cmath>

#include "foundation/text/NString.h"

namespace {

// Scales closer than this are the same scale.
constexpr double kScaleTolerance = 1e-7;

}  // namespace

void* QDDisplayMode::cast(const char* token) {
    N_CAST_AS(QDDisplayMode)
    return NObject::cast(token);
}

bool QDDisplayMode::isEqual(MObject* other) {
    QDDisplayMode* mode = other ? ncast<QDDisplayMode>(other) : nullptr;
    if (!mode) return false;
    const Values& a = values_;
    const Values& b = mode->values_;
    return a.modeId == b.modeId && a.logicalWidth == b.logicalWidth && a.logicalHeight == b.logicalHeight &&
           a.physicalWidth == b.physicalWidth && a.physicalHeight == b.physicalHeight &&
           a.refreshRate == b.refreshRate && a.bitsPerPixel == b.bitsPerPixel &&
           std::fabs(a.scale - b.scale) < kScaleTolerance && a.interlaced == b.interlaced;
}

NRef<NString> QDDisplayMode::description() {
    // The sizes are 64-bit values and are printed as such.
    return NString::stringWithCFormat(
        "{%x: logical %lldx%lld, physical %lldx%lld, %0.2f Hz, %u bpp, scale %0.4f i %d}\n", values_.modeId,
        static_cast<long long>(values_.logicalWidth), static_cast<long long>(values_.logicalHeight),
        static_cast<long long>(values_.physicalWidth), static_cast<long long>(values_.physicalHeight),
        values_.refreshRate, values_.bitsPerPixel, values_.scale, values_.interlaced ? 1 : 0);
}
