#include "ngl/NGLConstantMirror.h"

#include <cstring>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

uint64_t NGLConstantMirror::roundedSize(int64_t size) {
    if (size <= 0) return 0;
    uint64_t bytes = static_cast<uint64_t>(size);
    return (bytes + 15) / 16 * 16;
}

void NGLConstantMirror::initWithUniformTable(NDictionary* uniforms) {
    reset();
    if (!uniforms) return;
    const char* names[2] = {"VS_CB0_TOTAL_BYTES", "PS_CB0_TOTAL_BYTES"};
    for (int32_t stage = 0; stage < 2; ++stage) {
        NRef<NString> name = NString::stringWithUTF8String(names[stage]);
        NRef<NGLUniformValue> entry = uniforms->objectOfClassForKey<NGLUniformValue>(name.get());
        if (entry) setStageSize(stage, entry->value());
    }
}

void NGLConstantMirror::setStageSize(int32_t stage, int64_t size) {
    if (!validStage(stage)) return;
    stages_[stage].assign(roundedSize(size), 0);
    dirty_[stage] = false;
}

void NGLConstantMirror::reset() {
    for (int32_t stage = 0; stage < 2; ++stage) {
        std::vector<uint8_t>().swap(stages_[stage]);
        dirty_[stage] = false;
    }
}

NResult NGLConstantMirror::write(const NGLUniformLocation& location, const void* bytes, uint64_t length) {
    if (!validStage(location.stage)) {
        nlog(tag_, this, kNLogLevelDebug, "unsupported uniform type [%d].", location.stage);
        return NResultInvalidArguments;
    }
    std::vector<uint8_t>& mirror = stages_[location.stage];
    if (location.index < 0 || length > mirror.size() ||
        static_cast<uint64_t>(location.index) > mirror.size() - length) {
        nlog(tag_, this, kNLogLevelDebug,
             "uniform write out of bounds [stage %d, offset %d, %lld bytes, buffer %lld].", location.stage,
             location.index, static_cast<long long>(length), static_cast<long long>(mirror.size()));
        return NResultInvalidArguments;
    }
    if (length > 0) std::memcpy(mirror.data() + location.index, bytes, length);
    dirty_[location.stage] = true;
    return NResultOK;
}

uint64_t NGLConstantMirror::stageSize(int32_t stage) const {
    return validStage(stage) ? stages_[stage].size() : 0;
}

const uint8_t* NGLConstantMirror::stageBytes(int32_t stage) const {
    return validStage(stage) && !stages_[stage].empty() ? stages_[stage].data() : nullptr;
}

bool NGLConstantMirror::isDirty(int32_t stage) const {
    return validStage(stage) && dirty_[stage];
}

void NGLConstantMirror::clearDirty(int32_t stage) {
    if (validStage(stage)) dirty_[stage] = false;
}
