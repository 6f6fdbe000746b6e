// Interactive sprites. NGLControl follows a press from touch, mouse or pen and tells three listener
// lists when a press starts, ends over the control, or ends elsewhere; it carries an enabled flag
// and a title. NGLButton adds eight state images (normal, pressed, disabled and hover, for the
// unselected and the selected state) with the texture each is uploaded into, a highlighted look while
// pressed, a selected flag a toggle button flips on every completed click, hover tracking, the
// pointer capture of a mouse or pen press, and two more lists (actions after a completed click, and
// double clicks).
//
// Keys: control 21 enabled (number), 22 title (string); button 23-26 the selected normal, pressed,
// disabled and hover images, 27-30 the unselected ones (bitmaps), 31 highlighted, 32 selected,
// 33 toggles, 34 hovered (numbers). A value of another class counts as none.
//
// Every listener receives the control (retained) as its one argument.
//
// Threading: input handlers, setters and listeners on the GUI thread inside the render manager's
// dispatch; the applies and the texture choice on the render pass. Attach a control to its render
// manager before using a setter. Lifetime: reference counted; a button hands its state textures to
// the render pass for release when it goes.
#pragma once

#include <cstdint>

#include "foundation/thread/NSelectorList.h"
#include "ngl/scene/NGLSprite.h"

class NBitmap;
class NGLTexture;
class NString;

enum : int32_t {
    kNGLControlEnabled = 21,
    kNGLControlTitle = 22,
    kNGLButtonSelectedNormalImage = 23,
    kNGLButtonSelectedPressedImage = 24,
    kNGLButtonSelectedDisabledImage = 25,
    kNGLButtonSelectedHoverImage = 26,
    kNGLButtonNormalImage = 27,
    kNGLButtonPressedImage = 28,
    kNGLButtonDisabledImage = 29,
    kNGLButtonHoverImage = 30,
    kNGLButtonHighlighted = 31,
    kNGLButtonSelected = 32,
    kNGLButtonToggles = 33,
    kNGLButtonHovered = 34,
};

class NGLControl : public NGLSprite {
    N_OBJECT(NGLControl)
public:
    using Listeners = NSelectorList<NRef<NGLControl>>;

    NGLControl() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The control takes every event it receives; `enabled` is not consulted here.
    // Touches: the first touch decides (down starts tracking, lifting ends it inside or outside).
    void touchesEvent(NGLMultiTouchEvent* event) override;
    // Left-button presses and releases only; the mouse path keeps no tracking.
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    // Hover events of a control with a title show its tooltip on entering (after the root
    // renderer's delay unless one is visible) and hide it on leaving; other high-level events are
    // taken without effect.
    void handleEvent(NGLHiLevelEvent* event) override;

    // ---- virtual slot the control adds ----
    // Applies key 21. Named apart from the scene object's own enabled flag (key 3), which decides
    // whether the object is shown and reached by input at all; this one is the control's look and
    // whether it acts.
    virtual void setControlEnabledImmediate(bool enabled);

    // Key 21 through pending changes (false when nothing can be read).
    bool isEnabled();
    void setEnabled(bool enabled);
    // The tooltip text: key 22 through pending changes; setting it also refreshes a tooltip that
    // shows this control's title.
    NRef<NString> title();
    void setTitle(NString* title);
    bool appliedEnabled() const { return enabled_; }
    bool isTracking() const { return tracking_; }

    Listeners touchDownListeners;
    Listeners touchUpInsideListeners;
    Listeners touchUpOutsideListeners;

protected:
    ~NGLControl() override;
    void setTracking(bool tracking) { tracking_ = tracking; }
    void performListeners(Listeners& listeners);
    // Asks the root renderer to hide the tooltip when it is this control's.
    void hideOwnTooltip();

private:
    bool enabled_ = true;
    NString* title_ = nullptr;  // retained
    bool tracking_ = false;
};

class NGLButton : public NGLControl {
    N_OBJECT(NGLButton)
public:
    // The eight state slots.
    enum State : int32_t { kNormal = 0, kPressed = 1, kDisabled = 2, kHover = 3 };

    NGLButton() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Except on a picking pass, makes the texture of the applied state current (none when that
    // state and its fallbacks have none), then the sprite's pass.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // A disabled button (through pending changes) ignores every event; it takes every event.
    void touchesEvent(NGLMultiTouchEvent* event) override;
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    void handleEvent(NGLHiLevelEvent* event) override;
    // The option for the current texture and every state texture.
    void setTextureOptionImmediate(int32_t option) override;
    // Disabling also clears `hovered`.
    void setControlEnabledImmediate(bool enabled) override;

    // ---- virtual slots the button adds ----
    // touchUpInsideListeners, then actionListeners.
    virtual void sendActions();
    virtual void setNormalImageImmediate(NBitmap* bitmap, bool forSelected);
    virtual void setPressedImageImmediate(NBitmap* bitmap, bool forSelected);
    virtual void setDisabledImageImmediate(NBitmap* bitmap, bool forSelected);
    virtual void setHoverImageImmediate(NBitmap* bitmap, bool forSelected);

    // Recorded; the unselected normal image is also the textured object's bitmap (the button takes
    // its size).
    void setNormalImage(NBitmap* bitmap, bool forSelected);
    void setPressedImage(NBitmap* bitmap, bool forSelected);
    void setDisabledImage(NBitmap* bitmap, bool forSelected);
    void setHoverImage(NBitmap* bitmap, bool forSelected);
    // Through pending changes.
    NRef<NBitmap> normalImage(bool forSelected);
    NRef<NBitmap> pressedImage(bool forSelected);
    NRef<NBitmap> disabledImage(bool forSelected);
    NRef<NBitmap> hoverImage(bool forSelected);
    NBitmap* appliedImage(State state, bool forSelected) const { return images_[slot(state, forSelected)]; }
    NGLTexture* stateTexture(State state, bool forSelected) const {
        return textures_[slot(state, forSelected)];
    }
    bool isHighlighted();
    void setHighlighted(bool highlighted);
    bool isSelected();
    void setSelected(bool selected);
    bool toggles();
    void setToggles(bool toggles);
    bool isHovered();
    bool appliedHighlighted() const { return highlighted_; }
    bool appliedSelected() const { return selected_; }
    bool appliedHovered() const { return hovered_; }

    // A left-button mouse press makes the button the render manager's tracking object (a pen press
    // always does).
    bool capturesPointer = true;
    Listeners actionListeners;
    Listeners doubleClickListeners;

protected:
    ~NGLButton() override;

private:
    static int slot(State state, bool forSelected) { return (forSelected ? 0 : 4) + int(state); }
    void setImageImmediate(State state, bool forSelected, NBitmap* bitmap);
    NGLTexture* chooseTexture() const;
    bool flagThroughManager(int32_t key, bool applied);
    void recordFlag(int32_t key, bool value);
    void completeClick();
    void beginPointerPress(bool capture);
    void endPointerPress(bool inside);

    // Slots 0-3 the selected state's normal, pressed, disabled, hover; 4-7 the unselected ones.
    NGLTexture* textures_[8] = {};  // retained
    NBitmap* images_[8] = {};       // retained
    bool highlighted_ = false;
    bool selected_ = false;
    bool toggles_ = false;
    bool hovered_ = false;
};
