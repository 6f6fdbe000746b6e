// The renderer view's image set and the scene's toolbar: the bitmaps the grid scene draws with, the
// toolbar's buttons, slider and separators, and the road of their actions through the view's callback
// listener to the view and its window controller.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <string>

#include "app/QDPlatformHelper.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "multiviewer/qt/MQDMVWindowOwner.h"
#include "multiviewer/qt/QDMVRendererView.h"
#include "multiviewer_scene/QDGLMultiViewerRenderer.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLLayouterQueue.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLToolbar.h"

namespace {

constexpr char kMVToolbarTag[] = "MVRendererView";
constexpr char kToolbarFolder[] = "multiviewer/win_toolbar/";
// The toolbar band: the 40-point spacer between paddings of 12.
constexpr double kToolbarHeight = 64;
// The gap between the connect actions and the item-size slider takes what the row leaves, up to this.
constexpr double kSpacerMaximumWidth = 10000;

struct ImageEntry {
    const char* key;
    const char* path;
};

// The image set, in loading order.
const ImageEntry kImageSet[] = {
    {"mv_spinner", "multiviewer/mv_spinner.png"},
    {"mv_error", "multiviewer/mv_error.png"},
    {"mv_shadow", "multiviewer/mv_shadow.png"},
    {"mv_pagecontrol_dot_normal_on", "multiviewer/pagecontrol/mv_pagecontrol_dot_normal_on.png"},
    {"mv_pagecontrol_dot_hovered_on", "multiviewer/pagecontrol/mv_pagecontrol_dot_hovered_on.png"},
    {"mv_pagecontrol_dot_pushed_on", "multiviewer/pagecontrol/mv_pagecontrol_dot_pushed_on.png"},
    {"mv_pagecontrol_dot_normal_off", "multiviewer/pagecontrol/mv_pagecontrol_dot_normal_off.png"},
    {"mv_pagecontrol_dot_hovered_off", "multiviewer/pagecontrol/mv_pagecontrol_dot_hovered_off.png"},
    {"mv_pagecontrol_dot_pushed_off", "multiviewer/pagecontrol/mv_pagecontrol_dot_pushed_off.png"},
    {"mv_pagecontrol_arrow_first_normal", "multiviewer/pagecontrol/mv_pagecontrol_arrow_first_normal.png"},
    {"mv_pagecontrol_arrow_first_hovered", "multiviewer/pagecontrol/mv_pagecontrol_arrow_first_hovered.png"},
    {"mv_pagecontrol_arrow_first_pushed", "multiviewer/pagecontrol/mv_pagecontrol_arrow_first_pushed.png"},
    {"mv_pagecontrol_arrow_last_normal", "multiviewer/pagecontrol/mv_pagecontrol_arrow_last_normal.png"},
    {"mv_pagecontrol_arrow_last_hovered", "multiviewer/pagecontrol/mv_pagecontrol_arrow_last_hovered.png"},
    {"mv_pagecontrol_arrow_last_pushed", "multiviewer/pagecontrol/mv_pagecontrol_arrow_last_pushed.png"},
    {"mv_pagecontrol_arrow_left_normal", "multiviewer/pagecontrol/mv_pagecontrol_arrow_left_normal.png"},
    {"mv_pagecontrol_arrow_left_hovered", "multiviewer/pagecontrol/mv_pagecontrol_arrow_left_hovered.png"},
    {"mv_pagecontrol_arrow_left_pushed", "multiviewer/pagecontrol/mv_pagecontrol_arrow_left_pushed.png"},
    {"mv_pagecontrol_arrow_right_normal", "multiviewer/pagecontrol/mv_pagecontrol_arrow_right_normal.png"},
    {"mv_pagecontrol_arrow_right_hovered", "multiviewer/pagecontrol/mv_pagecontrol_arrow_right_hovered.png"},
    {"mv_pagecontrol_arrow_right_pushed", "multiviewer/pagecontrol/mv_pagecontrol_arrow_right_pushed.png"},
    {"mv_notifier_bg", "multiviewer/mv_notifier_bg.png"},
    {"mv_small_spinner", "multiviewer/mv_small_spinner.png"},
};

QDMVRendererView::ImageSource& imageSourceHook() {
    static QDMVRendererView::ImageSource source;
    return source;
}

NRef<NBitmap> platformImage(const char* path) {
    NRef<NString> name = NString::stringWithUTF8String(path);
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (!helper) return QDPlatformHelper::loadResourceBitmap(name.get());
    if (helper->loadBitmap(name.get()).failed()) return nullptr;
    const double ratio = qApp ? static_cast<QGuiApplication*>(qApp)->devicePixelRatio() : 1.0;
    helper->useHighResolutionBitmaps(ratio > 1);
    return helper->cachedBitmap(name.get());
}

QString mvToolbarText(const char* source, const char* comment) {
    return QCoreApplication::translate("QDMVRendererView", source, comment);
}

template <class T>
NRef<T> madeWith(NGLRenderManager* manager) {
    NRef<T> object = nnew<T>();
    object->initWithRenderManager(manager);
    return object;
}

void buttonAction(QDMVRendererViewCallbackListener* listener, NRef<NGLControl> control) {
    if (QDMVRendererView* view = listener->view())
        if (control) view->performToolbarAction(control->tag());
}

void sliderAction(QDMVRendererViewCallbackListener* listener, NRef<NGLControl>) {
    if (QDMVRendererView* view = listener->view()) view->sliderValueChanged();
}

}  // namespace

void QDMVRendererView::setImageSource(ImageSource source) {
    imageSourceHook() = std::move(source);
}

NRef<NBitmap> QDMVRendererView::loadImage(const char* path) {
    const std::string full = std::string("images/") + path;
    NRef<NBitmap> bitmap = imageSourceHook() ? imageSourceHook()(full.c_str()) : platformImage(full.c_str());
    if (bitmap) return bitmap;
    const std::string text = "image loading error: [" + full + "].";
    nlog(kMVToolbarTag, this, kNLogLevelWarn, "%s", text.c_str());
    reportError(QString::fromStdString(text));
    return nullptr;
}

int32_t QDMVRendererView::loadImageSet() {
    images_ = NMutableDictionary::dictionary();
    for (const ImageEntry& entry : kImageSet) {
        NRef<NBitmap> bitmap = loadImage(entry.path);
        if (!bitmap) return -1;
        images_->setObjectForKey(bitmap.get(), NString::stringWithUTF8String(entry.key).get());
    }
    return 0;
}

NBitmap* QDMVRendererView::image(const char* key) const {
    if (!images_) return nullptr;
    NRef<NObject> found = images_->objectForKey(NString::stringWithUTF8String(key).get());
    return ncast<NBitmap>(found.get());
}

void QDMVRendererView::giveSceneImages() {
    QDGLMultiViewerRenderer* scene = renderer_.get();
    if (!scene) return;
    scene->setSpinnerImage(image("mv_spinner"));
    scene->setErrorImage(image("mv_error"));
    scene->setShadowImage(image("mv_shadow"));
    NBitmap* const arrows[12] = {
        image("mv_pagecontrol_arrow_first_normal"),  image("mv_pagecontrol_arrow_first_pushed"),
        image("mv_pagecontrol_arrow_first_hovered"), image("mv_pagecontrol_arrow_left_normal"),
        image("mv_pagecontrol_arrow_left_pushed"),   image("mv_pagecontrol_arrow_left_hovered"),
        image("mv_pagecontrol_arrow_right_normal"),  image("mv_pagecontrol_arrow_right_pushed"),
        image("mv_pagecontrol_arrow_right_hovered"), image("mv_pagecontrol_arrow_last_normal"),
        image("mv_pagecontrol_arrow_last_pushed"),   image("mv_pagecontrol_arrow_last_hovered"),
    };
    scene->setPageControlImages(
        image("mv_pagecontrol_dot_normal_off"), image("mv_pagecontrol_dot_pushed_off"),
        image("mv_pagecontrol_dot_hovered_off"), image("mv_pagecontrol_dot_normal_on"),
        image("mv_pagecontrol_dot_pushed_on"), image("mv_pagecontrol_dot_hovered_on"), nullptr, arrows);
    NRef<NColor> white = NColor::colorWithRGBA(255, 255, 255, 255);
    scene->setBackgroundColor(white.get());
    scene->setInfoPanelBackground(image("mv_notifier_bg"));
    scene->setSmallSpinnerImage(image("mv_small_spinner"));
}

NGLButton* QDMVRendererView::toolbarButton(int32_t tag) const {
    if (tag < 1 || tag > 11) return nullptr;
    return buttons_[tag].get();
}

NRef<NGLButton> QDMVRendererView::makeButton(int32_t tag, const char* base, bool withDisabled,
                                             const char* title, const char* comment, bool enabled) {
    NGLRenderManager* manager = renderer_->renderManager();
    NRef<NGLButton> button = madeWith<NGLButton>(manager);
    const std::string stem = std::string(kToolbarFolder) + base;
    NRef<NBitmap> normal = loadImage((stem + ".png").c_str());
    NRef<NBitmap> hover = loadImage((stem + "_hover.png").c_str());
    NRef<NBitmap> pressed = loadImage((stem + "_pressed.png").c_str());
    button->setNormalImage(normal.get(), false);
    button->setHoverImage(hover.get(), false);
    button->setPressedImage(pressed.get(), false);
    if (withDisabled) {
        NRef<NBitmap> disabled = loadImage((stem + "_disabled.png").c_str());
        button->setDisabledImage(disabled.get(), false);
    }
    button->setTitle(NStringQt::stringWithQString(mvToolbarText(title, comment)).get());
    button->setTag(tag);
    button->setEnabled(enabled);
    button->actionListeners.addFunction(callbackListener_.get(), &buttonAction);
    buttons_[tag] = button;
    return button;
}

void QDMVRendererView::buildToolbar() {
    NGLRenderManager* manager = renderer_ ? renderer_->renderManager() : nullptr;
    if (!manager) return;
    toolbar_ = madeWith<NGLToolbar>(manager);
    // The toolbar's face: the system's button colour, opaque.
    const QColor face = QGuiApplication::palette().color(QPalette::Button);
    NRef<NBitmap> faceBitmap = NBitmap::bitmapWithFormat(NBitmapFormatRGBA32);
    if (faceBitmap) {
        faceBitmap->setSize(NIntSize{1, 1});
        faceBitmap->lockPixels();
        if (uint8_t* pixel = faceBitmap->pixelData()) {
            pixel[0] = uint8_t(face.red());
            pixel[1] = uint8_t(face.green());
            pixel[2] = uint8_t(face.blue());
            pixel[3] = 255;
        }
        faceBitmap->unlockPixels();
        toolbar_->setBitmap(faceBitmap.get());
    }
    NRef<NGLLayouterQueue> row = nnew<NGLLayouterQueue>();
    row->insetLeft = row->insetRight = row->insetTop = row->insetBottom = 12;
    row->spacing = 12;
    toolbar_->setLayouter(row.get());

    auto separator = [&]() {
        NRef<NGLSprite> line = madeWith<NGLSprite>(manager);
        NRef<NBitmap> bitmap = loadImage((std::string(kToolbarFolder) + "separator.png").c_str());
        line->setBitmap(bitmap.get());
        line->setMinimumLayoutSize(NGLLayoutSize{1, 20, 0});
        line->setLayoutSize(NGLLayoutSize{1, 20, 0});
        line->setUserInteractionEnabled(false);
        toolbar_->addChild(line.get());
    };
    const char* multiComment = "[Qt] Multiviewer Toolbar - tooltip";
    const char* mixedComment = "[Qt] MultiViewer Toolbar - tooltip";
    toolbar_->addChild(
        makeButton(kQDMVToolbarPreviousPage, "icon_rwd", true, "Previous page", multiComment, false).get());
    toolbar_->addChild(
        makeButton(kQDMVToolbarSlideshow, "icon_play", true, "Start slideshow", multiComment, false).get());
    toolbar_->addChild(
        makeButton(kQDMVToolbarNextPage, "icon_fwd", true, "Next page", multiComment, false).get());
    separator();
    NRef<NGLButton> fullScreen = makeButton(kQDMVToolbarFullScreen, "icon_fullscreen", true,
                                            "Full screen (or double-click the toolbar)", multiComment, true);
    fullScreen->setToggles(true);
    {
        const std::string stem = std::string(kToolbarFolder) + "icon_fullscreen";
        NRef<NBitmap> normal = loadImage((stem + "_pressed.png").c_str());
        NRef<NBitmap> hover = loadImage((stem + "_active_hover.png").c_str());
        NRef<NBitmap> pressed = loadImage((stem + ".png").c_str());
        fullScreen->setNormalImage(normal.get(), true);
        fullScreen->setHoverImage(hover.get(), true);
        fullScreen->setPressedImage(pressed.get(), true);
    }
    toolbar_->addChild(fullScreen.get());
    separator();
    toolbar_->addChild(
        makeButton(kQDMVToolbarControl, "icon_click", true, "Connect in Control mode", mixedComment, false)
            .get());
    toolbar_->addChild(
        makeButton(kQDMVToolbarObserve, "icon_eye", true, "Connect in Observe mode", mixedComment, false)
            .get());
    toolbar_->addChild(
        makeButton(kQDMVToolbarCurtain, "icon_curtain", true, "Connect in Curtain mode", mixedComment, false)
            .get());
    toolbar_->addChild(
        makeButton(kQDMVToolbarRemove, "icon_remove", true, "Remove selected server", mixedComment, false)
            .get());
    {
        NRef<NGLSprite> spacer = madeWith<NGLSprite>(manager);
        spacer->setMinimumLayoutSize(NGLLayoutSize{0, 40, 0});
        spacer->setLayoutSize(NGLLayoutSize{kSpacerMaximumWidth, 40, 0});
        spacer->setFlexible(true, false, false);
        spacer->setUserInteractionEnabled(false);
        toolbar_->addChild(spacer.get());
    }
    // The item-size slider between its two scale icons.
    sliderGroup_ = madeWith<NGLSprite>(manager);
    sliderGroup_->setLayouter(nnew<NGLLayouterQueue>().get());
    auto icon = [&](const char* name) {
        NRef<NGLSprite> sprite = madeWith<NGLSprite>(manager);
        NRef<NBitmap> bitmap = loadImage((std::string(kToolbarFolder) + name).c_str());
        sprite->setBitmap(bitmap.get());
        sprite->setUserInteractionEnabled(false);
        sliderGroup_->addChild(sprite.get());
    };
    icon("icon_scale_small.png");
    slider_ = madeWith<NGLSlider>(manager);
    {
        const std::string stem = std::string(kToolbarFolder) + "slider/";
        NRef<NBitmap> body = loadImage((stem + "slider_body.png").c_str());
        slider_->setBitmap(body.get());
        if (NGLButton* knob = slider_->knob()) {
            NRef<NBitmap> normal = loadImage((stem + "slider_knob.png").c_str());
            NRef<NBitmap> hover = loadImage((stem + "slider_knob_hover.png").c_str());
            NRef<NBitmap> pressed = loadImage((stem + "slider_knob_pressed.png").c_str());
            knob->setNormalImage(normal.get(), false);
            knob->setHoverImage(hover.get(), false);
            knob->setPressedImage(pressed.get(), false);
        }
    }
    slider_->minimum = 0;
    slider_->maximum = 1;
    slider_->setValue(float(gridItemWidth_));
    slider_->setMinimumLayoutSize(NGLLayoutSize{100, 20, 0});
    slider_->setLayoutSize(NGLLayoutSize{150, 20, 0});
    slider_->setTitle(
        NStringQt::stringWithQString(mvToolbarText("Item size", "[qt] Multiviewer Toolbar - tooltip")).get());
    slider_->changingListeners.addFunction(callbackListener_.get(), &sliderAction);
    slider_->changedListeners.addFunction(callbackListener_.get(), &sliderAction);
    sliderGroup_->addChild(slider_.get());
    {
        NRef<NGLSprite> gap = madeWith<NGLSprite>(manager);
        gap->setMinimumLayoutSize(NGLLayoutSize{4, 40, 0});
        gap->setLayoutSize(NGLLayoutSize{4, 40, 0});
        gap->setUserInteractionEnabled(false);
        sliderGroup_->addChild(gap.get());
    }
    icon("icon_scale_large.png");
    toolbar_->addChild(sliderGroup_.get());
    separator();
    auto qualityButton = [&](int32_t tag, const char* base, const char* title) {
        NRef<NGLButton> button = makeButton(tag, base, false, title, multiComment, true);
        button->setToggles(true);
        NRef<NBitmap> selected = loadImage((std::string(kToolbarFolder) + base + "_pressed.png").c_str());
        button->setNormalImage(selected.get(), true);
        button->setHoverImage(selected.get(), true);
        button->setPressedImage(selected.get(), true);
        toolbar_->addChild(button.get());
    };
    qualityButton(kQDMVToolbarLowQuality, "icon_quality_bad", "Low quality");
    qualityButton(kQDMVToolbarHighQuality, "icon_quality_good", "High quality");
    separator();
    toolbar_->addChild(makeButton(kQDMVToolbarSettings, "icon_settings", false, "Settings",
                                  "[Qt] Multiviewer Toolbar - settings pulldown", true)
                           .get());

    NRef<QDMVRendererViewCallbackListener> listener = callbackListener_;
    toolbar_->tapListeners.push_back([listener](NGLToolbar*) {
        if (QDMVRendererView* view = listener->view()) view->toolbarDoubleClicked();
    });
    static const char* const kPlay[3] = {"icon_play.png", "icon_play_hover.png", "icon_play_pressed.png"};
    static const char* const kPause[3] = {"icon_pause.png", "icon_pause_hover.png", "icon_pause_pressed.png"};
    for (int i = 0; i < 3; ++i) {
        playImages_[i] = loadImage((std::string(kToolbarFolder) + kPlay[i]).c_str());
        pauseImages_[i] = loadImage((std::string(kToolbarFolder) + kPause[i]).c_str());
    }
    // The scene takes the band's height from the toolbar's bounds: they are set before it is handed over.
    toolbar_->setFrameImmediate(NRect{{0, 0}, {double(std::max(width(), 1)), kToolbarHeight}});
    renderer_->setToolbar(toolbar_.get());
}

void QDMVRendererView::selectQualityButton(int32_t quality) {
    if (NGLButton* low = toolbarButton(kQDMVToolbarLowQuality)) low->setSelected(quality == 0);
    if (NGLButton* high = toolbarButton(kQDMVToolbarHighQuality)) high->setSelected(quality == 1);
}

void QDMVRendererView::performToolbarAction(int32_t tag) {
    if (dying_) return;
    NRef<MQDMVWindowOwner> owner(windowController_);
    switch (tag) {
        case kQDMVToolbarPreviousPage:
            previousPage();
            break;
        case kQDMVToolbarSlideshow:
            setSlideshowPlaying(!slideshowPlaying_);
            break;
        case kQDMVToolbarNextPage:
            nextPage();
            break;
        case kQDMVToolbarSettings:
            if (owner) owner->openSettings();
            break;
        case kQDMVToolbarFullScreen:
            if (owner) owner->setFullScreen(buttons_[tag] && buttons_[tag]->isSelected());
            break;
        case kQDMVToolbarControl:
            if (owner) owner->toolbarControl(selectedItemIndex());
            break;
        case kQDMVToolbarObserve:
            if (owner) owner->toolbarObserve(selectedItemIndex());
            break;
        case kQDMVToolbarCurtain:
            if (owner) owner->toolbarCurtain(selectedItemIndex());
            break;
        case kQDMVToolbarRemove:
            if (owner) owner->toolbarRemove();
            break;
        case kQDMVToolbarLowQuality:
        case kQDMVToolbarHighQuality: {
            const int32_t level = tag == kQDMVToolbarLowQuality ? 0 : 1;
            selectQualityButton(level);
            if (imageQuality_ != level) {
                imageQuality_ = level;
                if (owner) owner->setImageQuality(level);
            }
            break;
        }
        default:
            break;
    }
}

void QDMVRendererView::sliderValueChanged() {
    if (dying_ || !slider_) return;
    const float value = slider_->value();
    nlog(kMVToolbarTag, this, kNLogLevelDebug, "slider value changed to %0.3f.", double(value));
    NRef<MQDMVWindowOwner> owner(windowController_);
    if (owner) owner->setGridItemWidth(double(value));
}

void QDMVRendererView::toolbarDoubleClicked() {
    if (dying_) return;
    NGLButton* button = toolbarButton(kQDMVToolbarFullScreen);
    const bool on = button ? !button->isSelected() : true;
    if (button) button->setSelected(on);
    NRef<MQDMVWindowOwner> owner(windowController_);
    if (owner) owner->setFullScreen(on);
}
