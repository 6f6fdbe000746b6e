#include "renderer/scroll/QDGLDock.h"

#include <cmath>
#include <cstdint>

#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLRenderInfo.h"

namespace {

double dockRound(double v) {
    return std::floor(v + 0.5);
}

// One axis of the pull: limited to the size, the sign kept.
double dockLimitedPull(double v, int64_t size) {
    if (std::fabs(std::trunc(v)) > double(size)) return v > 0 ? double(size) : -double(size);
    return v;
}

// One axis of the slide: towards the target by at most `step`, never past it.
bool dockSlide(double& displacement, double target, double step) {
    const double distance = target - displacement;
    if (!(std::fabs(distance) > QDGLDock::kLandingDistance)) {
        displacement = target;
        return false;
    }
    if (std::fabs(distance) <= step)
        displacement = target;
    else
        displacement += distance > 0 ? step : -step;
    return true;
}

}  // namespace

void* QDGLDock::cast(const char* token) {
    N_CAST_AS(QDGLDock)
    return NGLSprite::cast(token);
}

bool QDGLDock::setPull(NPoint v) {
    const NIntSize size = imageSize();
    target_ = NPoint{dockLimitedPull(v.x, size.width), dockLimitedPull(v.y, size.height)};
    // Pulls far outside any screen (or not numbers) count as no pull rather than overflowing.
    const double px = std::isfinite(v.x) ? std::fabs(std::trunc(v.x)) : 0.0;
    const double py = std::isfinite(v.y) ? std::fabs(std::trunc(v.y)) : 0.0;
    if (!std::isfinite(target_.x)) target_.x = 0;
    if (!std::isfinite(target_.y)) target_.y = 0;
    return px > double(size.width / 2) || py > double(size.height / 2);
}

NGLMatrix4 QDGLDock::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 world = NGLSprite::updateWorldTransform(info);
    const double t = info ? double(info->frameTime) : 0.0;
    const NIntSize size = imageSize();
    const bool movesX = dockSlide(displacement_.x, target_.x, t * double(size.width) * kSlideSizesPerSecond);
    const bool movesY = dockSlide(displacement_.y, target_.y, t * double(size.height) * kSlideSizesPerSecond);
    if (info && (movesX || movesY)) info->anotherFrame = true;
    return world;
}

void QDGLDock::draw(NGLRenderInfo* info) {
    NGLTexture* texture = appliedTexture();
    if (!texture || !texture->isInitialised() || !appliedModel() || !appliedEffect()) return;
    if (std::trunc(displacement_.x) == 0 && std::trunc(displacement_.y) == 0) return;
    const NRect rect = currentFrame();
    const NPoint origin = passOrigin(), target = targetOrigin();
    NGLMatrix4 place;
    place.initScaleTranslation(float(rect.size.width), float(rect.size.height), 1,
                               float(origin.x + rect.origin.x + dockRound(displacement_.x) - target.x),
                               float(origin.y + rect.origin.y + dockRound(displacement_.y) - target.y), 0);
    const NGLMatrix4 mvp = viewMatrix(info).multiply(worldMatrix()).multiply(place);
    const double scale = appliedScreenScale();
    drawModel(appliedModel(), texture, mvp, float(1.0 / (rect.size.width * scale)),
              float(1.0 / (rect.size.height * scale)), true);
}
