// The combo box: a drop-down selector built from scene-graph parts. A button whose background is a
// horizontally stretched image (left cap, one stretched column, right cap) and whose title label
// shows the selected item, and a list of item buttons that shows below it when the button is
// clicked. The items are strings; each item's looks are painted on the processor once per change
// (a white cell with the title's text colour; a blue highlight with white text when pressed or
// hovered). While open the list is a child of the root renderer, so it is drawn above everything and
// not clipped by the combo box's parents, and it is pushed left just enough to stay inside the root
// renderer's right edge. A click on an item selects it, closes the list and tells the selection
// listeners; a release anywhere outside the combo box and the list closes it. While open the combo
// box holds the pointer (it is the render manager's tracking object) and forwards the input to the
// items, with hover events as the pointer moves between them.
//
// Keys (others go to the button): 35 items (array of strings), 36 selected index, 37 open.
//
// Threading: setters record from any thread; applies, layout and painting run on the render pass;
// the input handlers and the selection listeners on the thread that delivers input. Lifetime:
// reference counted; the combo box owns its title label and its item list.
#pragma once

#include <cstdint>

#include "foundation/thread/NSelectorList.h"
#include "ngl/scene/NGLControl.h"

class NArray;
class NColor;
class NGLTextLabel;

enum : int32_t {
    kNGLComboboxItems = 35,
    kNGLComboboxSelectedIndex = 36,
    kNGLComboboxOpen = 37,
};

class NGLCombobox : public NGLButton {
    N_OBJECT(NGLCombobox)
public:
    using SelectionListeners = NSelectorList<NRef<NGLCombobox>>;

    NGLCombobox();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The scene object's attachment, then a new title label (bold 12 points, left aligned, one line
    // with an ellipsis) and a new item list on the same manager.
    void setRenderManager(NGLRenderManager* manager) override;
    // Lays out the title and the background, paints the item looks and places the item list when
    // they need it, then the button's pass. A zero-sized combo box passes the camera on.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // The background's three quads over the frame.
    void draw(NGLRenderInfo* info) override;
    // A frame or scale change closes the list at once (without recording key 37) and lays out again.
    void setScreenScaleImmediate(float scale) override;
    void setContentScaleImmediate(float scale) override;
    void setFrameImmediate(NRect frame) override;
    // Closed: the sprite's test; open: the sprite's or any item's.
    bool acceptsMouseEvent(NGLMouseEvent* event) override;
    bool acceptsTabletEvent(NGLTabletEvent* event) override;
    // Closed: the button's handling; open: the item under the pointer gets the event (with hover
    // events), and a left release elsewhere outside the combo box closes the list.
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    // The pointer leaving the window is ignored (the list stays open); the rest as the button.
    void handleEvent(NGLHiLevelEvent* event) override;
    // The button's listeners, then the list opens (capturing the pointer) or closes.
    void sendActions() override;
    void setNormalImageImmediate(NBitmap* bitmap, bool forSelected) override;
    void setPressedImageImmediate(NBitmap* bitmap, bool forSelected) override;
    void setDisabledImageImmediate(NBitmap* bitmap, bool forSelected) override;
    void setHoverImageImmediate(NBitmap* bitmap, bool forSelected) override;

    // Through pending changes / recorded.
    NRef<NArray> items();
    void setItems(NArray* items);
    int32_t selectedIndex();
    void setSelectedIndex(int32_t index);
    bool isOpen();
    // Records key 37 and adds the item list to the root renderer (opening) or removes it (closing).
    void setOpen(bool open);

    // Applied at once (render pass).
    void setSelectedIndexImmediate(int32_t index);
    void setOpenImmediate(bool open);
    void rebuildItems();

    // Where the background image is split into its caps (and where the item text starts).
    float capFraction = 0.5f;
    SelectionListeners selectionListeners;

    // ---- applied state (render pass and tests) ----
    NGLTextLabel* titleLabel() const { return titleLabel_; }  // borrowed
    NGLSceneObject* itemList() const { return itemList_; }    // borrowed
    NGLButton* itemButton(uint64_t index) const;              // borrowed, null past the end
    uint64_t itemButtonCount() const;
    NGLButton* hoveredItem() const { return hoveredItem_; }  // borrowed
    int32_t appliedSelectedIndex() const { return selectedIndex_; }
    bool appliedOpen() const { return open_; }
    NColor* itemBackgroundColor() const { return itemBackgroundColor_; }  // borrowed
    NColor* highlightColor() const { return highlightColor_; }            // borrowed

protected:
    ~NGLCombobox() override;

private:
    void itemChosen(NRef<NGLControl> item);
    void itemReleasedOutside(NRef<NGLControl> item);
    void layoutBackground(double width, double height, int64_t textureWidth, int64_t textureHeight);
    void paintItemImages();
    void placeItemList(NGLPrepareInfo* info);
    void invalidateLayout();
    // The item under the point for a move: hover events to it and to the item it replaces.
    void hoverItem(NGLButton* item, NPoint location);
    void forgetItemListeners();

    NGLTextLabel* titleLabel_ = nullptr;     // retained
    NArray* items_ = nullptr;                // retained
    NColor* itemBackgroundColor_ = nullptr;  // retained
    NColor* highlightColor_ = nullptr;       // retained
    int32_t selectedIndex_ = 0;
    bool needsTitleUpdate_ = false;
    bool needsItemImages_ = false;
    bool open_ = false;
    NGLButton* hoveredItem_ = nullptr;    // retained
    NGLSceneObject* itemList_ = nullptr;  // retained
    int64_t backgroundWidth_ = 0, backgroundHeight_ = 0;
    int64_t backgroundTextureWidth_ = 0, backgroundTextureHeight_ = 0;
};
