#include "ngl/scene/NGLBar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"
#include "ngl/scene/NGLVertexFormat.h"

namespace {

constexpr int32_t kNGLBarTexturedEffect = 3;
constexpr uint32_t kNGLBarFloatsPerVertex = 5;
// A touch within this many points either side of the knob grabs it.
constexpr double kNGLSliderGrabTolerance = 12.0;

NGLMatrix4 nglBarTranslation(float x, float y) {
    NGLMatrix4 m;
    m.initTranslation(x, y, 0);
    return m;
}

NGLTouch* nglSliderFirstTouch(NGLMultiTouchEvent* event) {
    NArray* touches = event ? event->touches() : nullptr;
    if (!touches || touches->count() == 0) return nullptr;
    return static_cast<NGLTouch*>(touches->objectAtIndexNoRetain(0));
}

bool nglSliderRectContains(const NRect& r, NPoint p) {
    return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y <= r.origin.y + r.size.height;
}

// The track's four pieces: quads over bottom vertices 2p, 2p+1 and the top ones 8 above them.
const uint32_t kNGLSliderIndices[24] = {0, 1, 9,  9,  8,  0, 2, 3, 11, 11, 10, 2,
                                        4, 5, 13, 13, 12, 4, 6, 7, 15, 15, 14, 6};

}  // namespace

// ---- bar ----

void* NGLBar::cast(const char* token) {
    N_CAST_AS(NGLBar)
    return NGLControl::cast(token);
}

bool NGLBar::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLBarSliceCoordinates: {
            NGLVectorValue* vector = ncast<NGLVectorValue>(value);
            NGLVector4 v = vector ? vector->vector() : NGLVector4(0, 0, 0, 0);
            storeSliceCoordinates(v.x, v.y, v.z, v.w);
            return true;
        }
        case kNGLBarLeftCapWidth:
        case kNGLBarRightCapWidth: {
            NNumber* number = ncast<NNumber>(value);
            float width = number ? number->floatValue() : 0.0f;
            (key == kNGLBarLeftCapWidth ? leftCap_ : rightCap_) = width;
            return true;
        }
        default:
            return NGLControl::setValueForKey(value, key);
    }
}

void NGLBar::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setStandardEffect(kNGLBarTexturedEffect);
    uint32_t indices[18];
    for (uint32_t q = 0; q < 3; ++q) {
        const uint32_t quad[6] = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 2, 4 * q + 3, 4 * q};
        std::memcpy(indices + 6 * q, quad, sizeof quad);
    }
    useModel(12, indices, 18);
}

void NGLBar::useModel(uint32_t vertexCount, const uint32_t* indices, uint32_t indexCount) {
    NGLVertexFormat format;
    format.stride = kNGLBarFloatsPerVertex;
    format.position = 3;
    format.texCoord = 2;
    std::vector<float> zeros(size_t(vertexCount) * kNGLBarFloatsPerVertex, 0.0f);
    NRef<NGLModel> model = NGLModel::modelWithData(format, zeros.data(), static_cast<uint32_t>(zeros.size()),
                                                   indices, indexCount, false);
    setModel(model.get());
}

bool NGLBar::canLayOut() const {
    return appliedTexture() && appliedModel() && appliedEffect();
}

void NGLBar::writeVertices(const float* data, uint32_t floatCount) {
    NGLModel* model = appliedModel();
    if (!model || model->vertexFloatCount() != floatCount || !model->mutableVertexData()) return;
    std::memcpy(model->mutableVertexData(), data, sizeof(float) * floatCount);
    if (NGLVertexBuffer* buffer = model->vertexBuffer()) {
        if (buffer->bindVertexBuffer() == NResultOK) (void)buffer->updateVertices(data, 0, floatCount);
    }
}

void NGLBar::setSliceCoordinates(float a, float b, float c, float d) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NRef<NGLVectorValue> value = NGLVectorValue::valueWithFloats(a, b, c, d);
    manager->setValueForKey(this, value.get(), kNGLBarSliceCoordinates);
}

void NGLBar::setLeftCapWidth(float width) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(width).get(), kNGLBarLeftCapWidth);
}

void NGLBar::setRightCapWidth(float width) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(width).get(), kNGLBarRightCapWidth);
}

void NGLBar::setFrameImmediate(NRect frame) {
    NGLSprite::setFrameImmediate(frame);
    if (!appliedTexture() || !appliedModel()) return;
    layOutSlices();
}

void NGLBar::layOutSlices() {
    NRect frame = currentFrame();
    const float w = static_cast<float>(frame.size.width), h = static_cast<float>(frame.size.height);
    const float l = leftCap_, r = w - rightCap_;
    // x, y, u, v per vertex; the caps and the middle quad in turn.
    const float table[12][4] = {
        {0, 0, 0, 1},  {l, 0, a_, 1}, {l, h, a_, 0}, {0, h, 0, 0},   //
        {l, 0, b_, 1}, {r, 0, c_, 1}, {r, h, c_, 0}, {l, h, b_, 0},  //
        {r, 0, d_, 1}, {w, 0, 1, 1},  {w, h, 1, 0},  {r, h, d_, 0},
    };
    float data[12 * kNGLBarFloatsPerVertex];
    for (int i = 0; i < 12; ++i) {
        float* v = data + i * kNGLBarFloatsPerVertex;
        v[0] = table[i][0];
        v[1] = table[i][1];
        v[2] = 0;
        v[3] = table[i][2];
        v[4] = table[i][3];
    }
    writeVertices(data, 12 * kNGLBarFloatsPerVertex);
}

NGLMatrix4 NGLBar::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 world = computeWorldMatrix(info);
    publishWorldTransform(world);
    return world;
}

void NGLBar::drawWithModelMatrix(NGLRenderInfo* info, const NGLMatrix4& model) {
    NRect frame = currentFrame();
    float scale = appliedScreenScale();
    NGLMatrix4 mvp = viewMatrix(info).multiply(model);
    drawModel(appliedModel(), appliedTexture(), mvp, 1.0f / static_cast<float>(frame.size.width * scale),
              1.0f / static_cast<float>(frame.size.height * scale), true);
}

void NGLBar::draw(NGLRenderInfo* info) {
    if (!isShown() || !canLayOut()) return;
    NRect frame = currentFrame();
    // a.multiply(b) applies b first: the frame's offset, then the world.
    NGLMatrix4 model = worldMatrix().multiply(
        nglBarTranslation(static_cast<float>(frame.origin.x), static_cast<float>(frame.origin.y)));
    drawWithModelMatrix(info, model);
}

// ---- slider ----

NGLSlider::~NGLSlider() {
    changingListeners.removeAll();
    changedListeners.removeAll();
    positionListeners.removeAll();
    if (knob_) knob_->release();
}

void* NGLSlider::cast(const char* token) {
    N_CAST_AS(NGLSlider)
    return NGLBar::cast(token);
}

bool NGLSlider::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    switch (key) {
        case kNGLSliderPosition:
            setPositionImmediate(number ? number->floatValue() : 0.0f);
            return true;
        case kNGLSliderInverted:
            inverted_ = number ? number->boolValue() : false;
            return true;
        default:
            return NGLBar::setValueForKey(value, key);
    }
}

NRef<NObject> NGLSlider::valueForKey(int32_t key) {
    if (key == kNGLSliderPosition) return NNumber::numberWithFloat(position_);
    if (key == kNGLSliderInverted) return NNumber::numberWithBool(inverted_);
    return NGLControl::valueForKey(key);
}

void NGLSlider::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setStandardEffect(kNGLBarTexturedEffect);
    NRef<NGLButton> knob = nnew<NGLButton>();
    knob->initWithRenderManager(manager);
    knob->setUserInteractionEnabled(false);
    knob->retain();
    if (knob_) knob_->release();
    knob_ = knob.get();
    addChildImmediate(knob_);
    useModel(16, kNGLSliderIndices, 24);
    storeSliceCoordinates(0.42f, 0.42f, 0.58f, 0.58f);
}

NGLLayoutMetrics NGLSlider::computeLayoutMetrics() {
    NGLLayoutMetrics metrics = NGLSceneObject::computeLayoutMetrics();
    if (knob_) {
        NGLLayoutMetrics knobMetrics = knob_->layoutMetrics();
        metrics.width = std::max(metrics.width, knobMetrics.width);
        metrics.height = std::max(metrics.height, knobMetrics.height);
    }
    return metrics;
}

void NGLSlider::setFrameImmediate(NRect frame) {
    NGLSprite::setFrameImmediate(frame);
}

void NGLSlider::setAlphaImmediate(float alpha) {
    NGLSprite::setAlphaImmediate(alpha);
    if (knob_) knob_->setAlphaImmediate(alpha);
}

void NGLSlider::setControlEnabledImmediate(bool enabled) {
    NGLControl::setControlEnabledImmediate(enabled);
    if (knob_) knob_->setControlEnabledImmediate(enabled);
}

float NGLSlider::layOutTrack(NGLPrepareInfo* info) {
    const float e = inverted_ ? 1.0f - position_ : position_;
    const NGLVector4 s = appliedSliceCoordinates();
    const NIntSize image = imageSize();
    NIntSize knobSize{0, 0};
    if (!vertical && knob_ && knob_->appliedBitmap()) knobSize = knob_->imageSize();
    setPassOrigin(info->offset);
    setTargetOrigin(NPoint{info->viewport.origin.x, info->viewport.origin.y});
    NRect frame = currentFrame();
    const double tx =
        frame.origin.x + info->offset.x - info->viewport.origin.x + double(knobSize.width) * 0.5;
    const double ty = frame.origin.y + info->offset.y - info->viewport.origin.y +
                      double(knobSize.height - image.height) * 0.5;
    modelMatrix_ = info->camera.multiply(nglBarTranslation(static_cast<float>(tx), static_cast<float>(ty)));
    if (vertical || image.width <= 0) return e;

    const int64_t track = static_cast<int64_t>(frame.size.width - double(knobSize.width));
    const float iw = static_cast<float>(image.width), ih = static_cast<float>(image.height);
    const int64_t lc = static_cast<int64_t>(s.x * iw);
    const int64_t rc = static_cast<int64_t>((1.0f - s.w) * iw);
    const int64_t k = static_cast<int64_t>(static_cast<float>(track) * e);
    const float m = (s.y + s.z) * 0.5f, t = 1.0f / iw;
    const int64_t fill = k > track - rc ? track - rc : std::max(lc, k);
    const bool beforeLeft = k<lc, pastRight = k> track - rc;
    const float xs[8] = {0,           float(lc),         float(lc),         float(fill),
                         float(fill), float(track - rc), float(track - rc), float(track)};
    const float us[8] = {beforeLeft ? 1.0f : 0.0f, beforeLeft ? s.w : s.x, s.y, m - t, m + t, s.z,
                         pastRight ? s.x : s.w,    pastRight ? 0.0f : 1.0f};
    float data[16 * kNGLBarFloatsPerVertex];
    for (int n = 0; n < 16; ++n) {
        float* v = data + n * kNGLBarFloatsPerVertex;
        const bool top = n >= 8;
        v[0] = xs[n % 8];
        v[1] = top ? ih : 0.0f;
        v[2] = 0;
        v[3] = us[n % 8];
        v[4] = top ? 1.0f : 0.0f;
    }
    writeVertices(data, 16 * kNGLBarFloatsPerVertex);
    return e;
}

NPoint NGLSlider::knobOrigin(float effective, NIntSize knobSize) {
    NRect frame = currentFrame();
    if (vertical) return NPoint{0, double(effective) * frame.size.height - double(knobSize.height) * 0.5};
    return NPoint{(frame.size.width - double(knobSize.width)) * double(effective), 0};
}

NGLMatrix4 NGLSlider::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 camera = info ? info->camera : NGLMatrix4();
    setWorldAndProjection(camera, info ? info->projection : NGLMatrix4());
    if (info && isShown() && canLayOut()) {
        const float e = layOutTrack(info);
        if (!info->picking && knob_ && knob_->appliedBitmap()) {
            NIntSize size = knob_->imageSize();
            NPoint origin = knobOrigin(e, size);
            knob_->setFrameImmediate(NRect{origin, {double(size.width), double(size.height)}});
        }
    } else if (info) {
        setPassOrigin(info->offset);
    }
    publishWorldTransform(camera);
    publishRenderOrigin();
    return camera;
}

void NGLSlider::draw(NGLRenderInfo* info) {
    NGLTexture* texture = appliedTexture();
    if (!texture || !texture->isInitialised() || !appliedModel() || !appliedEffect()) return;
    drawWithModelMatrix(info, modelMatrix_);
}

// ---- position and value ----

float NGLSlider::position() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLSliderPosition) : nullptr;
    return number ? number->floatValue() : position_;
}

void NGLSlider::setPosition(float position) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !std::isfinite(position)) return;
    double clamped = std::min(1.0, std::max(0.0, double(position)));
    manager->setValueForKey(this, NNumber::numberWithDouble(clamped).get(), kNGLSliderPosition);
}

void NGLSlider::animatePosition(float position, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !std::isfinite(position)) return;
    manager->animateValueForKey(this, NNumber::numberWithFloat(this->position()).get(),
                                NNumber::numberWithFloat(position).get(), kNGLSliderPosition, duration, delay,
                                false, false);
}

float NGLSlider::value() {
    return position() * (maximum - minimum) + minimum;
}

void NGLSlider::setValue(float value) {
    if (maximum == minimum) return;  // no range to map into
    setPosition((value - minimum) / (maximum - minimum));
}

void NGLSlider::animateValue(float value, float duration, float delay) {
    if (maximum == minimum) return;
    animatePosition((value - minimum) / (maximum - minimum), duration, delay);
}

bool NGLSlider::isInverted() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLSliderInverted) : nullptr;
    return number ? number->boolValue() : inverted_;
}

void NGLSlider::setInverted(bool inverted) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(inverted).get(), kNGLSliderInverted);
}

void NGLSlider::setPositionImmediate(float position) {
    position_ = position;
    performListeners(positionListeners);
}

void NGLSlider::setDraggedPosition(float position) {
    if (!std::isfinite(position)) return;
    setPosition(position);
    performListeners(changingListeners);
}

void NGLSlider::setReleasedPosition(float position) {
    if (!std::isfinite(position)) return;
    setPosition(position);
    performListeners(changedListeners);
}

// ---- pointer ----

float NGLSlider::positionForX(double x) {
    NRect frame = this->frame();
    NPoint origin{0, 0};
    if (NGLRenderManager* manager = renderManager()) {
        if (NRef<NGLNPointValue> published = manager->pointValueUnderLock(this, kNGLSpriteRenderOrigin))
            origin = published->point();
    }
    const double knobWidth = knob_ ? double(knob_->bitmapSize().width) : 0.0;
    const double length = frame.size.width - knobWidth;
    if (length == 0) return std::nanf("");  // no track to map onto: refused by the setters
    float p = static_cast<float>((x - frame.origin.x - origin.x - knobWidth * 0.5) / length);
    return isInverted() ? 1.0f - p : p;
}

NRect NGLSlider::knobRect() {
    if (!knob_) return NRect{};
    NRect rect = knob_->frame();
    NRect frame = this->frame();
    NPoint origin{0, 0};
    if (NGLRenderManager* manager = renderManager()) {
        if (NRef<NGLNPointValue> published = manager->pointValueUnderLock(this, kNGLSpriteRenderOrigin))
            origin = published->point();
    }
    rect.origin.x += frame.origin.x + origin.x;
    rect.origin.y += frame.origin.y + origin.y;
    return rect;
}

void NGLSlider::pressAt(NPoint location) {
    if (nglSliderRectContains(knobRect(), location)) {
        dragging_ = true;  // grabbing the knob does not move it
        return;
    }
    dragging_ = false;
    setReleasedPosition(positionForX(location.x));
    NRect frame = this->frame();
    NPoint origin{0, 0};
    if (NGLRenderManager* manager = renderManager()) {
        if (NRef<NGLNPointValue> published = manager->pointValueUnderLock(this, kNGLSpriteRenderOrigin))
            origin = published->point();
    }
    NIntSize knobSize = knob_ ? knob_->bitmapSize() : NIntSize{0, 0};
    float effective = position();
    if (isInverted()) effective = 1.0f - effective;
    NRect jumped{{frame.origin.x + origin.x + (frame.size.width - double(knobSize.width)) * double(effective),
                  frame.origin.y + origin.y},
                 {double(knobSize.width), double(knobSize.height)}};
    dragging_ = nglSliderRectContains(jumped, location);
}

void NGLSlider::startCapture() {
    if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(this);
    if (knob_) knob_->setHighlighted(true);
}

void NGLSlider::touchesEvent(NGLMultiTouchEvent* event) {
    NRef<NGLSlider> keep(this);
    NGLControl::touchesEvent(event);
    if (!isEnabled()) return;
    NGLTouch* touch = nglSliderFirstTouch(event);
    if (!touch) return;
    const double x = touch->location().x;
    if (touch->phase() == kNGLTouchLifted && dragging_) {
        dragging_ = false;
        if (knob_) knob_->setHighlighted(false);
        setReleasedPosition(positionForX(x));
    } else if (touch->phase() == kNGLTouchDown && !dragging_) {
        NRect rect = knobRect();
        dragging_ = x >= rect.origin.x - kNGLSliderGrabTolerance &&
                    x <= rect.origin.x + rect.size.width + kNGLSliderGrabTolerance;
        if (knob_) knob_->setHighlighted(dragging_);
    } else if (dragging_) {
        setDraggedPosition(positionForX(x));
    }
}

void NGLSlider::mouseEvent(NGLMouseEvent* event) {
    NRef<NGLSlider> keep(this);
    NGLControl::mouseEvent(event);
    if (!event || !isEnabled()) return;
    if (event->type() == kNGLMouseButton && event->button() == 1) {
        if (event->pressed()) {
            if (dragging_) return;
            pressAt(event->location());
            if (dragging_) startCapture();
        } else if (dragging_) {
            // Clearing the capture calls trackingEnded, which finishes the drag.
            if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(nullptr);
        }
    } else if (event->type() == kNGLMouseMove && dragging_) {
        setDraggedPosition(positionForX(event->location().x));
    }
}

void NGLSlider::tabletEvent(NGLTabletEvent* event) {
    NRef<NGLSlider> keep(this);
    NGLControl::tabletEvent(event);
    if (!event || !isEnabled()) return;
    if (event->isPrimaryButtonDown()) {
        if (dragging_) {
            setDraggedPosition(positionForX(event->location().x));
        } else {
            pressAt(event->location());
            if (dragging_) startCapture();
        }
    } else if (dragging_) {
        if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(nullptr);
    }
}

void NGLSlider::trackingEnded(NGLSceneObject* newTrackingObject) {
    // Taken again, not lost; or no drag of ours to finish (the capture is only held while dragging).
    if (newTrackingObject == this || !dragging_) return;
    NRef<NGLSlider> keep(this);
    dragging_ = false;
    if (knob_) knob_->setHighlighted(false);
    NPoint pointer{0, 0};
    if (NGLRenderManager* manager = renderManager()) {
        if (NRef<NGLNotifierRenderer> root = manager->rootRenderer()) pointer = root->pointerLocation();
    }
    setReleasedPosition(positionForX(pointer.x));
}
