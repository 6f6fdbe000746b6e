#include "viewer/qt/toolbar/QDViewerToolbarController.h"

#include <QCoreApplication>
#include <QWidget>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLDiscreteSlider.h"
#include "ngl/scene/NGLLayouterQueue.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLToolbar.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/overlays/QDGLToolbar.h"
#include "renderer/overlays/QDGLToolbarHandler.h"
#include "viewer/QDViewerImageNames.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"
#include "viewer/qt/actions/QDViewerModelNames.h"

namespace {

const char* const kToolbarTag = "ViewerToolbar";

// Slider layout, points.
constexpr double kSliderSpacerWidth = 4;
constexpr double kSliderSpacerHeight = 32;
constexpr double kSliderMinimumWidth = 72;
constexpr double kSliderPreferredWidth = 144;
constexpr double kSliderHeight = 12;
constexpr float kRecordingFontSize = 12;

NString* key(const char* name) {
    return NString::constantStringNoRetain(name);
}

NDictionary* dictionaryAt(NArray* array, uint64_t index) {
    return array && index < array->count() ? ncast<NDictionary>(array->objectAtIndexNoRetain(index))
                                           : nullptr;
}

NArray* arrayFor(NDictionary* dictionary, const char* name) {
    return dictionary ? ncast<NArray>(dictionary->objectForKeyNoRetain(key(name))) : nullptr;
}

NString* stringFor(NDictionary* dictionary, const char* name) {
    return dictionary ? ncast<NString>(dictionary->objectForKeyNoRetain(key(name))) : nullptr;
}

bool boolFor(NDictionary* dictionary, const char* name) {
    NNumber* number = dictionary ? ncast<NNumber>(dictionary->objectForKeyNoRetain(key(name))) : nullptr;
    return number && number->boolValue();
}

double numberFor(NDictionary* dictionary, const char* name) {
    NNumber* number = dictionary ? ncast<NNumber>(dictionary->objectForKeyNoRetain(key(name))) : nullptr;
    return number ? number->doubleValue() : 0;
}

QString translate(const char* source, const char* comment) {
    return QCoreApplication::translate("QDViewerToolbarController", source, comment);
}

NRef<NString> nstring(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

template <class T>
NRef<T> made(NGLRenderManager* manager) {
    NRef<T> object = nnew<T>();
    object->initWithRenderManager(manager);
    return object;
}

NRef<NGLLayouterQueue> queue(double margin, float spacing, bool clips) {
    NRef<NGLLayouterQueue> layouter = nnew<NGLLayouterQueue>();
    layouter->insetLeft = margin;
    layouter->insetRight = margin;
    layouter->insetTop = 0;
    layouter->insetBottom = 0;
    layouter->spacing = spacing;
    layouter->hidesOverflow = clips;
    return layouter;
}

}  // namespace

QDViewerToolbarController::QDViewerToolbarController(QDRendererView* renderView, MQDToolbarViewer* viewer)
    : renderView_(renderView), viewer_(viewer) {
    nlog(kToolbarTag, this, kNLogLevelDebug, "ctor.");
    menus_.reset(new QDViewerToolbarQtMenus(this));
    if (renderView_) renderView_->setPlacementListener([this] { reportPlacements(); });
}

QDViewerToolbarController::~QDViewerToolbarController() {
    nlog(kToolbarTag, this, kNLogLevelDebug, "dtor.");
    teardown();
    if (renderView_) renderView_->setPlacementListener(nullptr);
    renderView_ = nullptr;
    menus_.reset();
}

void* QDViewerToolbarController::cast(const char* token) {
    N_CAST_AS(QDViewerToolbarController)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDToolbarModelSink)
    N_CAST_AS(MQDToolbarMenuState)
    return nullptr;
}

int32_t QDViewerToolbarController::itemKind(const std::string& type) {
    if (type == kQDModelTypeControlObserveButtons) return kQDToolbarKindModeButtons;
    if (type == kQDModelTypeZoomButtons) return kQDToolbarKindZoomButtons;
    if (type == kQDModelTypeLockButtons) return kQDToolbarKindLockButtons;
    if (type == kQDModelTypeDisplaySelector || type == kQDModelTypeOtherSelector ||
        type == kQDModelTypeScaleSelector)
        return kQDToolbarKindSelector;
    if (type == kQDModelTypeQualitySlider || type == kQDModelTypeSsQualitySlider ||
        type == kQDModelTypeBppSlider)
        return kQDToolbarKindSlider;
    if (type == kQDModelTypeRecLabel) return kQDToolbarKindRecordingLabel;
    if (type == kQDModelTypeFlex || type == kQDModelTypeSpace) return kQDToolbarKindNothing;
    return kQDToolbarKindSingleButton;
}

int64_t QDViewerToolbarController::sliderIndex(double value) {
    if (!std::isfinite(value)) return -1;
    const double floor = std::floor(value);
    return int64_t(value - floor >= 0.5 ? floor + 1 : floor);
}

NGLSceneObject* QDViewerToolbarController::control(const std::string& name) const {
    auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second.get();
}

NGLButton* QDViewerToolbarController::button(const std::string& name) const {
    return ncast<NGLButton>(control(name));
}

NGLTickedSlider* QDViewerToolbarController::slider(const std::string& type) const {
    return ncast<NGLTickedSlider>(control(type));
}

std::vector<NGLSceneObject*> QDViewerToolbarController::rowChildren() const {
    std::vector<NGLSceneObject*> children;
    for (const NRef<NGLSceneObject>& child : row_) children.push_back(child.get());
    return children;
}

bool QDViewerToolbarController::isSeparator(NGLSceneObject* object) const {
    for (const NRef<NGLSceneObject>& separator : separators_)
        if (separator.get() == object) return true;
    return false;
}

NRef<NBitmap> QDViewerToolbarController::image(const std::string& path) {
    return renderView_ ? renderView_->imageNamed(QString::fromStdString(path)) : nullptr;
}

// ---- models ----

void QDViewerToolbarController::setModel(NDictionary* model) {
    // An equal model changes nothing but the window buttons, once a toolbar was built from it (a model
    // that came before the view had its renderer builds when it comes again).
    if (built_ && model_ && model && model_->isEqual(model)) {
        refreshWindowButtons();
        return;
    }
    model_ = NRef<NDictionary>(model);
    std::vector<std::string> types;
    NArray* items = arrayFor(model, kQDModelKeyItems);
    for (uint64_t i = 0; items && i < items->count(); ++i)
        types.push_back(nutf8(stringFor(dictionaryAt(items, i), kQDModelKeyType)));
    if (built_ && toolbar_ && types == itemTypes_) {
        updateInPlace();
    } else {
        itemTypes_ = types;
        build();
    }
    if (menus_) menus_->modelChanged();
}

void QDViewerToolbarController::refreshWindowButtons() {
    if (!renderView_) return;
    if (NGLButton* full = button(kFullscreenKey)) full->setSelected(renderView_->isFullscreen());
    if (NGLButton* pin = button(kPinKey)) pin->setSelected(renderView_->isToolbarPinned());
}

// ---- building ----

void QDViewerToolbarController::listen(NGLControl* control,
                                       void (*handler)(QDViewerToolbarController*, NRef<NGLControl>)) {
    if (auto* asSlider = ncast<NGLSlider>(control))
        asSlider->changedListeners.addFunction(this, handler);
    else if (auto* asButton = ncast<NGLButton>(control))
        asButton->actionListeners.addFunction(this, handler);
    listened_.push_back(NRef<NGLControl>(control));
}

void QDViewerToolbarController::setButtonImages(NGLButton* target, const char* base, bool toggles,
                                                bool disabledImage, bool selectedDisabled) {
    if (!base) return;  // a key without pictures gets none
    auto at = [&](int state) { return image(qdToolbarImagePath(base, state)); };
    target->setNormalImage(at(kQDToolbarStateNormal).get(), false);
    target->setHoverImage(at(kQDToolbarStateHover).get(), false);
    target->setPressedImage(at(kQDToolbarStatePressed).get(), false);
    if (toggles) {
        target->setNormalImage(at(kQDToolbarStateSelected).get(), true);
        target->setHoverImage(at(kQDToolbarStateSelectedHover).get(), true);
        target->setPressedImage(at(kQDToolbarStateSelectedPressed).get(), true);
    }
    if (disabledImage) target->setDisabledImage(at(kQDToolbarStateDisabled).get(), false);
    if (selectedDisabled) target->setDisabledImage(at(kQDToolbarStateSelected).get(), true);
}

NRef<NGLButton> QDViewerToolbarController::makeButton(const Descriptor& descriptor, int32_t tag,
                                                      const char* imageBase, bool selector) {
    const std::string& name = descriptor.key;
    const bool fixed = name == kPinKey || name == kFullscreenKey || name == kMoreKey ||
                       name == kMinimizeKey || name == kCloseKey;
    const bool mode = name == kQDActionControlMode || name == kQDActionObserveMode;
    const bool toggles = selector || name == kPinKey || name == kFullscreenKey || name == kMoreKey ||
                         name == kQDModelTypeConnectionInfoButton || mode ||
                         name == kQDModelTypeClipboardButton;
    NGLRenderManager* manager = renderView_->renderer()->renderManager();
    NRef<NGLButton> made_ = made<NGLButton>(manager);
    made_->setToggles(toggles);
    made_->setSelected(descriptor.isActive);
    made_->setEnabled(!descriptor.isDisabled);
    setButtonImages(made_.get(), imageBase, toggles, !fixed, mode && !selector);
    made_->setTitle(descriptor.title.get());
    made_->setTag(tag);
    listen(made_.get(),
           selector ? &QDViewerToolbarController::onSelector : &QDViewerToolbarController::onButton);
    controls_[name] = NRef<NGLSceneObject>(made_.get());
    return made_;
}

void QDViewerToolbarController::addRowChild(NGLSceneObject* object, const std::string& name) {
    itemsBar_->addChild(object);
    row_.push_back(NRef<NGLSceneObject>(object));
    if (!name.empty()) rowChildByKey_[name] = NRef<NGLSceneObject>(object);
}

void QDViewerToolbarController::addSeparator() {
    NGLRenderManager* manager = renderView_->renderer()->renderManager();
    NRef<NGLSprite> separator = made<NGLSprite>(manager);
    separator->setMinimumLayoutSize(NGLLayoutSize{1, kSeparatorHeight, 0});
    separator->setLayoutSize(NGLLayoutSize{1, kSeparatorHeight, 0});
    const uint8_t grey[4] = {225, 225, 225, 255};
    separator->setBitmap(
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{1, 1}, 4, false, grey, true).get());
    // Pictures and holders take no pointer events: a plain sprite would take every event that reaches
    // it, wherever the pointer is, before the buttons beside it.
    separator->setUserInteractionEnabled(false);
    separators_.push_back(NRef<NGLSceneObject>(separator.get()));
    addRowChild(separator.get(), std::string());
}

void QDViewerToolbarController::build() {
    teardown();
    QDGLRenderer* renderer = renderView_ ? renderView_->renderer() : nullptr;
    NGLRenderManager* manager = renderer ? renderer->renderManager() : nullptr;
    if (!manager) {
        nlog(kToolbarTag, this, kNLogLevelDebug, "no renderer: the toolbar waits for the next model.");
        built_ = false;
        return;
    }
    ++builds_;
    built_ = true;
    if (menus_) menus_->beginBuild();
    toolbar_ = made<QDGLToolbar>(manager);
    toolbar_->setCentred(true);
    toolbar_->setBackgroundImage(image(kQDToolbarBackgroundImage).get());
    toolbar_->setLayouter(queue(kMargin, kSpacing, true).get());
    // The renderer lays a centred toolbar out in the width its current frame allows, then shrinks it to
    // what it placed: it starts as wide as any view, as high as its background picture.
    toolbar_->setFrame(NRect{{0, 0}, {kInitialWidth, kToolbarHeight}});
    itemsBar_ = made<NGLToolbar>(manager);
    itemsBar_->setLayouter(queue(kMargin, kSpacing, true).get());
    itemsBar_->setFlexible(true, false, false);

    const QString tooltip = QStringLiteral("[qt] Viewer - tooltip");
    auto fixed = [&](const char* name, const char* title, const char* comment, int32_t tag, bool active) {
        Descriptor d{name, nstring(translate(title, comment)), active, false};
        return makeButton(d, tag, qdToolbarImageBase(name), false);
    };
    NRef<NGLButton> pin = fixed(kPinKey, "Pin toolbar", "[qt] Viewer - tooltip", kQDToolbarTagPin,
                                renderView_->isToolbarPinned());
    toolbar_->addChild(pin.get());

    const bool disabled = boolFor(model_.get(), kQDModelKeyIsDisabled);
    NArray* items = arrayFor(model_.get(), kQDModelKeyItems);
    const uint64_t count = items ? items->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NDictionary* item = dictionaryAt(items, i);
        const int32_t kind = itemKind(nutf8(stringFor(item, kQDModelKeyType)));
        switch (kind) {
            case kQDToolbarKindModeButtons:
            case kQDToolbarKindZoomButtons:
            case kQDToolbarKindLockButtons:
                buildGroup(item, kind, disabled);
                break;
            case kQDToolbarKindSelector:
                buildSelector(item, int64_t(i), disabled);
                break;
            case kQDToolbarKindSingleButton:
                buildSingleButton(item, int64_t(i), disabled);
                break;
            case kQDToolbarKindSlider:
                buildSlider(item, int64_t(i), disabled);
                break;
            case kQDToolbarKindRecordingLabel:
                buildRecordingLabel();
                break;
            default:
                continue;  // "flex", "space": nothing, and no separator
        }
        if (i + 1 < count) addSeparator();
    }
    (void)tooltip;
    NRef<NGLButton> more =
        fixed(kMoreKey, "More controls", "[qt] Viewer - tooltip.", kQDToolbarTagMore, false);
    itemsBar_->setOverflowItem(more.get());
    rowChildByKey_[kMoreKey] = NRef<NGLSceneObject>(more.get());
    toolbar_->addChild(itemsBar_.get());
    toolbar_->addChild(
        fixed(kMinimizeKey, "Minimize", "[qt] Viewer - tooltip", kQDToolbarTagMinimize, false).get());
    toolbar_->addChild(fixed(kFullscreenKey, "Full screen", "[qt] Viewer - tooltip", kQDToolbarTagFullscreen,
                             renderView_->isFullscreen())
                           .get());
    toolbar_->addChild(fixed(kCloseKey, "Close", "[qt] Viewer - tooltip", kQDToolbarTagClose, false).get());
    if (QDGLToolbarHandler* handle = toolbar_->handler())
        handle->setBitmap(image(kQDToolbarHandleImage).get());
    NRef<QDViewerToolbarController> keep(this);
    QDViewerToolbarController* self = this;
    itemsBar_->tapListeners.push_back([self](NGLToolbar*) { self->toolbarDoubleTapped(); });
    toolbar_->tapListeners.push_back([self](NGLToolbar*) { self->toolbarDoubleTapped(); });
    renderView_->setToolbar(toolbar_.get());
}

void QDViewerToolbarController::buildGroup(NDictionary* item, int32_t kind, bool disabled) {
    NArray* subItems = arrayFor(item, kQDModelKeyItems);
    if (kind == kQDToolbarKindLockButtons) lockItem_ = NRef<NDictionary>(item);
    for (uint64_t j = 0; subItems && j < subItems->count(); ++j) {
        NDictionary* sub = dictionaryAt(subItems, j);
        if (!sub) continue;
        const std::string action = nutf8(stringFor(sub, kQDModelKeyAction));
        const bool active = boolFor(sub, kQDModelKeyIsActive);
        Descriptor d{action, NRef<NString>(stringFor(sub, kQDModelKeyTitle)),
                     kind == kQDToolbarKindLockButtons ? false : active,
                     disabled || boolFor(sub, kQDModelKeyIsDisabled)};
        int32_t tag = 0;
        if (kind == kQDToolbarKindModeButtons)
            tag = action == kQDActionControlMode ? kQDToolbarTagControlMode : kQDToolbarTagObserveMode;
        else if (kind == kQDToolbarKindZoomButtons)
            tag = action == kQDActionZoomActual ? kQDToolbarTagZoomActual : kQDToolbarTagZoomFit;
        else
            tag = action == kQDActionScreenLock ? kQDToolbarTagScreenLock : kQDToolbarTagScreenUnlock;
        NRef<NGLButton> made_ = makeButton(d, tag, qdToolbarImageBase(action), false);
        // Of the two lock buttons only the one for the other state shows.
        if (kind == kQDToolbarKindLockButtons && active) made_->setVisible(false);
        addRowChild(made_.get(), action);
    }
}

void QDViewerToolbarController::buildSelector(NDictionary* item, int64_t index, bool disabled) {
    const std::string type = nutf8(stringFor(item, kQDModelKeyType));
    Descriptor d{type, NRef<NString>(stringFor(item, kQDModelKeyTitle)), false, disabled};
    NRef<NGLButton> made_ = makeButton(d, int32_t(index), qdToolbarSelectorBase(type), true);
    addRowChild(made_.get(), type);
    if (menus_) menus_->setSelectorMenu(index, item, disabled);
}

void QDViewerToolbarController::buildSingleButton(NDictionary* item, int64_t index, bool disabled) {
    const std::string type = nutf8(stringFor(item, kQDModelKeyType));
    NDictionary* sub = dictionaryAt(arrayFor(item, kQDModelKeyItems), 0);
    Descriptor d{type, NRef<NString>(stringFor(sub, kQDModelKeyTitle)), false,
                 disabled || boolFor(sub, kQDModelKeyIsDisabled)};
    NRef<NGLButton> made_ = makeButton(d, int32_t(index), qdToolbarImageBase(type), false);
    addRowChild(made_.get(), type);
}

void QDViewerToolbarController::buildSlider(NDictionary* item, int64_t index, bool disabled) {
    NGLRenderManager* manager = renderView_->renderer()->renderManager();
    const std::string type = nutf8(stringFor(item, kQDModelKeyType));
    NRef<NGLSprite> container = made<NGLSprite>(manager);
    container->setLayouter(queue(0, 0, false).get());
    NRef<NGLSprite> left = made<NGLSprite>(manager);
    NRef<NGLSprite> before = made<NGLSprite>(manager);
    NRef<NGLTickedSlider> bar = made<NGLTickedSlider>(manager);
    NRef<NGLSprite> after = made<NGLSprite>(manager);
    NRef<NGLSprite> right = made<NGLSprite>(manager);
    for (NGLSprite* spacer : {before.get(), after.get()}) {
        spacer->setMinimumLayoutSize(NGLLayoutSize{kSliderSpacerWidth, kSliderSpacerHeight, 0});
        spacer->setLayoutSize(NGLLayoutSize{kSliderSpacerWidth, kSliderSpacerHeight, 0});
    }
    for (NGLSprite* part :
         {left.get(), before.get(), static_cast<NGLSprite*>(bar.get()), after.get(), right.get()})
        container->addChild(part);
    for (NGLSprite* still : {left.get(), before.get(), after.get(), right.get()})
        still->setUserInteractionEnabled(false);
    addRowChild(container.get(), type);

    bar->setTag(int32_t(index));
    bar->setKnobSnapped(true);
    bar->setBitmap(image(kQDSliderBodyImage).get());
    if (NGLButton* knob = bar->knob()) {
        knob->setNormalImage(image(kQDSliderKnobImages[0]).get(), false);
        knob->setHoverImage(image(kQDSliderKnobImages[1]).get(), false);
        knob->setPressedImage(image(kQDSliderKnobImages[2]).get(), false);
        knob->setDisabledImage(image(kQDSliderKnobImages[3]).get(), false);
    }
    bar->setTickHeight(0);
    bar->setMinimumLayoutSize(NGLLayoutSize{kSliderMinimumWidth, kSliderHeight, 0});
    bar->setLayoutSize(NGLLayoutSize{kSliderPreferredWidth, kSliderHeight, 0});
    bar->setEnabled(!disabled);
    listen(bar.get(), &QDViewerToolbarController::onSlider);

    NArray* values = arrayFor(item, kQDModelKeyValues);
    const double selected = numberFor(item, kQDModelKeyValueSelected);
    bar->minimum = float(numberFor(item, kQDModelKeyValueMin));
    bar->maximum = float(numberFor(item, kQDModelKeyValueMax));
    bar->setStepCount(int32_t(values ? values->count() : 0));
    bar->setValue(float(selected));
    if (std::isfinite(selected) && selected >= 0)
        if (NDictionary* entry = dictionaryAt(values, uint64_t(selected))) {
            NString* title = stringFor(entry, kQDModelKeyTitle);
            bar->setTitle(title ? title : NString::string().get());
        }
    const QDSliderIcons& icons = qdSliderIcons(type);
    left->setBitmap(image(qdSliderIconPath(icons.left)).get());
    right->setBitmap(image(qdSliderIconPath(icons.right)).get());
    controls_[type] = NRef<NGLSceneObject>(bar.get());
}

void QDViewerToolbarController::buildRecordingLabel() {
    NGLRenderManager* manager = renderView_->renderer()->renderManager();
    NRef<NGLSprite> container = made<NGLSprite>(manager);
    container->setLayouter(queue(0, 0, false).get());
    NRef<NGLTextLabel> label = made<NGLTextLabel>(manager);
    // The interface's font where it is installed, the system's font otherwise: a font that cannot be
    // made leaves the label with no font, no size and no text on screen.
    NRef<NFont> font = NFont::fontWithSizeAndStyle(NSTR("Segoe UI"), kRecordingFontSize, false, false);
    if (!font) font = NFont::systemFontOfSize(kRecordingFontSize);
    label->setFont(font.get());
    label->setText(NSTR("REC: 0:00:00"));
    label->setAntialiased(true);
    container->addChild(label.get());
    container->setUserInteractionEnabled(false);
    addRowChild(container.get(), kQDModelTypeRecLabel);
    recordingLabel_ = label;
    fitRecordingLabel();
}

void QDViewerToolbarController::fitRecordingLabel() {
    // The row lays the label out by its layout size. Its frame alone (sizeToFit) is applied only with
    // the next frame, after the row had measured the label as empty and kept that measure: the label
    // stayed 0 wide. The text's size is given as its layout size, which also has the row measure again.
    recordingLabel_->sizeToFit();
    const NSize size = recordingLabel_->fittingSize();
    const NGLLayoutSize layout{std::ceil(size.width), std::ceil(size.height), 0};
    recordingLabel_->setMinimumLayoutSize(layout);
    recordingLabel_->setLayoutSize(layout);
}

// ---- updating in place ----

void QDViewerToolbarController::updateInPlace() {
    const bool disabled = boolFor(model_.get(), kQDModelKeyIsDisabled);
    if (menus_) menus_->clearMenuParams();
    refreshWindowButtons();
    NArray* items = arrayFor(model_.get(), kQDModelKeyItems);
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NDictionary* item = dictionaryAt(items, i);
        const std::string type = nutf8(stringFor(item, kQDModelKeyType));
        const int32_t kind = itemKind(type);
        switch (kind) {
            case kQDToolbarKindModeButtons:
            case kQDToolbarKindZoomButtons:
            case kQDToolbarKindLockButtons: {
                if (kind == kQDToolbarKindLockButtons) lockItem_ = NRef<NDictionary>(item);
                NArray* subItems = arrayFor(item, kQDModelKeyItems);
                for (uint64_t j = 0; subItems && j < subItems->count(); ++j) {
                    NDictionary* sub = dictionaryAt(subItems, j);
                    NGLButton* target = button(nutf8(stringFor(sub, kQDModelKeyAction)));
                    if (!target) continue;
                    const bool off = disabled || boolFor(sub, kQDModelKeyIsDisabled);
                    const bool active = boolFor(sub, kQDModelKeyIsActive);
                    target->setTitle(stringFor(sub, kQDModelKeyTitle));
                    if (kind == kQDToolbarKindLockButtons) {
                        target->setEnabled(!off);
                        target->setVisible(!active);
                    } else {
                        target->setEnabled(!(off || (kind == kQDToolbarKindModeButtons && active)));
                        target->setSelected(active && !off);
                    }
                }
                break;
            }
            case kQDToolbarKindSelector:
                if (NGLButton* target = button(type))
                    target->setEnabled(!(disabled || boolFor(item, kQDModelKeyIsDisabled)));
                if (menus_) menus_->replaceSelectorMenu(int64_t(i), item, disabled);
                break;
            case kQDToolbarKindSingleButton:
                if (NGLButton* target = button(type)) {
                    NDictionary* sub = dictionaryAt(arrayFor(item, kQDModelKeyItems), 0);
                    target->setEnabled(!(disabled || boolFor(sub, kQDModelKeyIsDisabled)));
                    target->setTitle(stringFor(sub, kQDModelKeyTitle));
                }
                break;
            case kQDToolbarKindSlider:
                updateSlider(item, disabled);
                break;
            default:
                break;
        }
    }
    if (toolbar_) toolbar_->notifyVisibilityListeners();
}

void QDViewerToolbarController::updateSlider(NDictionary* item, bool disabled) {
    NString* type = stringFor(item, kQDModelKeyType);
    NGLTickedSlider* bar = slider(nutf8(type));
    if (!bar) {
        nlog(kToolbarTag, this, kNLogLevelDebug, "didn't find slider for type [%s].",
             type && type->length() ? nutf8(type).c_str() : "<empty>");
        return;
    }
    bar->setEnabled(!(disabled || boolFor(item, kQDModelKeyIsDisabled)));
    const double selected = numberFor(item, kQDModelKeyValueSelected);
    if (std::isfinite(selected) && selected >= 0)
        if (NDictionary* entry = dictionaryAt(arrayFor(item, kQDModelKeyValues), uint64_t(selected)))
            bar->setTitle(stringFor(entry, kQDModelKeyTitle));
    bar->setValue(float(selected));
}

// ---- the recording label ----

void QDViewerToolbarController::setRecordingTime(NString* text) {
    if (!recordingLabel_) return;
    recordingLabel_->setText(text);
    fitRecordingLabel();
    if (toolbar_) toolbar_->notifyVisibilityListeners();
}

// ---- teardown ----

void QDViewerToolbarController::teardown() {
    for (const NRef<NGLControl>& listenedTo : listened_) {
        if (auto* asSlider = ncast<NGLSlider>(listenedTo.get()))
            asSlider->changedListeners.removeSelectorsForTarget(this);
        if (auto* asButton = ncast<NGLButton>(listenedTo.get()))
            asButton->actionListeners.removeSelectorsForTarget(this);
    }
    listened_.clear();
    if (itemsBar_) itemsBar_->tapListeners.clear();
    if (toolbar_) toolbar_->tapListeners.clear();
    toolbar_ = nullptr;
    itemsBar_ = nullptr;
    if (menus_) menus_->teardown();
    controls_.clear();
    rowChildByKey_.clear();
    separators_.clear();
    row_.clear();
}

// ---- clicks ----

void QDViewerToolbarController::onButton(QDViewerToolbarController* self, NRef<NGLControl> sender) {
    self->buttonClicked(sender.get());
}

void QDViewerToolbarController::onSelector(QDViewerToolbarController* self, NRef<NGLControl> sender) {
    self->selectorClicked(sender.get());
}

void QDViewerToolbarController::onSlider(QDViewerToolbarController* self, NRef<NGLControl> sender) {
    self->sliderChanged(sender.get());
}

void QDViewerToolbarController::performAction(NString* action, NObject* param) {
    if (viewer_ && action) viewer_->performAction(action, param);
}

void QDViewerToolbarController::buttonClicked(NGLControl* sender) {
    auto* target = ncast<NGLButton>(sender);
    if (!target || !viewer_) return;
    NRef<QDViewerToolbarController> keep(this);  // a command may rebuild or release the toolbar
    const int32_t tag = target->tag();
    switch (tag) {
        case kQDToolbarTagMinimize:
            viewer_->minimize();
            return;
        case kQDToolbarTagClose:
            viewer_->closeViewer(true);
            return;
        case kQDToolbarTagPin:
            viewer_->setToolbarPinned(target->isSelected());
            return;
        case kQDToolbarTagFullscreen:
            viewer_->setFullscreen(target->isSelected());
            return;
        case kQDToolbarTagMore:
            if (model_ && menus_) menus_->showMoreMenu(model_.get(), globalPointBelow(target));
            return;
        case kQDToolbarTagObserveMode:
            performAction(key(kQDActionObserveMode), nullptr);
            return;
        case kQDToolbarTagControlMode:
            performAction(key(kQDActionControlMode), nullptr);
            return;
        case kQDToolbarTagScreenUnlock:
            performAction(key(kQDActionScreenUnlock), nullptr);
            return;
        case kQDToolbarTagScreenLock:
            performAction(key(kQDActionScreenLock), nullptr);
            return;
        case kQDToolbarTagZoomActual:
        case kQDToolbarTagZoomFit: {
            // The zoom entries name the window to zoom in their parameter; without it the viewer
            // would not know which window the toolbar belongs to and do nothing.
            const char* action = tag == kQDToolbarTagZoomActual ? kQDActionZoomActual : kQDActionZoomFit;
            performAction(key(action), groupEntryParam(action));
            return;
        }
        default:
            break;
    }
    if (tag < 0) return;
    NDictionary* item = dictionaryAt(arrayFor(model_.get(), kQDModelKeyItems), uint64_t(tag));
    if (!item) return;
    if (nutf8(stringFor(item, kQDModelKeyType)) == kQDModelTypeConnectionInfoButton) {
        performAction(key(target->isSelected() ? kQDActionConnectionInfoShow : kQDActionConnectionInfoHide),
                      nullptr);
        return;
    }
    NDictionary* sub = dictionaryAt(arrayFor(item, kQDModelKeyItems), 0);
    performAction(stringFor(sub, kQDModelKeyAction),
                  sub ? sub->objectForKeyNoRetain(key(kQDModelKeyParam)) : nullptr);
}

void QDViewerToolbarController::selectorClicked(NGLControl* sender) {
    auto* target = ncast<NGLButton>(sender);
    if (!target || target->tag() < 0) return;
    // The button toggled on with the click: its menu opens; the menu's closing unselects it.
    if (target->isSelected() && menus_) menus_->showSelectorMenu(target->tag(), globalPointBelow(target));
}

void QDViewerToolbarController::sliderChanged(NGLControl* sender) {
    auto* bar = ncast<NGLTickedSlider>(sender);
    if (!bar || boolFor(model_.get(), kQDModelKeyIsDisabled)) return;
    NDictionary* item =
        dictionaryAt(arrayFor(model_.get(), kQDModelKeyItems), uint64_t(std::max(0, bar->tag())));
    if (!item || bar->tag() < 0) return;
    const int64_t index = sliderIndex(bar->value());
    NDictionary* entry =
        index >= 0 ? dictionaryAt(arrayFor(item, kQDModelKeyValues), uint64_t(index)) : nullptr;
    NRef<NString> description = entry ? entry->description() : nullptr;
    nlog(kToolbarTag, this, kNLogLevelDebug, "slider value changed to [%s].",
         description ? description->UTF8String() : "<empty>");
    if (entry)
        performAction(stringFor(entry, kQDModelKeyAction),
                      entry->objectForKeyNoRetain(key(kQDModelKeyParam)));
}

void QDViewerToolbarController::toolbarDoubleTapped() {
    if (!viewer_) return;
    NGLButton* full = button(kFullscreenKey);
    viewer_->setFullscreen(!(full && full->isSelected()));
}

std::string QDViewerToolbarController::placements() {
    QWidget* widget = renderView_ ? renderView_->widget() : nullptr;
    if (!widget) return std::string();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    std::string text = "view " + std::to_string(origin.x()) + " " + std::to_string(origin.y()) + " " +
                       std::to_string(widget->width()) + " " + std::to_string(widget->height()) + " 1";
    // One entry: the object's box on the screen (scene y grows upwards from the surface's lower edge)
    // and whether a click there reaches it.
    auto place = [&](const std::string& key, NGLSceneObject* object, bool live) {
        const NGLBBox box = object->worldBounds();
        const QPoint at = widget->mapToGlobal(
            QPoint(int(std::lround(box.x)), int(std::lround(widget->height() - box.y - box.height))));
        text += "; " + key + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                std::to_string(std::lround(box.width)) + " " + std::to_string(std::lround(box.height)) +
                (live ? " 1" : " 0");
    };
    // The toolbar's controls take the pointer only while it is fully shown (its hit test).
    const bool toolbarLive = toolbar_ && toolbar_->isToolbarShown() && toolbar_->alpha() >= 1.0f;
    auto add = [&](const std::string& key, NGLSceneObject* object) {
        if (!object) return;
        bool live = toolbarLive;
        for (NGLSceneObject* up = object; live && up && up != toolbar_.get(); up = up->parentReference())
            live = up->isVisible() && up->appliedSceneEnabled();
        if (auto* control = ncast<NGLControl>(object)) live = live && control->appliedEnabled();
        place(key, object, live);
    };
    for (const auto& [key, object] : controls_) add(key, object.get());
    add("recordingLabel", recordingLabel_.get());
    // The pull handle shows while the toolbar is hidden; hovering it brings the toolbar back.
    if (QDGLToolbarHandler* handle = toolbar_ ? toolbar_->handler() : nullptr)
        place("handle", handle, handle->isVisible());
    return text;
}

void QDViewerToolbarController::reportPlacements() {
    std::string text = placements();
    if (text.empty() || text == lastPlacements_) return;
    lastPlacements_ = std::move(text);
    nlog(kToolbarTag, this, kNLogLevelDebug, "placed: [%s].", lastPlacements_.c_str());
}

NObject* QDViewerToolbarController::groupEntryParam(const std::string& action) const {
    NArray* items = arrayFor(model_.get(), kQDModelKeyItems);
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NArray* subItems = arrayFor(dictionaryAt(items, i), kQDModelKeyItems);
        for (uint64_t j = 0; subItems && j < subItems->count(); ++j) {
            NDictionary* sub = dictionaryAt(subItems, j);
            if (sub && nutf8(stringFor(sub, kQDModelKeyAction)) == action)
                return sub->objectForKeyNoRetain(key(kQDModelKeyParam));
        }
    }
    return nullptr;
}

QPoint QDViewerToolbarController::globalPointBelow(NGLSceneObject* object) {
    QWidget* widget = renderView_ ? renderView_->widget() : nullptr;
    if (!widget || !object) return QPoint();
    // Scene y grows upwards: the object's lower edge, in widget points.
    const NGLBBox box = object->worldBounds();
    return widget->mapToGlobal(QPoint(int(std::lround(box.x)), int(std::lround(widget->height() - box.y))));
}

// ---- the menus' host ----

void QDViewerToolbarController::menuPerformAction(NString* action, NObject* param) {
    performAction(action, param);
}

void QDViewerToolbarController::menuHideToolbarUnlessPointerOver() {
    if (renderView_) renderView_->hideToolbarUnlessPointerOver();
}

void QDViewerToolbarController::menuUnselectControl(NString* name) {
    if (NGLButton* target = button(nutf8(name))) target->setSelected(false);
}

bool QDViewerToolbarController::menuControlFits(NString* name) {
    auto found = rowChildByKey_.find(nutf8(name));
    if (found == rowChildByKey_.end()) return false;
    NGLSceneObject* placed = found->second.get();
    return placed->isVisible() && placed->appliedSceneEnabled();
}
