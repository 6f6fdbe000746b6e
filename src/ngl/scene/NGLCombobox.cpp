#include "ngl/scene/NGLCombobox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLValues.h"

namespace {

// One line, cut with an ellipsis at the end.
constexpr int32_t kNGLComboboxTitleLineBreak = 4;
constexpr int kNGLComboboxFloatsPerVertex = 5;  // x, y, z, u, v
constexpr uint32_t kNGLComboboxIndices[18] = {0, 2, 3, 3, 1, 0, 2, 4, 5, 5, 3, 2, 4, 6, 7, 7, 5, 4};

bool comboboxIsLeftRelease(NGLMouseEvent* event) {
    return event && event->type() == kNGLMouseButton && event->button() == 1 && !event->pressed();
}

}  // namespace

NGLCombobox::NGLCombobox() {
    itemBackgroundColor_ = NColor::colorWithRGBA(255, 255, 255, 255).detach();
    highlightColor_ = NColor::colorWithRGBA(0, 100, 255, 255).detach();
}

NGLCombobox::~NGLCombobox() {
    selectionListeners.removeAll();
    forgetItemListeners();
    if (itemList_) {
        // An open list still hangs in the root renderer: it leaves with the combo box.
        if (NGLRenderManager* manager = renderManager()) {
            if (NRef<NGLNotifierRenderer> root = manager->rootRenderer())
                if (manager->parentOf(itemList_).get() == root.get()) root->removeChild(itemList_);
        }
        itemList_->release();
    }
    if (hoveredItem_) hoveredItem_->release();
    if (highlightColor_) highlightColor_->release();
    if (itemBackgroundColor_) itemBackgroundColor_->release();
    if (items_) items_->release();
    if (titleLabel_) titleLabel_->release();
}

void* NGLCombobox::cast(const char* token) {
    N_CAST_AS(NGLCombobox)
    return NGLButton::cast(token);
}

// ---- keys ----

bool NGLCombobox::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    switch (key) {
        case kNGLComboboxItems: {
            NArray* items = ncast<NArray>(value);
            if (items) items->retain();
            if (items_) items_->release();
            items_ = items;
            rebuildItems();
            return true;
        }
        case kNGLComboboxSelectedIndex:
            setSelectedIndexImmediate(number ? number->intValue() : 0);
            return true;
        case kNGLComboboxOpen:
            setOpenImmediate(number ? number->boolValue() : false);
            return true;
        default:
            return NGLButton::setValueForKey(value, key);
    }
}

NRef<NObject> NGLCombobox::valueForKey(int32_t key) {
    switch (key) {
        case kNGLComboboxItems:
            return NRef<NObject>(items_);
        case kNGLComboboxSelectedIndex:
            return NNumber::numberWithInt(selectedIndex_);
        case kNGLComboboxOpen:
            return NNumber::numberWithBool(open_);
        default:
            return NGLButton::valueForKey(key);
    }
}

NRef<NArray> NGLCombobox::items() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NArray>(this, kNGLComboboxItems) : NRef<NArray>(items_);
}

void NGLCombobox::setItems(NArray* items) {
    if (NGLRenderManager* manager = renderManager()) manager->setValueForKey(this, items, kNGLComboboxItems);
}

int32_t NGLCombobox::selectedIndex() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLComboboxSelectedIndex) : nullptr;
    return number ? number->intValue() : selectedIndex_;
}

void NGLCombobox::setSelectedIndex(int32_t index) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(index).get(), kNGLComboboxSelectedIndex);
}

bool NGLCombobox::isOpen() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLComboboxOpen) : nullptr;
    return number ? number->boolValue() : open_;
}

void NGLCombobox::setOpen(bool open) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->setValueForKey(this, NNumber::numberWithBool(open).get(), kNGLComboboxOpen);
    NRef<NGLNotifierRenderer> root = manager->rootRenderer();
    if (!root || !itemList_) return;
    if (open)
        root->addChild(itemList_);
    else
        root->removeChild(itemList_);
}

// ---- applied at once ----

uint64_t NGLCombobox::itemButtonCount() const {
    NMutableArray* children = itemList_ ? itemList_->appliedChildren() : nullptr;
    return children ? children->count() : 0;
}

NGLButton* NGLCombobox::itemButton(uint64_t index) const {
    NMutableArray* children = itemList_ ? itemList_->appliedChildren() : nullptr;
    if (!children || index >= children->count()) return nullptr;
    return ncast<NGLButton>(children->objectAtIndexNoRetain(index));
}

void NGLCombobox::setSelectedIndexImmediate(int32_t index) {
    if (index < 0 || uint64_t(index) >= itemButtonCount()) return;  // the title keeps its item
    selectedIndex_ = index;
    needsTitleUpdate_ = true;
}

void NGLCombobox::setOpenImmediate(bool open) {
    open_ = open;
    for (uint64_t i = 0; i < itemButtonCount(); ++i) itemButton(i)->setVisibleImmediate(open);
    if (hoveredItem_) {
        NRef<NGLButton> left(hoveredItem_);
        hoveredItem_->release();
        hoveredItem_ = nullptr;
        left->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{0, 0}, kNGLPhaseEnded).get());
    }
}

void NGLCombobox::forgetItemListeners() {
    for (uint64_t i = 0; i < itemButtonCount(); ++i) {
        NGLButton* item = itemButton(i);
        item->touchUpInsideListeners.removeSelectorsForTarget(this);
        item->touchUpOutsideListeners.removeSelectorsForTarget(this);
    }
}

void NGLCombobox::rebuildItems() {
    if (!itemList_) return;
    forgetItemListeners();
    itemList_->removeAllChildrenImmediate();
    const uint64_t count = items_ ? items_->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NGLButton> item = nnew<NGLButton>();
        item->initWithRenderManager(renderManager());
        item->setTag(int32_t(i));
        item->setVisibleImmediate(false);
        item->touchUpInsideListeners.addMethod(this, &NGLCombobox::itemChosen);
        item->touchUpOutsideListeners.addMethod(this, &NGLCombobox::itemReleasedOutside);
        itemList_->addChildImmediate(item.get());
    }
    needsTitleUpdate_ = true;
    needsItemImages_ = true;
}

// ---- attachment ----

void NGLCombobox::setRenderManager(NGLRenderManager* manager) {
    NGLButton::setRenderManager(manager);
    if (!manager) return;
    NRef<NGLTextLabel> label = nnew<NGLTextLabel>();
    label->initWithRenderManager(manager);
    label->applyFont(NFont::boldSystemFontOfSize(12.0f).get());
    label->applyAlignment(0);
    label->applyLineBreakMode(kNGLComboboxTitleLineBreak);
    if (titleLabel_) {
        removeChildImmediate(titleLabel_);
        titleLabel_->release();
    }
    titleLabel_ = label.detach();
    addChildImmediate(titleLabel_);

    NRef<NGLSceneObject> list = nnew<NGLSceneObject>();
    list->initWithRenderManager(manager);
    list->setCullsAgainstView(false);  // its box knows nothing of the items it places
    if (itemList_) {
        forgetItemListeners();
        itemList_->release();
    }
    itemList_ = list.detach();
}

// ---- invalidation ----

void NGLCombobox::invalidateLayout() {
    setOpenImmediate(false);
    needsTitleUpdate_ = true;
    needsItemImages_ = true;
}

void NGLCombobox::setFrameImmediate(NRect frame) {
    NGLButton::setFrameImmediate(frame);
    invalidateLayout();
}

void NGLCombobox::setScreenScaleImmediate(float scale) {
    NGLButton::setScreenScaleImmediate(scale);
    invalidateLayout();
}

void NGLCombobox::setContentScaleImmediate(float scale) {
    NGLButton::setContentScaleImmediate(scale);
    invalidateLayout();
}

void NGLCombobox::setNormalImageImmediate(NBitmap* bitmap, bool forSelected) {
    NGLButton::setNormalImageImmediate(bitmap, forSelected);
    needsTitleUpdate_ = true;
}

void NGLCombobox::setPressedImageImmediate(NBitmap* bitmap, bool forSelected) {
    NGLButton::setPressedImageImmediate(bitmap, forSelected);
    needsTitleUpdate_ = true;
}

void NGLCombobox::setDisabledImageImmediate(NBitmap* bitmap, bool forSelected) {
    NGLButton::setDisabledImageImmediate(bitmap, forSelected);
    needsTitleUpdate_ = true;
}

void NGLCombobox::setHoverImageImmediate(NBitmap* bitmap, bool forSelected) {
    NGLButton::setHoverImageImmediate(bitmap, forSelected);
    needsTitleUpdate_ = true;
}

// ---- the prepare pass ----

NGLMatrix4 NGLCombobox::updateWorldTransform(NGLPrepareInfo* info) {
    const NRect frame = currentFrame();
    if (frame.size.width == 0 || frame.size.height == 0) return info ? info->camera : NGLMatrix4();
    if (titleLabel_ && titleLabel_->needsRedraw()) {
        needsTitleUpdate_ = true;
        needsItemImages_ = true;
    }
    const double W = frame.size.width, H = frame.size.height;
    NGLTexture* texture = appliedTexture();
    const int64_t tw = texture ? texture->width() : 0, th = texture ? texture->height() : 0;
    if (needsTitleUpdate_ && titleLabel_) {
        NString* title = nullptr;
        if (items_ && selectedIndex_ >= 0 && uint64_t(selectedIndex_) < items_->count())
            title = ncast<NString>(items_->objectAtIndexNoRetain(uint64_t(selectedIndex_)));
        titleLabel_->applyText(title);
        titleLabel_->setFrameImmediate(NRect{{0, 0}, {W, H}});
        const double S = appliedScreenScale() > 0 ? appliedScreenScale() : 1.0;
        const double textHeight = titleLabel_->textSize().height;
        titleLabel_->applyTextRect(
            NRect{{std::floor(double(capFraction) * double(tw)) / S, (H - textHeight) * 0.5},
                  {W - double(tw) / S, textHeight}});
        layoutBackground(W, H, tw, th);
        needsTitleUpdate_ = false;
    }
    if (items_ && items_->count() > 0 && needsItemImages_ && itemButtonCount() > 0) {
        paintItemImages();
        needsItemImages_ = false;
    }
    if (itemButtonCount() > 0) placeItemList(info);
    return NGLButton::updateWorldTransform(info);
}

void NGLCombobox::placeItemList(NGLPrepareInfo* info) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !info) return;
    const NRect bounds = manager->rootBounds();
    const NRect frame = currentFrame();
    const NRect first = itemButton(0)->currentFrame();
    const NPoint origin = info->offset;
    const double overflow =
        bounds.origin.x + bounds.size.width - frame.origin.x - origin.x - first.origin.x - first.size.width;
    NGLMatrix4 place;
    place.initTranslation(float(origin.x + frame.origin.x + std::min(0.0, overflow)),
                          float(origin.y + frame.origin.y), 0);
    (void)itemList_->setValueForKey(NGLTransformValue::valueWithMatrix(place).get(),
                                    kNGLSceneObjectTransform);
}

void NGLCombobox::layoutBackground(double width, double height, int64_t tw, int64_t th) {
    const int64_t w64 = int64_t(width), h64 = int64_t(height);
    if (w64 == backgroundWidth_ && h64 == backgroundHeight_ && tw == backgroundTextureWidth_ &&
        th == backgroundTextureHeight_)
        return;
    backgroundWidth_ = w64;
    backgroundHeight_ = h64;
    backgroundTextureWidth_ = tw;
    backgroundTextureHeight_ = th;
    if (tw <= 0 || th <= 0) return;  // no texture: no background
    const float W = float(w64), H = float(h64);
    const float s = capFraction;
    const float screen = appliedScreenScale() > 0 ? appliedScreenScale() : 1.0f;
    const float imageWidth = float(tw) * appliedInterfaceScale() / screen;
    const float c = s * imageWidth;
    const float table[8][4] = {
        {0, 0, 0, 1},
        {0, H, 0, 0},  //
        {c, 0, s, 1},
        {c, H, s, 0},  //
        {W - imageWidth + c, 0, s, 1},
        {W - imageWidth + c, H, s, 0},  //
        {W, 0, 1, 1},
        {W, H, 1, 0},
    };
    float data[8 * kNGLComboboxFloatsPerVertex];
    for (int i = 0; i < 8; ++i) {
        float* v = data + i * kNGLComboboxFloatsPerVertex;
        v[0] = table[i][0];
        v[1] = table[i][1];
        v[2] = 0;
        v[3] = table[i][2];
        v[4] = table[i][3];
    }
    NGLVertexFormat format;
    format.stride = kNGLComboboxFloatsPerVertex;
    format.position = 3;
    format.texCoord = 2;
    NRef<NGLModel> model = NGLModel::modelWithData(format, data, 8 * kNGLComboboxFloatsPerVertex,
                                                   kNGLComboboxIndices, 18, false);
    setModelImmediate(model.get());  // prepared with the manager's state manager as it is kept
}

void NGLCombobox::paintItemImages() {
    NGLRenderManager* manager = renderManager();
    if (!manager || !titleLabel_) return;
    NRef<NFont> font(titleLabel_->appliedScaledFont());
    if (!font) font = titleLabel_->scaledFont();
    if (!font) return;
    NRef<NColor> textColor(titleLabel_->appliedTextColor());
    if (!textColor) textColor = NColor::blackColor();
    const double S = appliedScreenScale() > 0 ? appliedScreenScale() : 1.0;
    const NRect frame = currentFrame();
    const double H = frame.size.height;
    NBitmap* normal = appliedImage(kNormal, false);
    const double inset = normal ? double(normal->size().width) : 0.0;
    const uint64_t n = itemButtonCount();
    auto itemText = [this](uint64_t i) -> NString* {
        return items_ && i < items_->count() ? ncast<NString>(items_->objectAtIndexNoRetain(i)) : nullptr;
    };
    double listWidth = S * frame.size.width;
    for (uint64_t i = 0; i < n; ++i)
        if (NString* text = itemText(i))
            listWidth = std::max(listWidth, manager->measureText(text, font.get()).width + inset);
    const NIntSize size{int64_t(listWidth), int64_t(S * H)};
    if (size.width <= 0 || size.height <= 0) return;
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    NGLContext* hint = stateManager ? stateManager->context() : nullptr;
    NGLTexture* texture = appliedTexture();
    const double tw = texture ? double(texture->width()) : 0.0;
    const double lineHeight = double(font->ascent()) + double(font->descent());
    const double bw = double(size.width), bh = double(size.height);
    const NRect textRect{
        {double(int64_t(double(capFraction) * tw)), double(int64_t((bh - lineHeight) * 0.5))}, {bw, bh}};
    NRef<NColor> black = NColor::blackColor();
    auto paint = [&](uint64_t i, NColor* background, NColor* foreground) -> NRef<NBitmap> {
        // A bitmap of its own per look: the button keeps it (its texture is uploaded again from it
        // when the filtering changes).
        NRef<NBitmap> bitmap = NBitmap::bitmapWithSize(NBitmapFormatRGBA32, hint);
        if (!bitmap) return nullptr;
        bitmap->setSize(size);
        bitmap->lockPixels();
        {
            NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
            canvas->clearWithColor(background);
            canvas->setStrokeColor(black.get());
            canvas->setLineWidth(1.0);
            if (NString* text = itemText(i)) {
                canvas->setTextColor(foreground);
                canvas->drawText(text, font.get(), 0, 0, textRect);
            }
            canvas->drawLine(0, -1, 0, bh);
            canvas->drawLine(bw - 1, -1, bw - 1, bh);
            if (i == 0) canvas->drawLine(0, 0, bw - 1, 0);
            if (i + 1 == n) canvas->drawLine(0, bh - 1, bw - 1, bh - 1);
        }
        bitmap->unlockPixels();
        return bitmap;
    };
    for (uint64_t i = 0; i < n; ++i) {
        NGLButton* item = itemButton(i);
        NRef<NBitmap> plain = paint(i, itemBackgroundColor_, textColor.get());
        item->setNormalImageImmediate(plain.get(), false);
        NRef<NBitmap> highlighted = paint(i, highlightColor_, itemBackgroundColor_);
        item->setPressedImageImmediate(highlighted.get(), false);
        item->setHoverImageImmediate(highlighted.get(), false);
        item->setFrameImmediate(NRect{{0, -double(i + 1) * double(int64_t(H))},
                                      {double(int64_t(listWidth / S)), double(int64_t(H))}});
    }
}

// ---- drawing ----

void NGLCombobox::draw(NGLRenderInfo* info) {
    NGLTexture* texture = appliedTexture();
    if (!isShown() || !texture || !texture->isInitialised() || !appliedModel() || !appliedEffect()) return;
    const NRect frame = currentFrame();
    const NPoint pass = passOrigin(), target = targetOrigin();
    NGLMatrix4 place;
    place.initTranslation(float(pass.x + frame.origin.x - target.x),
                          float(pass.y + frame.origin.y - target.y), 0);
    // a.multiply(b) applies b first: the placement, then the world, then the view.
    NGLMatrix4 mvp = viewMatrix(info).multiply(worldMatrix()).multiply(place);
    const float scale = appliedScreenScale();
    drawModel(appliedModel(), texture, mvp, 1.0f / static_cast<float>(frame.size.width * scale),
              1.0f / static_cast<float>(frame.size.height * scale), true);
}

// ---- input ----

bool NGLCombobox::acceptsMouseEvent(NGLMouseEvent* event) {
    if (NGLSprite::acceptsMouseEvent(event)) return true;
    if (!isOpen()) return false;
    for (uint64_t i = 0; i < itemButtonCount(); ++i)
        if (itemButton(i)->NGLSprite::acceptsMouseEvent(event)) return true;
    return false;
}

bool NGLCombobox::acceptsTabletEvent(NGLTabletEvent* event) {
    if (NGLSprite::acceptsTabletEvent(event)) return true;
    if (!isOpen()) return false;
    for (uint64_t i = 0; i < itemButtonCount(); ++i)
        if (itemButton(i)->NGLSprite::acceptsTabletEvent(event)) return true;
    return false;
}

void NGLCombobox::hoverItem(NGLButton* item, NPoint location) {
    NRef<NGLButton> keep(item);
    const bool same = item == hoveredItem_;
    item->handleEvent(
        NGLHoverEvent::eventWithLocation(location, same ? kNGLPhaseChanged : kNGLPhaseBegan).get());
    if (same) return;
    NRef<NGLButton> previous(hoveredItem_);
    if (hoveredItem_) hoveredItem_->release();
    item->retain();
    hoveredItem_ = item;
    if (previous) previous->handleEvent(NGLHoverEvent::eventWithLocation(location, kNGLPhaseEnded).get());
}

void NGLCombobox::mouseEvent(NGLMouseEvent* event) {
    if (!event) return;
    NRef<NGLCombobox> keep(this);
    if (!isOpen()) {
        NGLButton::mouseEvent(event);
        return;
    }
    for (uint64_t i = 0; i < itemButtonCount(); ++i) {
        NRef<NGLButton> item(itemButton(i));
        if (!item->NGLSprite::acceptsMouseEvent(event)) continue;
        if (event->type() == kNGLMouseMove) hoverItem(item.get(), event->location());
        item->mouseEvent(event);
        return;
    }
    if (comboboxIsLeftRelease(event) && !hitTest(event->location())) setOpen(false);
    NGLButton::mouseEvent(event);
}

void NGLCombobox::tabletEvent(NGLTabletEvent* event) {
    if (!event) return;
    NRef<NGLCombobox> keep(this);
    if (!isOpen()) {
        NGLButton::tabletEvent(event);
        return;
    }
    for (uint64_t i = 0; i < itemButtonCount(); ++i) {
        NRef<NGLButton> item(itemButton(i));
        if (!item->NGLSprite::acceptsTabletEvent(event)) continue;
        if (event->isHovering()) hoverItem(item.get(), event->location());
        item->tabletEvent(event);
        return;
    }
    if (!event->isPrimaryButtonDown() && isTracking() && !hitTest(event->location())) setOpen(false);
    NGLButton::tabletEvent(event);
}

void NGLCombobox::handleEvent(NGLHiLevelEvent* event) {
    // The list stays open (and the combo box pressed) when the pointer leaves the window.
    if (event && std::strcmp(event->className(), NGLMouseOverWindowEvent::kClass) == 0) return;
    NGLButton::handleEvent(event);
}

void NGLCombobox::sendActions() {
    NRef<NGLCombobox> keep(this);
    NGLButton::sendActions();
    const bool open = !isOpen();
    setOpen(open);
    if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(open ? this : nullptr);
}

void NGLCombobox::itemChosen(NRef<NGLControl> item) {
    if (!item) return;
    NRef<NGLCombobox> keep(this);
    setSelectedIndex(item->tag());
    if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(nullptr);
    setOpen(false);
    if (selectionListeners.isEmpty()) return;
    SelectionListeners copy(selectionListeners);  // a listener may edit the list
    copy.performAll(NRef<NGLCombobox>(this));
}

void NGLCombobox::itemReleasedOutside(NRef<NGLControl> /*item*/) {
    if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(this);
    if (hoveredItem_) {
        hoveredItem_->release();
        hoveredItem_ = nullptr;
    }
}
