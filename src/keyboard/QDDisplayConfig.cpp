#include "keyboard/QDDisplayConfig.h"

#include "foundation/text/NString.h"

namespace {

bool sameRect(NIntRect a, NIntRect b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

}  // namespace

QDDisplayConfig::QDDisplayConfig() : displays_(NMutableArray::array()) {}

void* QDDisplayConfig::cast(const char* token) {
    N_CAST_AS(QDDisplayConfig)
    return NObject::cast(token);
}

void QDDisplayConfig::addDisplay(QDDisplayInfo* display) {
    if (display) displays_->addObject(display);
}

void QDDisplayConfig::setFrames(NIntRect physicalFrame, NIntRect logicalFrame) {
    physicalFrame_ = physicalFrame;
    logicalFrame_ = logicalFrame;
}

NRef<NMutableArray> QDDisplayConfig::displays() {
    return NMutableArray::arrayWithArray(displays_.get());
}

NRef<QDDisplayInfo> QDDisplayConfig::displayWithId(uint32_t displayId) {
    for (uint64_t i = 0; i < displays_->count(); ++i) {
        QDDisplayInfo* display = ncast<QDDisplayInfo>(displays_->objectAtIndexNoRetain(i));
        if (display && display->displayId() == displayId) return NRef<QDDisplayInfo>(display);
    }
    return nullptr;
}

NRef<QDDisplayMode> QDDisplayConfig::modeForDisplay(uint32_t displayId, uint32_t modeId) {
    NRef<QDDisplayInfo> display = displayWithId(displayId);
    return display ? display->modeWithId(modeId) : nullptr;
}

NResult QDDisplayConfig::convertPointToDisplay(NIntPoint* point, NIntPoint* out) {
    for (uint64_t i = 0; i < displays_->count(); ++i) {
        QDDisplayInfo* display = ncast<QDDisplayInfo>(displays_->objectAtIndexNoRetain(i));
        if (!display || !NIntRect::containsPoint(display->physicalFrame(), *point)) continue;
        int64_t dx = point->x - display->physicalFrame().origin.x;
        int64_t dy = point->y - display->physicalFrame().origin.y;
        if (display->isHighDensity()) {
            dx /= 2;  // toward zero
            dy /= 2;
        }
        *point = NIntPoint{display->logicalFrame().origin.x + dx, display->logicalFrame().origin.y + dy};
        if (out) *out = *point;
        return NResultOK;
    }
    return NResultFail;
}

NResult QDDisplayConfig::scalePointForDisplay(NPoint in, NPoint* out, uint32_t displayId) {
    NRef<QDDisplayInfo> display = displayWithId(displayId);
    if (!display) return NResultFail;
    *out = display->physicalToLogicalPoint(in);
    return NResultOK;
}

NResult QDDisplayConfig::convertPointFromDisplay(NPoint in, NPoint* out, uint32_t displayId) {
    NRef<QDDisplayInfo> display = displayWithId(displayId);
    if (!display) return NResultFail;
    *out = NPoint{static_cast<double>(display->logicalFrame().origin.x) + in.x,
                  static_cast<double>(display->logicalFrame().origin.y) + in.y};
    return NResultOK;
}

bool QDDisplayConfig::isEqual(MObject* other) {
    QDDisplayConfig* config = other ? ncast<QDDisplayConfig>(other) : nullptr;
    if (!config) return false;
    return displays_->isEqual(config->displays_.get()) && sameRect(physicalFrame_, config->physicalFrame_) &&
           sameRect(logicalFrame_, config->logicalFrame_) && mainDisplayId_ == config->mainDisplayId_;
}

NRef<NString> QDDisplayConfig::description() {
    // The frames are 64-bit values and are printed as such.
    NRef<NMutableString> text = NMutableString::string();
    text->appendString(
        NString::stringWithCFormat(
            "<%s %x phys %lld:%lld %lldx%lld log %lld:%lld %lldx%lld\n", className(), mainDisplayId_,
            static_cast<long long>(physicalFrame_.origin.x), static_cast<long long>(physicalFrame_.origin.y),
            static_cast<long long>(physicalFrame_.size.width),
            static_cast<long long>(physicalFrame_.size.height),
            static_cast<long long>(logicalFrame_.origin.x), static_cast<long long>(logicalFrame_.origin.y),
            static_cast<long long>(logicalFrame_.size.width),
            static_cast<long long>(logicalFrame_.size.height))
            .get());
    for (uint64_t i = 0; i < displays_->count(); ++i)
        text->appendString(displays_->objectAtIndexNoRetain(i)->description().get());
    text->appendUTF8String(">");
    return text;
}
