#include "ngl/scene/NGLDiscreteSlider.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"

double nglRoundHalfUp(double x) {
    double r = std::floor(x);
    if (x - r >= 0.5) r = std::ceil(x);
    return r;
}

namespace {

// The step size of n steps (n at least 2), single precision.
float discreteSliderStepSize(int32_t n) {
    return 1.0f / static_cast<float>(n - 1);
}

// The closest step of p: the quotient in single precision, rounded in double.
int32_t discreteSliderStepOf(float p, float step) {
    return static_cast<int32_t>(nglRoundHalfUp(static_cast<double>(p / step)));
}

}  // namespace

// ---- discrete slider ----

void* NGLDiscreteSlider::cast(const char* token) {
    N_CAST_AS(NGLDiscreteSlider)
    return NGLSlider::cast(token);
}

bool NGLDiscreteSlider::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    switch (key) {
        case kNGLDiscreteSliderStepCount:
            setStepCountImmediate(number ? number->intValue() : 0);
            return true;
        case kNGLDiscreteSliderKnobSnapped:
            knobSnapped_ = number ? number->boolValue() : false;
            return true;
        default:
            return NGLSlider::setValueForKey(value, key);
    }
}

NRef<NObject> NGLDiscreteSlider::valueForKey(int32_t key) {
    if (key == kNGLDiscreteSliderStepCount) return NNumber::numberWithInt(stepCount_);
    if (key == kNGLDiscreteSliderKnobSnapped) return NNumber::numberWithBool(knobSnapped_);
    return NGLSlider::valueForKey(key);
}

void NGLDiscreteSlider::setStepCountImmediate(int32_t count) {
    stepCount_ = count;
}

int32_t NGLDiscreteSlider::stepCount() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number =
        manager ? manager->valueForKey<NNumber>(this, kNGLDiscreteSliderStepCount) : nullptr;
    return number ? number->intValue() : stepCount_;
}

void NGLDiscreteSlider::setStepCount(int32_t count) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(count).get(), kNGLDiscreteSliderStepCount);
}

bool NGLDiscreteSlider::isKnobSnapped() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number =
        manager ? manager->valueForKey<NNumber>(this, kNGLDiscreteSliderKnobSnapped) : nullptr;
    return number ? number->boolValue() : knobSnapped_;
}

void NGLDiscreteSlider::setKnobSnapped(bool snapped) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(snapped).get(), kNGLDiscreteSliderKnobSnapped);
}

float NGLDiscreteSlider::snappedPosition(float position) {
    int32_t n = stepCount();
    if (n < 2) return position;
    float step = discreteSliderStepSize(n);
    return static_cast<float>(discreteSliderStepOf(position, step)) * step;
}

int32_t NGLDiscreteSlider::stepIndex() {
    int32_t n = stepCount();
    if (n < 2) return 0;
    return discreteSliderStepOf(position(), discreteSliderStepSize(n));
}

int32_t NGLDiscreteSlider::currentStepIndex() {
    if (stepCount_ < 2) return 0;
    return discreteSliderStepOf(appliedPosition(), discreteSliderStepSize(stepCount_));
}

void NGLDiscreteSlider::setStepIndex(int32_t index) {
    int32_t n = stepCount();
    if (n < 2) return;
    index = std::min(std::max(index, 0), n - 1);
    setPosition(static_cast<float>(index) / static_cast<float>(n - 1));
}

void NGLDiscreteSlider::setStepIndexImmediate(int32_t index) {
    int32_t n = stepCount_;
    if (n < 2) return;
    index = std::min(std::max(index, 0), n - 1);
    setPositionImmediate(static_cast<float>(index) / static_cast<float>(n - 1));
}

void NGLDiscreteSlider::selectFirstStep() {
    if (stepCount() > 1) setPosition(0.0f);
}

void NGLDiscreteSlider::selectLastStep() {
    if (stepCount() > 1) setPosition(1.0f);
}

void NGLDiscreteSlider::setDraggedPosition(float position) {
    if (stepCount() < 2) return;
    if (snapsWhileDragging) position = snappedPosition(position);
    setKnobSnapped(snapsWhileDragging);
    NGLSlider::setDraggedPosition(position);
}

void NGLDiscreteSlider::setReleasedPosition(float position) {
    if (stepCount() < 2) return;
    position = snappedPosition(position);
    setKnobSnapped(true);
    NGLSlider::setReleasedPosition(position);
}

NPoint NGLDiscreteSlider::knobOrigin(float effective, NIntSize knobSize) {
    // Without steps the knob goes where the plain slider puts it.
    if (!knobSnapped_ || stepCount_ < 2) return NGLSlider::knobOrigin(effective, knobSize);
    if (vertical) return NPoint{0, 0};
    float step = discreteSliderStepSize(stepCount_);
    int32_t k = discreteSliderStepOf(effective, step);
    double scale = appliedScreenScale();
    double width = currentFrame().size.width;
    double x = nglRoundHalfUp((width - double(knobSize.width)) * scale * double(step) * double(k));
    return NPoint{static_cast<double>(static_cast<float>(x) / static_cast<float>(scale)), 0};
}

// ---- ticks layer ----

void* NGLSliderTicks::cast(const char* token) {
    N_CAST_AS(NGLSliderTicks)
    return NGLLayer::cast(token);
}

void NGLSliderTicks::drawInCanvas(NRect rect, NBitmapCanvas* canvas) {
    NGLTickedSlider* slider = ncast<NGLTickedSlider>(parentReference());
    if (!slider || !canvas) return;
    const double lineWidth = double(slider->appliedScreenScale()) * double(slider->appliedTickWidth());
    canvas->clearWithColor(NColor::clearColor().get());
    canvas->setLineWidth(lineWidth);
    canvas->setStrokeColor(slider->appliedTickColor());
    for (double x : slider->tickPositions(rect.size.width)) canvas->drawLine(x, -1.0, x, rect.size.height);
}

// ---- ticked slider ----

NGLTickedSlider::NGLTickedSlider() {
    tickColor_ = NColor::colorWithRGBA(0, 0, 0, 255).detach();
}

NGLTickedSlider::~NGLTickedSlider() {
    if (tickColor_) tickColor_->release();
    if (ticks_) ticks_->release();
}

void* NGLTickedSlider::cast(const char* token) {
    N_CAST_AS(NGLTickedSlider)
    return NGLDiscreteSlider::cast(token);
}

void NGLTickedSlider::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    NRef<NGLSliderTicks> ticks = nnew<NGLSliderTicks>();
    ticks->initWithRenderManager(manager);
    ticks->setUserInteractionEnabled(false);
    if (ticks_) ticks_->release();
    ticks_ = ticks.detach();
    addChildImmediate(ticks_);
    // The knob, the track model and the slices as the slider makes them, after the ticks.
    NGLDiscreteSlider::initWithRenderManager(manager);
}

void NGLTickedSlider::markTicks() {
    if (ticks_) (void)ticks_->setValueForKey(NNumber::trueNumber().get(), kNGLLayerNeedsRedraw);
}

void NGLTickedSlider::layOutTicks() {
    if (!ticks_ || !knob() || !knob()->appliedBitmap() || !appliedTexture()) return;
    NRect frame = currentFrame();
    ticks_->setFrameImmediate(
        NRect{{0, frame.size.height - tickHeight_ - tickOffset_}, {frame.size.width, double(tickHeight_)}});
}

bool NGLTickedSlider::applyTickFloat(NObject* value, float& field) {
    NNumber* number = ncast<NNumber>(value);
    if (!number) {
        if (!(field > 0.0f)) return false;
        field = 0.0f;
        return true;
    }
    float next = number->floatValue();
    if (next == field && !std::isnan(next)) return false;
    field = next;
    return true;
}

bool NGLTickedSlider::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLTickedSliderTickColor: {
            if (!ticks_) return true;
            NColor* color = ncast<NColor>(value);
            if (color == tickColor_) return true;
            if (color) color->retain();
            if (tickColor_) tickColor_->release();
            tickColor_ = color;
            markTicks();
            return true;
        }
        case kNGLTickedSliderTickWidth:
        case kNGLTickedSliderTickHeight:
            if (ticks_ && applyTickFloat(value, key == kNGLTickedSliderTickWidth ? tickWidth_ : tickHeight_))
                markTicks();
            return true;
        case kNGLTickedSliderTickOffset:
            if (ticks_ && applyTickFloat(value, tickOffset_)) layOutTicks();
            return true;
        default:
            return NGLDiscreteSlider::setValueForKey(value, key);
    }
}

NRef<NObject> NGLTickedSlider::valueForKey(int32_t key) {
    switch (key) {
        case kNGLTickedSliderTickColor:
            return NRef<NObject>(tickColor_);
        case kNGLTickedSliderTickWidth:
            return NNumber::numberWithFloat(tickWidth_);
        case kNGLTickedSliderTickHeight:
            return NNumber::numberWithFloat(tickHeight_);
        case kNGLTickedSliderTickOffset:
            return NNumber::numberWithFloat(tickOffset_);
        default:
            return NGLDiscreteSlider::valueForKey(key);
    }
}

void NGLTickedSlider::setFrameImmediate(NRect frame) {
    NGLDiscreteSlider::setFrameImmediate(frame);
    layOutTicks();
}

void NGLTickedSlider::setAlphaImmediate(float alpha) {
    NGLDiscreteSlider::setAlphaImmediate(alpha);
    if (ticks_) ticks_->setAlphaImmediate(alpha);
}

void NGLTickedSlider::setStepCountImmediate(int32_t count) {
    if (count == appliedStepCount()) return;
    NGLDiscreteSlider::setStepCountImmediate(count);
    markTicks();
}

std::vector<double> NGLTickedSlider::tickPositions(double width) {
    std::vector<double> positions;
    const int32_t n = appliedStepCount();
    // One step has no spacing to divide: no tick, as for none.
    if (n < 2) return positions;
    const double scale = appliedScreenScale();
    const double lineWidth = scale * double(tickWidth_);
    const double knobWidth = knob() ? double(knob()->imageSize().width) * scale : 0.0;
    const double shift = (static_cast<int64_t>(lineWidth) % 2 != 0) ? 0.0 : -0.5;
    for (int32_t i = 0; i < n; ++i) {
        double g = nglRoundHalfUp(double(i) * (width - knobWidth) / double(n - 1));
        positions.push_back(g + double(static_cast<int64_t>(knobWidth * 0.5)) + shift);
    }
    return positions;
}

NRef<NColor> NGLTickedSlider::tickColor() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<NColor>(tickColor_);
    return manager->valueForKey<NColor>(this, kNGLTickedSliderTickColor);
}

void NGLTickedSlider::setTickColor(NColor* color) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, color, kNGLTickedSliderTickColor);
}

#define NGL_TICKED_SLIDER_FLOAT_KEY(getter, setter, key, field)                              \
    float NGLTickedSlider::getter() {                                                        \
        NGLRenderManager* manager = renderManager();                                         \
        NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, key) : nullptr; \
        return number ? number->floatValue() : field;                                        \
    }                                                                                        \
    void NGLTickedSlider::setter(float v) {                                                  \
        if (NGLRenderManager* manager = renderManager())                                     \
            manager->setValueForKey(this, NNumber::numberWithFloat(v).get(), key);           \
    }
NGL_TICKED_SLIDER_FLOAT_KEY(tickWidth, setTickWidth, kNGLTickedSliderTickWidth, tickWidth_)
NGL_TICKED_SLIDER_FLOAT_KEY(tickHeight, setTickHeight, kNGLTickedSliderTickHeight, tickHeight_)
NGL_TICKED_SLIDER_FLOAT_KEY(tickOffset, setTickOffset, kNGLTickedSliderTickOffset, tickOffset_)
#undef NGL_TICKED_SLIDER_FLOAT_KEY
