#include "renderer/overlays/QDGLSpinner.h"

#include <algorithm>
#include <cmath>

#include "ngl/NGLMath.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLRenderInfo.h"

void* QDGLSpinner::cast(const char* token) {
    N_CAST_AS(QDGLSpinner)
    return NGLSprite::cast(token);
}

NGLMatrix4 QDGLSpinner::updateWorldTransform(NGLPrepareInfo* info) {
    if (info && !(stepsPerSecond_ > 0)) {
        // Kept within one turn, so the angle keeps its precision however long it runs.
        const double frameTime = std::isfinite(info->frameTime) && info->frameTime > 0 ? info->frameTime : 0;
        angle_ = static_cast<float>(std::fmod(double(angle_) + frameTime * kNGLPi, 2 * kNGLPi));
        info->anotherFrame = true;
    }
    return NGLSprite::updateWorldTransform(info);
}

void QDGLSpinner::draw(NGLRenderInfo* info) {
    NGLTexture* texture = appliedTexture();
    if (!texture || !texture->isInitialised() || !appliedModel() || !appliedEffect()) return;
    const NRect rect = currentFrame();
    const float left = static_cast<float>(passOrigin().x + rect.origin.x - targetOrigin().x);
    const float bottom = static_cast<float>(passOrigin().y + rect.origin.y - targetOrigin().y);
    const float width = static_cast<float>(rect.size.width), height = static_cast<float>(rect.size.height);
    NGLMatrix4 place;
    place.initScaleTranslation(width, height, 1, left, bottom, 0);
    // About the frame's centre: there, turned, and back.
    NGLMatrix4 toCentre, turn, back;
    toCentre.initTranslation(left + width / 2, bottom + height / 2, 0);
    turn.initRotationZ(angle_);
    back.initTranslation(-(left + width / 2), -(bottom + height / 2), 0);
    const NGLMatrix4 mvp = viewMatrix(info)
                               .multiply(worldMatrix())
                               .multiply(toCentre)
                               .multiply(turn)
                               .multiply(back)
                               .multiply(place);
    const float scale = appliedScreenScale();
    drawModel(appliedModel(), texture, mvp, 1.0f / (width * scale), 1.0f / (height * scale), true);
}

void QDGLSpinner::setVisibleImmediate(bool visible) {
    NGLSprite::setVisibleImmediate(visible);
    if (!visible) {
        angle_ = 0;
        step_ = -1;
    }
}

void QDGLSpinner::setStepsPerSecond(double steps) {
    stepsPerSecond_ = std::isfinite(steps) && steps > 0 ? steps : 0;
    step_ = -1;
}

bool QDGLSpinner::advanceTo(double seconds) {
    if (!(stepsPerSecond_ > 0) || !std::isfinite(seconds)) return false;
    const int64_t step = int64_t(std::floor(std::max(seconds, 0.0) * stepsPerSecond_));
    if (step == step_) return false;
    step_ = step;
    // Half a turn a second: each step turns by half a turn over the steps a second; the steps of one
    // turn repeat, so the angle keeps its precision however long the spinner runs.
    const int64_t perTurn = std::max<int64_t>(int64_t(std::llround(2 * stepsPerSecond_)), 1);
    angle_ = float(double(step % perTurn) * 2 * kNGLPi / double(perTurn));
    return true;
}

double QDGLSpinner::secondsToNextStep(double seconds) const {
    if (!(stepsPerSecond_ > 0) || !std::isfinite(seconds)) return -1;
    const double now = std::max(seconds, 0.0);
    const double next = (std::floor(now * stepsPerSecond_) + 1) / stepsPerSecond_;
    return std::max(next - now, 0.0);
}

NRect QDGLSpinner::turningBounds() {
    const NRect f = currentFrame();
    const double side = std::ceil(std::hypot(f.size.width, f.size.height));
    return NRect{{f.origin.x + (f.size.width - side) / 2, f.origin.y + (f.size.height - side) / 2},
                 {side, side}};
}
