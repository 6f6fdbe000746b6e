#include "keyboard/QDDisplayInfo.h"

#include <limits>

#include "foundation/text/NString.h"

namespace {

constexpr double kHighDensityScale = 2.0;

int64_t halved(int64_t value) {
    return value / 2;  // toward zero: -3 becomes -1
}

int64_t doubled(int64_t value) {
    int64_t result = 0;
    if (!__builtin_mul_overflow(value, 2, &result)) return result;
    return value < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace

QDDisplayInfo::QDDisplayInfo(uint32_t displayId, NIntRect physicalFrame, NIntRect logicalFrame,
                             uint32_t currentModeId, NArray* modes)
    : displayId_(displayId),
      physicalFrame_(physicalFrame),
      logicalFrame_(logicalFrame),
      modes_(modes),
      currentModeId_(currentModeId) {}

void* QDDisplayInfo::cast(const char* token) {
    N_CAST_AS(QDDisplayInfo)
    return NObject::cast(token);
}

NRef<QDDisplayMode> QDDisplayInfo::modeWithId(uint32_t modeId) const {
    uint64_t count = modes_ ? modes_->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        QDDisplayMode* mode = ncast<QDDisplayMode>(modes_->objectAtIndexNoRetain(i));
        if (mode && mode->modeId() == modeId) return NRef<QDDisplayMode>(mode);
    }
    return nullptr;
}

bool QDDisplayInfo::isHighDensity() const {
    NRef<QDDisplayMode> mode = currentMode();
    return mode && mode->scale() == kHighDensityScale;
}

NIntRect QDDisplayInfo::physicalToLogicalRect(NIntRect rect) const {
    if (!isHighDensity()) return rect;
    return NIntRect{{halved(rect.origin.x), halved(rect.origin.y)},
                    {halved(rect.size.width), halved(rect.size.height)}};
}

NIntRect QDDisplayInfo::logicalToPhysicalRect(NIntRect rect) const {
    if (!isHighDensity()) return rect;
    return NIntRect{{doubled(rect.origin.x), doubled(rect.origin.y)},
                    {doubled(rect.size.width), doubled(rect.size.height)}};
}

NPoint QDDisplayInfo::physicalToLogicalPoint(NPoint point) const {
    if (!isHighDensity()) return point;
    return NPoint{point.x * 0.5, point.y * 0.5};
}

NRef<NString> QDDisplayInfo::description() {
    // The frames are 64-bit values and are printed as such.
    NRef<NMutableString> text = NMutableString::string();
    text->appendString(NString::stringWithCFormat(
                           "<NDisplayInfo %x: cm %x phys %lldx%lld:%lldx%lld log %lldx%lld:%lldx%lld\n",
                           displayId_, currentModeId_, static_cast<long long>(physicalFrame_.origin.x),
                           static_cast<long long>(physicalFrame_.origin.y),
                           static_cast<long long>(physicalFrame_.size.width),
                           static_cast<long long>(physicalFrame_.size.height),
                           static_cast<long long>(logicalFrame_.origin.x),
                           static_cast<long long>(logicalFrame_.origin.y),
                           static_cast<long long>(logicalFrame_.size.width),
                           static_cast<long long>(logicalFrame_.size.height))
                           .get());
    uint64_t count = modes_ ? modes_->count() : 0;
    for (uint64_t i = 0; i < count; ++i)
        text->appendString(modes_->objectAtIndexNoRetain(i)->description().get());
    text->appendUTF8String(">");
    return text;
}
