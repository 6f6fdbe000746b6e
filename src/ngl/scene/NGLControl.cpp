#include "ngl/scene/NGLControl.h"

#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderInfo.h"

namespace {

NGLTouch* nglControlFirstTouch(NGLMultiTouchEvent* event) {
    NArray* touches = event ? event->touches() : nullptr;
    if (!touches || touches->count() == 0) return nullptr;
    return static_cast<NGLTouch*>(touches->objectAtIndexNoRetain(0));
}

bool nglControlIsLeftButton(NGLMouseEvent* event) {
    return event && event->type() == kNGLMouseButton && event->button() == 1;
}

// The view's root renderer, which shows the tooltips (null without a manager or a context).
NRef<NGLNotifierRenderer> nglControlTooltipRenderer(NGLRenderManager* manager) {
    return manager ? manager->rootRenderer() : NRef<NGLNotifierRenderer>();
}

}  // namespace

// ---- control ----

NGLControl::~NGLControl() {
    if (title_) title_->release();
}

void* NGLControl::cast(const char* token) {
    N_CAST_AS(NGLControl)
    return NGLSprite::cast(token);
}

bool NGLControl::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLControlEnabled: {
            NNumber* number = ncast<NNumber>(value);
            setControlEnabledImmediate(number ? number->boolValue() : false);
            return true;
        }
        case kNGLControlTitle: {
            NString* title = ncast<NString>(value);
            if (title) title->retain();
            if (title_) title_->release();
            title_ = title;
            return true;
        }
        default:
            return NGLSprite::setValueForKey(value, key);
    }
}

NRef<NObject> NGLControl::valueForKey(int32_t key) {
    if (key == kNGLControlEnabled) return NNumber::numberWithBool(enabled_);
    if (key == kNGLControlTitle) return NRef<NObject>(title_);
    return NGLSprite::valueForKey(key);
}

void NGLControl::setControlEnabledImmediate(bool enabled) {
    enabled_ = enabled;
}

bool NGLControl::isEnabled() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return enabled_;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, kNGLControlEnabled);
    return number ? number->boolValue() : false;
}

void NGLControl::setEnabled(bool enabled) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(enabled ? 1 : 0).get(), kNGLControlEnabled);
}

NRef<NString> NGLControl::title() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NString>(this, kNGLControlTitle) : NRef<NString>(title_);
}

void NGLControl::setTitle(NString* title) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->setValueForKey(this, title, kNGLControlTitle);
    // A tooltip showing the old title is laid out again with the new one.
    if (NRef<NGLNotifierRenderer> root = nglControlTooltipRenderer(manager))
        (void)root->refreshTooltipForControl(this);  // answers false whatever it did
}

void NGLControl::hideOwnTooltip() {
    if (NRef<NGLNotifierRenderer> root = nglControlTooltipRenderer(renderManager()))
        root->hideTooltipForControl(this);
}

void NGLControl::performListeners(Listeners& listeners) {
    if (listeners.isEmpty()) return;
    Listeners copy(listeners);  // a listener may edit the list
    copy.performAll(NRef<NGLControl>(this));
}

void NGLControl::touchesEvent(NGLMultiTouchEvent* event) {
    NGLTouch* touch = nglControlFirstTouch(event);
    if (!touch) return;
    NRef<NGLControl> keep(this);
    if (touch->phase() == kNGLTouchDown && !tracking_) {
        tracking_ = true;
        performListeners(touchDownListeners);
    } else if (touch->phase() == kNGLTouchLifted && tracking_) {
        tracking_ = false;
        performListeners(acceptsTouch(touch) ? touchUpInsideListeners : touchUpOutsideListeners);
    }
}

void NGLControl::mouseEvent(NGLMouseEvent* event) {
    if (!nglControlIsLeftButton(event)) return;
    NRef<NGLControl> keep(this);
    if (event->pressed())
        performListeners(touchDownListeners);
    else
        performListeners(acceptsMouseEvent(event) ? touchUpInsideListeners : touchUpOutsideListeners);
}

void NGLControl::tabletEvent(NGLTabletEvent* event) {
    if (!event) return;
    NRef<NGLControl> keep(this);
    if (event->isPrimaryButtonDown() && !tracking_) {
        tracking_ = true;
        performListeners(touchDownListeners);
    } else if (!event->isPrimaryButtonDown() && tracking_) {
        tracking_ = false;
        performListeners(acceptsTabletEvent(event) ? touchUpInsideListeners : touchUpOutsideListeners);
    }
}

void NGLControl::handleEvent(NGLHiLevelEvent* event) {
    if (!ncast<NGLHoverEvent>(event)) return;
    if (event->phase() != kNGLPhaseBegan && event->phase() != kNGLPhaseEnded) return;
    if (!title()) return;  // nothing to show
    NRef<NGLNotifierRenderer> root = nglControlTooltipRenderer(renderManager());
    if (!root) return;
    NRef<NGLControl> keep(this);
    if (event->phase() == kNGLPhaseBegan)
        root->showTooltipForControl(this);
    else
        root->hideTooltipForControl(this);
}

// ---- button ----

NGLButton::~NGLButton() {
    for (NGLTexture*& texture : textures_) {
        dropResource(texture);
        texture = nullptr;
    }
    for (NBitmap*& image : images_) {
        if (image) image->release();
        image = nullptr;
    }
}

void* NGLButton::cast(const char* token) {
    N_CAST_AS(NGLButton)
    return NGLControl::cast(token);
}

bool NGLButton::setValueForKey(NObject* value, int32_t key) {
    if (key >= kNGLButtonSelectedNormalImage && key <= kNGLButtonHoverImage) {
        bool forSelected = key <= kNGLButtonSelectedHoverImage;
        auto state = State((key - kNGLButtonSelectedNormalImage) % 4);
        NBitmap* bitmap = ncast<NBitmap>(value);
        switch (state) {
            case kNormal:
                setNormalImageImmediate(bitmap, forSelected);
                break;
            case kPressed:
                setPressedImageImmediate(bitmap, forSelected);
                break;
            case kDisabled:
                setDisabledImageImmediate(bitmap, forSelected);
                break;
            case kHover:
                setHoverImageImmediate(bitmap, forSelected);
                break;
        }
        return true;
    }
    NNumber* number = ncast<NNumber>(value);
    bool flag = number ? number->boolValue() : false;
    switch (key) {
        case kNGLButtonHighlighted:
            highlighted_ = flag;
            return true;
        case kNGLButtonSelected:
            selected_ = flag;
            return true;
        case kNGLButtonToggles:
            toggles_ = flag;
            return true;
        case kNGLButtonHovered:
            hovered_ = flag;
            return true;
        default:
            return NGLControl::setValueForKey(value, key);
    }
}

NRef<NObject> NGLButton::valueForKey(int32_t key) {
    if (key >= kNGLButtonSelectedNormalImage && key <= kNGLButtonHoverImage) {
        bool forSelected = key <= kNGLButtonSelectedHoverImage;
        return NRef<NObject>(images_[slot(State((key - kNGLButtonSelectedNormalImage) % 4), forSelected)]);
    }
    switch (key) {
        case kNGLButtonHighlighted:
            return NNumber::numberWithBool(highlighted_);
        case kNGLButtonSelected:
            return NNumber::numberWithBool(selected_);
        case kNGLButtonToggles:
            return NNumber::numberWithBool(toggles_);
        case kNGLButtonHovered:
            return NNumber::numberWithBool(hovered_);
        default:
            return NGLControl::valueForKey(key);
    }
}

// ---- images and textures ----

void NGLButton::setImageImmediate(State state, bool forSelected, NBitmap* bitmap) {
    int index = slot(state, forSelected);
    if (bitmap) bitmap->retain();
    if (images_[index]) images_[index]->release();
    images_[index] = bitmap;
    if (!textures_[index]) {
        NRef<NGLStateManager> stateManager = stateManagerOfManager();
        NRef<NGLTexture> made =
            stateManager ? NGLTexture::textureWithStateManager(stateManager.get(), appliedTextureOption())
                         : NRef<NGLTexture>();
        textures_[index] = made.detach();
    }
    if (textures_[index]) (void)textures_[index]->setBitmap(bitmap);  // the back end logs a failure
}

void NGLButton::setNormalImageImmediate(NBitmap* bitmap, bool forSelected) {
    setImageImmediate(kNormal, forSelected, bitmap);
    if (!forSelected) setTextureImmediate(textures_[slot(kNormal, false)]);
}

void NGLButton::setPressedImageImmediate(NBitmap* bitmap, bool forSelected) {
    setImageImmediate(kPressed, forSelected, bitmap);
}

void NGLButton::setDisabledImageImmediate(NBitmap* bitmap, bool forSelected) {
    setImageImmediate(kDisabled, forSelected, bitmap);
}

void NGLButton::setHoverImageImmediate(NBitmap* bitmap, bool forSelected) {
    setImageImmediate(kHover, forSelected, bitmap);
}

void NGLButton::setTextureOptionImmediate(int32_t option) {
    NGLControl::setTextureOptionImmediate(option);
    for (NGLTexture* texture : textures_)
        if (texture) (void)texture->setFilterOption(option);
}

void NGLButton::setControlEnabledImmediate(bool enabled) {
    NGLControl::setControlEnabledImmediate(enabled);
    if (!enabled) hovered_ = false;
}

NGLTexture* NGLButton::chooseTexture() const {
    auto texture = [this](State state, bool forSelected) { return textures_[slot(state, forSelected)]; };
    auto first = [](NGLTexture* a, NGLTexture* b) { return a ? a : b; };
    if (!appliedEnabled())
        return selected_ ? first(texture(kDisabled, true), texture(kDisabled, false))
                         : texture(kDisabled, false);
    if (selected_) {
        if (highlighted_) return first(texture(kPressed, true), texture(kPressed, false));
        if (hovered_)
            return first(first(texture(kHover, true), texture(kHover, false)), texture(kNormal, true));
        return texture(kNormal, true);
    }
    if (highlighted_) return first(texture(kPressed, false), texture(kNormal, false));
    if (hovered_) return first(texture(kHover, false), texture(kNormal, false));
    return texture(kNormal, false);
}

NGLMatrix4 NGLButton::updateWorldTransform(NGLPrepareInfo* info) {
    if (info && !info->picking) setTextureImmediate(chooseTexture());
    return NGLControl::updateWorldTransform(info);
}

// ---- recorded state ----

void NGLButton::setNormalImage(NBitmap* bitmap, bool forSelected) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->setValueForKey(this, bitmap,
                            forSelected ? kNGLButtonSelectedNormalImage : kNGLButtonNormalImage);
    if (!forSelected) setBitmap(bitmap);
}

void NGLButton::setPressedImage(NBitmap* bitmap, bool forSelected) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, bitmap,
                                forSelected ? kNGLButtonSelectedPressedImage : kNGLButtonPressedImage);
}

void NGLButton::setDisabledImage(NBitmap* bitmap, bool forSelected) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, bitmap,
                                forSelected ? kNGLButtonSelectedDisabledImage : kNGLButtonDisabledImage);
}

void NGLButton::setHoverImage(NBitmap* bitmap, bool forSelected) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, bitmap,
                                forSelected ? kNGLButtonSelectedHoverImage : kNGLButtonHoverImage);
}

NRef<NBitmap> NGLButton::normalImage(bool forSelected) {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NBitmap>(
                         this, forSelected ? kNGLButtonSelectedNormalImage : kNGLButtonNormalImage)
                   : NRef<NBitmap>();
}

NRef<NBitmap> NGLButton::pressedImage(bool forSelected) {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NBitmap>(
                         this, forSelected ? kNGLButtonSelectedPressedImage : kNGLButtonPressedImage)
                   : NRef<NBitmap>();
}

NRef<NBitmap> NGLButton::disabledImage(bool forSelected) {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NBitmap>(
                         this, forSelected ? kNGLButtonSelectedDisabledImage : kNGLButtonDisabledImage)
                   : NRef<NBitmap>();
}

NRef<NBitmap> NGLButton::hoverImage(bool forSelected) {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NBitmap>(
                         this, forSelected ? kNGLButtonSelectedHoverImage : kNGLButtonHoverImage)
                   : NRef<NBitmap>();
}

bool NGLButton::flagThroughManager(int32_t key, bool applied) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return applied;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, key);
    return number ? number->boolValue() : false;
}

void NGLButton::recordFlag(int32_t key, bool value) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(value).get(), key);
}

bool NGLButton::isHighlighted() {
    return flagThroughManager(kNGLButtonHighlighted, highlighted_);
}

void NGLButton::setHighlighted(bool highlighted) {
    recordFlag(kNGLButtonHighlighted, highlighted);
}

bool NGLButton::isSelected() {
    return flagThroughManager(kNGLButtonSelected, selected_);
}

void NGLButton::setSelected(bool selected) {
    recordFlag(kNGLButtonSelected, selected);
}

bool NGLButton::toggles() {
    return flagThroughManager(kNGLButtonToggles, toggles_);
}

void NGLButton::setToggles(bool toggles) {
    recordFlag(kNGLButtonToggles, toggles);
}

bool NGLButton::isHovered() {
    return flagThroughManager(kNGLButtonHovered, hovered_);
}

// ---- input ----

void NGLButton::sendActions() {
    NRef<NGLButton> keep(this);
    performListeners(touchUpInsideListeners);
    performListeners(actionListeners);
}

void NGLButton::completeClick() {
    if (toggles()) setSelected(!isSelected());
    sendActions();
}

void NGLButton::beginPointerPress(bool capture) {
    hideOwnTooltip();  // a pressed button's tooltip goes away
    if (capture)
        if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(this);
    setHighlighted(true);
    setTracking(true);
    performListeners(touchDownListeners);
}

void NGLButton::endPointerPress(bool inside) {
    if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(nullptr);
    setHighlighted(false);
    setTracking(false);
    if (inside)
        completeClick();
    else
        performListeners(touchUpOutsideListeners);
}

void NGLButton::touchesEvent(NGLMultiTouchEvent* event) {
    if (!isEnabled()) return;
    NGLTouch* touch = nglControlFirstTouch(event);
    if (!touch) return;
    NRef<NGLButton> keep(this);
    if (touch->phase() == kNGLTouchDown && !isTracking()) {
        setHighlighted(true);
        setTracking(true);
        performListeners(touchDownListeners);
    } else if (touch->phase() == kNGLTouchMoved && isTracking()) {
        bool inside = acceptsTouch(touch);
        if (inside && !isHighlighted())
            setHighlighted(true);
        else if (!inside && isHighlighted())
            setHighlighted(false);
    } else if (touch->phase() == kNGLTouchLifted && isTracking()) {
        setHighlighted(false);
        setTracking(false);
        if (acceptsTouch(touch))
            completeClick();
        else
            performListeners(touchUpOutsideListeners);
    }
}

void NGLButton::mouseEvent(NGLMouseEvent* event) {
    if (!isEnabled() || !nglControlIsLeftButton(event)) return;
    NRef<NGLButton> keep(this);
    if (event->pressed())
        beginPointerPress(capturesPointer);
    else if (isTracking())
        endPointerPress(acceptsMouseEvent(event));
}

void NGLButton::tabletEvent(NGLTabletEvent* event) {
    if (!isEnabled() || !event) return;
    NRef<NGLButton> keep(this);
    if (event->isPrimaryButtonDown() && !isTracking())
        beginPointerPress(true);
    else if (!event->isPrimaryButtonDown() && isTracking())
        endPointerPress(acceptsTabletEvent(event));
}

void NGLButton::handleEvent(NGLHiLevelEvent* event) {
    NGLControl::handleEvent(event);
    if (!event || !isEnabled()) return;
    NRef<NGLButton> keep(this);
    if (ncast<NGLHoverEvent>(event)) {
        if (event->phase() == kNGLPhaseBegan) {
            if (isTracking()) setHighlighted(true);
            recordFlag(kNGLButtonHovered, true);
        } else if (event->phase() == kNGLPhaseEnded) {
            if (isTracking()) setHighlighted(false);
            recordFlag(kNGLButtonHovered, false);
        }
    } else if (std::strcmp(event->className(), NGLMouseOverWindowEvent::kClass) == 0) {
        if (!isTracking()) return;
        setHighlighted(false);
        setTracking(false);
        // The press is cancelled: the pointer capture it took ends with it, so that the next press
        // elsewhere is not still sent here.
        NGLRenderManager* manager = renderManager();
        if (manager && manager->trackingObject() == this) manager->setTrackingObject(nullptr);
        performListeners(touchUpOutsideListeners);
    } else if (auto* tap = ncast<NGLTapEvent>(event)) {
        if (tap->tapCount() == 2) performListeners(doubleClickListeners);
    }
}
