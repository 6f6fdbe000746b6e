#include "ngl/scene/NGLProgressBar.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLRenderInfo.h"

namespace {

constexpr int32_t kNGLProgressBarTexturedEffect = 3;
constexpr uint32_t kNGLProgressBarFloatsPerVertex = 5;

const uint32_t kNGLProgressBarIndices[24] = {0, 1, 9,  9,  8,  0, 2, 3, 11, 11, 10, 2,
                                             4, 5, 13, 13, 12, 4, 6, 7, 15, 15, 14, 6};
// The knob's six triangles: the end cap, the start cap and the middle.
const uint32_t kNGLScrollBarIndices[18] = {0, 2, 10, 0, 10, 11, 4, 6, 8, 4, 8, 9, 1, 7, 5, 1, 5, 3};

float nglProgressBarFloat(NGLRenderManager* manager, NGLObject* object, int32_t key, float applied) {
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(object, key) : nullptr;
    return number ? number->floatValue() : applied;
}

}  // namespace

// ---- progress bar ----

void* NGLProgressBar::cast(const char* token) {
    N_CAST_AS(NGLProgressBar)
    return NGLBar::cast(token);
}

bool NGLProgressBar::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    switch (key) {
        case kNGLProgressBarProgress:
            progress_ = number ? number->floatValue() : 0.0f;
            return true;
        case kNGLProgressBarInverted:
            inverted_ = number ? number->boolValue() : false;
            return true;
        default:
            return NGLBar::setValueForKey(value, key);
    }
}

NRef<NObject> NGLProgressBar::valueForKey(int32_t key) {
    if (key == kNGLProgressBarProgress) return NNumber::numberWithFloat(progress_);
    if (key == kNGLProgressBarInverted) return NNumber::numberWithBool(inverted_);
    return NGLControl::valueForKey(key);
}

void NGLProgressBar::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setStandardEffect(kNGLProgressBarTexturedEffect);
    useModel(16, kNGLProgressBarIndices, 24);
    storeSliceCoordinates(0.42f, 0.42f, 0.58f, 0.58f);
}

void NGLProgressBar::setFrameImmediate(NRect frame) {
    NGLSprite::setFrameImmediate(frame);
}

float NGLProgressBar::progress() {
    return nglProgressBarFloat(renderManager(), this, kNGLProgressBarProgress, progress_);
}

void NGLProgressBar::setProgress(float progress) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !std::isfinite(progress)) return;
    double clamped = std::min(1.0, std::max(0.0, double(progress)));
    manager->setValueForKey(this, NNumber::numberWithDouble(clamped).get(), kNGLProgressBarProgress);
}

void NGLProgressBar::animateProgress(float progress, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !std::isfinite(progress)) return;
    manager->animateValueForKey(this, NNumber::numberWithFloat(this->progress()).get(),
                                NNumber::numberWithFloat(progress).get(), kNGLProgressBarProgress, duration,
                                delay, false, false);
}

float NGLProgressBar::value() {
    return progress() * (maximum - minimum) + minimum;
}

void NGLProgressBar::setValue(float value) {
    if (maximum == minimum) return;  // no range to map from
    setProgress((value - minimum) / (maximum - minimum));
}

bool NGLProgressBar::isInverted() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLProgressBarInverted) : nullptr;
    return number ? number->boolValue() : inverted_;
}

void NGLProgressBar::setInverted(bool inverted) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(inverted).get(), kNGLProgressBarInverted);
}

void NGLProgressBar::layOutTrack(NGLPrepareInfo* info) {
    const float e = inverted_ ? 1.0f - progress_ : progress_;
    NRect frame = currentFrame();
    NGLMatrix4 translation;
    translation.initTranslation(static_cast<float>(frame.origin.x + info->offset.x),
                                static_cast<float>(frame.origin.y + info->offset.y), 0);
    modelMatrix_ = info->camera.multiply(translation);
    if (vertical) return;
    NGLTexture* texture = appliedTexture();
    const double scale = appliedScreenScale();
    if (texture->width() <= 0 || !(scale > 0)) return;
    const NGLVector4 s = appliedSliceCoordinates();
    const double iw = double(texture->width()) / scale;
    const int64_t wi = static_cast<int64_t>(frame.size.width), hi = static_cast<int64_t>(frame.size.height);
    const int64_t lc = static_cast<int64_t>(double(s.x) * iw);
    const int64_t rc = static_cast<int64_t>(double(1.0f - s.w) * iw);
    const int64_t fill = static_cast<int64_t>(static_cast<float>(wi - rc - lc) * e + static_cast<float>(lc));
    const float m = (s.y + s.z) * 0.5f, t = static_cast<float>(1.0 / iw);
    const float xs[8] = {0,           float(lc),      float(lc),      float(fill),
                         float(fill), float(wi - rc), float(wi - rc), float(wi)};
    const float us[8] = {0, s.x, s.y, m - t, m + t, s.z, s.w, 1};
    float data[16 * kNGLProgressBarFloatsPerVertex];
    for (int n = 0; n < 16; ++n) {
        float* v = data + n * kNGLProgressBarFloatsPerVertex;
        const bool top = n >= 8;
        v[0] = xs[n % 8];
        v[1] = top ? float(hi) : 0.0f;
        v[2] = 0;
        v[3] = us[n % 8];
        v[4] = top ? 1.0f : 0.0f;
    }
    writeVertices(data, 16 * kNGLProgressBarFloatsPerVertex);
}

NGLMatrix4 NGLProgressBar::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 camera = info ? info->camera : NGLMatrix4();
    setWorldAndProjection(camera, info ? info->projection : NGLMatrix4());
    if (info) {
        setPassOrigin(info->offset);
        if (isShown() && canLayOut()) layOutTrack(info);
    }
    publishWorldTransform(camera);
    publishRenderOrigin();
    return camera;
}

void NGLProgressBar::draw(NGLRenderInfo* info) {
    if (!isShown() || !canLayOut()) return;
    drawWithModelMatrix(info, modelMatrix_);
}

// ---- scroll bar ----

void* NGLScrollBar::cast(const char* token) {
    N_CAST_AS(NGLScrollBar)
    return NGLBar::cast(token);
}

bool NGLScrollBar::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    switch (key) {
        case kNGLScrollBarKnobLength:
            appliedKnobLength = number ? number->floatValue() : 0.0f;
            return true;
        case kNGLScrollBarKnobPosition:
            appliedKnobPosition = number ? number->floatValue() : 0.0f;
            return true;
        default:
            return NGLBar::setValueForKey(value, key);
    }
}

NRef<NObject> NGLScrollBar::valueForKey(int32_t key) {
    if (key == kNGLScrollBarKnobLength) return NNumber::numberWithFloat(appliedKnobLength);
    if (key == kNGLScrollBarKnobPosition) return NNumber::numberWithFloat(appliedKnobPosition);
    return NGLControl::valueForKey(key);
}

void NGLScrollBar::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setStandardEffect(kNGLProgressBarTexturedEffect);
    useModel(12, kNGLScrollBarIndices, 18);
}

void NGLScrollBar::setFrameImmediate(NRect frame) {
    NGLSprite::setFrameImmediate(frame);
}

float NGLScrollBar::knobLength() {
    return nglProgressBarFloat(renderManager(), this, kNGLScrollBarKnobLength, appliedKnobLength);
}

void NGLScrollBar::setKnobLength(float length) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(length).get(), kNGLScrollBarKnobLength);
}

float NGLScrollBar::knobPosition() {
    return nglProgressBarFloat(renderManager(), this, kNGLScrollBarKnobPosition, appliedKnobPosition);
}

void NGLScrollBar::setKnobPosition(float position) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(position).get(), kNGLScrollBarKnobPosition);
}

void NGLScrollBar::layOutKnob() {
    NGLTexture* texture = appliedTexture();
    const float tw = float(texture->width()), th = float(texture->height());
    const float k = appliedKnobLength;
    const NGLVector4 s = appliedSliceCoordinates();
    const float a = s.x, b = s.y, c = s.z, d = s.w;
    float table[12][4];  // x, y, u, v
    if (vertical) {
        const float hh = th * 0.5f;
        const float rows[12][4] = {
            {0, k - hh, 1, a}, {0, k - hh, 0, b}, {tw, k - hh, 0, a}, {tw, k - hh, 1, b},
            {tw, hh, 0, d},    {tw, hh, 1, c},    {0, hh, 1, d},      {0, hh, 0, c},
            {0, 0, 1, 0},      {tw, 0, 0, 0},     {tw, k, 0, 1},      {0, k, 1, 1},
        };
        std::copy(&rows[0][0], &rows[0][0] + 48, &table[0][0]);
    } else {
        const float hw = tw * 0.5f;
        const float rows[12][4] = {
            {k - hw, th, 1, a}, {k - hw, th, 0, b}, {k - hw, 0, 0, a}, {k - hw, 0, 1, b},
            {hw, 0, 0, d},      {hw, 0, 1, c},      {hw, th, 1, d},    {hw, th, 0, c},
            {0, th, 1, 0},      {0, 0, 0, 0},       {k, 0, 0, 1},      {k, th, 1, 1},
        };
        std::copy(&rows[0][0], &rows[0][0] + 48, &table[0][0]);
    }
    float data[12 * kNGLProgressBarFloatsPerVertex];
    for (int i = 0; i < 12; ++i) {
        float* v = data + i * kNGLProgressBarFloatsPerVertex;
        v[0] = table[i][0];
        v[1] = table[i][1];
        v[2] = 0;
        v[3] = table[i][2];
        v[4] = table[i][3];
    }
    writeVertices(data, 12 * kNGLProgressBarFloatsPerVertex);
}

NGLMatrix4 NGLScrollBar::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 camera = info ? info->camera : NGLMatrix4();
    setWorldAndProjection(camera, info ? info->projection : NGLMatrix4());
    if (info) {
        setPassOrigin(info->offset);
        setTargetOrigin(NPoint{info->viewport.origin.x, info->viewport.origin.y});
    }
    if (isShown() && canLayOut()) layOutKnob();
    publishWorldTransform(camera);
    publishRenderOrigin();
    return camera;
}

void NGLScrollBar::draw(NGLRenderInfo* info) {
    if (!isShown() || !canLayOut() || !(appliedAlpha() > 0)) return;
    const float scale = appliedScreenScale();
    if (!(scale > 0)) return;
    NRect frame = currentFrame();
    const double tw = double(appliedTexture()->width());
    double tx, ty;
    if (vertical) {
        tx = frame.origin.x + frame.size.width - tw / scale + passOrigin().x - targetOrigin().x;
        ty = frame.origin.y + appliedKnobPosition + passOrigin().y - targetOrigin().y;
    } else {
        tx = frame.origin.x + appliedKnobPosition + passOrigin().x - targetOrigin().x;
        ty = frame.origin.y + passOrigin().y - targetOrigin().y;
    }
    NGLMatrix4 placement;
    placement.initScaleTranslation(1.0f / scale, 1.0f / scale, 1, static_cast<float>(tx),
                                   static_cast<float>(ty), 0);
    drawWithModelMatrix(info, worldMatrix().multiply(placement));
}
