#include "viewer/qt/toolbar/QDPlayerPanel.h"

#include <QGuiApplication>
#include <cmath>

#include "app/QDPlatformHelper.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLLayouterQueue.h"
#include "ngl/scene/NGLLayouterStack.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLTextLabel.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/overlays/QDGLPanel.h"
#include "renderer/overlays/QDGLRoundedRectLabel.h"
#include "viewer/QDViewerImageNames.h"
#include "viewer/qt/QDViewerWindow.h"  // the toolbar controller header needs the window complete
#include "viewer/qt/actions/QDViewerModelNames.h"
#include "viewer/qt/toolbar/QDViewerToolbarController.h"

namespace {

constexpr char kQDPlayerPanelTag[] = "ViewerToolbar";
// Volumes closer than this to the last one sent are not sent again.
constexpr double kVolumeSendThreshold = 1e-10;

// Layout, in scene points.
constexpr double kPanelMinimumWidth = 200;
constexpr double kPanelMaximumWidth = 600;
constexpr double kPanelHeight = 46;
constexpr double kRowOneHeight = 22;
constexpr double kRowPadding = 10;
constexpr double kVolumeSliderWidth = 56;
constexpr double kFlexibleSpacerMinimum = 20;
constexpr double kFlexibleSpacerMaximum = 400;
constexpr double kSpeedLabelWidth = 24;
constexpr double kSpeedLabelHeight = 12;
constexpr double kTimeLabelWidth = 50;
constexpr double kTimeLabelHeight = 14;
constexpr float kPanelCornerRadius = 4;
constexpr float kSpeedLabelCornerRadius = 3;
constexpr float kSpeedFontSize = 10;
constexpr float kTimeFontSize = 12;
constexpr int32_t kPanelAlpha = 153;

template <class T>
NRef<T> madeWith(NGLRenderManager* manager) {
    NRef<T> object = nnew<T>();
    object->initWithRenderManager(manager);
    return object;
}

NRef<NGLSprite> playerSpacer(NGLRenderManager* manager, double width) {
    NRef<NGLSprite> gap = madeWith<NGLSprite>(manager);
    gap->setMinimumLayoutSize(NGLLayoutSize{width, 1, 0});
    gap->setLayoutSize(NGLLayoutSize{width, 1, 0});
    gap->setUserInteractionEnabled(false);
    return gap;
}

NRef<NGLLayouterQueue> playerRow() {
    NRef<NGLLayouterQueue> layouter = nnew<NGLLayouterQueue>();
    layouter->insetLeft = kRowPadding;
    layouter->insetRight = kRowPadding;
    layouter->spacing = 0;
    layouter->hidesOverflow = false;
    return layouter;
}

double numberIn(NDictionary* state, const char* key) {
    NRef<NNumber> number = state ? state->numberForKey(NString::constantStringNoRetain(key)) : nullptr;
    const double value = number ? number->doubleValue() : 0;
    return std::isfinite(value) ? value : 0;
}

bool boolIn(NDictionary* state, const char* key) {
    NRef<NNumber> number = state ? state->numberForKey(NString::constantStringNoRetain(key)) : nullptr;
    return number && number->boolValue();
}

NRef<NString> textIn(NDictionary* state, const char* key) {
    NRef<NString> text = state ? state->stringForKey(NString::constantStringNoRetain(key)) : nullptr;
    return text ? text : NString::string();
}

void onRestart(QDPlayerPanel* self, NRef<NGLControl>) {
    self->restartClicked();
}
void onPlayPause(QDPlayerPanel* self, NRef<NGLControl>) {
    self->playPauseClicked();
}
void onMute(QDPlayerPanel* self, NRef<NGLControl>) {
    self->muteClicked();
}
void onVolume(QDPlayerPanel* self, NRef<NGLControl>) {
    self->volumeChanged();
}
void onSpeedDown(QDPlayerPanel* self, NRef<NGLControl>) {
    self->speedDownClicked();
}
void onSpeedUp(QDPlayerPanel* self, NRef<NGLControl>) {
    self->speedUpClicked();
}

}  // namespace

std::string QDPlayerPanel::imagePath(const std::string& name) {
    return qdPlayerImagePath(name.c_str());
}

QDPlayerPanel::ImageSource QDPlayerPanel::platformImages() {
    return [](const std::string& name) -> NRef<NBitmap> {
        NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
        if (!helper) return nullptr;
        NRef<NString> path = NString::stringWithUTF8String(imagePath(name).c_str());
        if (helper->loadBitmap(path.get()).failed()) return nullptr;
        return helper->cachedBitmap(path.get());
    };
}

QDPlayerPanel::QDPlayerPanel(QDGLRenderer* renderer, MQDToolbarViewer* viewer, ImageSource images)
    : renderer_(renderer), viewer_(viewer), images_(std::move(images)) {
    // Every picture is asked for once up front; a missing one is logged and its control shows none.
    for (const char* name : kQDPlayerImages) {
        if (!image(name)) {
            nlog(kQDPlayerPanelTag, this, kNLogLevelWarn, "player image [%s] could not be loaded.", name);
            break;
        }
    }
    NGLRenderManager* manager = renderer ? renderer->renderManager() : nullptr;

    panel_ = madeWith<QDGLPanel>(manager);
    NRef<NColor> background = NColor::colorWithRGBA(0, 0, 0, kPanelAlpha);
    panel_->setBackgroundColor(background.get());
    panel_->setCornerRadius(kPanelCornerRadius);
    panel_->setMinimumLayoutSize(NGLLayoutSize{kPanelMinimumWidth, kPanelHeight, 0});
    panel_->setLayoutSize(NGLLayoutSize{kPanelMaximumWidth, kPanelHeight, 0});
    panel_->setLayouter(nnew<NGLLayouterStack>().get());

    NRef<NGLSprite> rowOne = madeWith<NGLSprite>(manager);
    rowOne->setLayouter(playerRow().get());
    rowOne->setMinimumLayoutSize(NGLLayoutSize{0, kRowOneHeight, 0});
    rowOne->setLayoutSize(NGLLayoutSize{0, kRowOneHeight, 0});
    rowOne->setFlexible(true, false, false);
    positionSlider_ = madeWith<NGLSlider>(manager);
    positionSlider_->setFlexible(true, false, false);
    rowOne->addChild(positionSlider_.get());

    NRef<NGLSprite> rowTwo = madeWith<NGLSprite>(manager);
    rowTwo->setLayouter(playerRow().get());
    rowTwo->setFlexible(true, false, false);
    restartButton_ = madeWith<NGLButton>(manager);
    playPauseButton_ = madeWith<NGLButton>(manager);
    muteButton_ = madeWith<NGLButton>(manager);
    volumeSlider_ = madeWith<NGLSlider>(manager);
    volumeSlider_->setMinimumLayoutSize(NGLLayoutSize{kVolumeSliderWidth, kRowOneHeight, 0});
    volumeSlider_->setLayoutSize(NGLLayoutSize{kVolumeSliderWidth, kRowOneHeight, 0});
    NRef<NGLSprite> flexible = madeWith<NGLSprite>(manager);
    flexible->setMinimumLayoutSize(NGLLayoutSize{kFlexibleSpacerMinimum, 1, 0});
    flexible->setLayoutSize(NGLLayoutSize{kFlexibleSpacerMaximum, 1, 0});
    flexible->setFlexible(true, false, false);
    flexible->setUserInteractionEnabled(false);
    speedDownButton_ = madeWith<NGLButton>(manager);
    speedLabel_ = madeWith<QDGLRoundedRectLabel>(manager);
    speedLabel_->setCornerRadius(kSpeedLabelCornerRadius);
    speedLabel_->setMinimumLayoutSize(NGLLayoutSize{kSpeedLabelWidth, kSpeedLabelHeight, 0});
    speedLabel_->setLayoutSize(NGLLayoutSize{kSpeedLabelWidth, kSpeedLabelHeight, 0});
    speedLabel_->setBackgroundColor(NColor::colorWithRGBA(255, 255, 255, 255).get());
    speedLabel_->setTextColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
    speedLabel_->setFont(NFont::systemFontOfSize(kSpeedFontSize).get());
    speedLabel_->setText(NString::string().get());
    speedUpButton_ = madeWith<NGLButton>(manager);
    positionLabel_ = madeWith<NGLTextLabel>(manager);
    durationLabel_ = madeWith<NGLTextLabel>(manager);
    for (NGLTextLabel* label : {positionLabel_.get(), durationLabel_.get()}) {
        label->setMinimumLayoutSize(NGLLayoutSize{kTimeLabelWidth, kTimeLabelHeight, 0});
        label->setLayoutSize(NGLLayoutSize{kTimeLabelWidth, kTimeLabelHeight, 0});
        label->setTextColor(NColor::colorWithRGBA(255, 255, 255, 255).get());
        label->setFont(NFont::systemFontOfSize(kTimeFontSize).get());
        label->setUserInteractionEnabled(false);
    }
    const NRef<NGLSceneObject> rowTwoItems[] = {
        NRef<NGLSceneObject>(restartButton_.get()),   NRef<NGLSceneObject>(playerSpacer(manager, 20).get()),
        NRef<NGLSceneObject>(playPauseButton_.get()), NRef<NGLSceneObject>(playerSpacer(manager, 20).get()),
        NRef<NGLSceneObject>(muteButton_.get()),      NRef<NGLSceneObject>(playerSpacer(manager, 10).get()),
        NRef<NGLSceneObject>(volumeSlider_.get()),    NRef<NGLSceneObject>(flexible.get()),
        NRef<NGLSceneObject>(speedDownButton_.get()), NRef<NGLSceneObject>(playerSpacer(manager, 10).get()),
        NRef<NGLSceneObject>(speedLabel_.get()),      NRef<NGLSceneObject>(playerSpacer(manager, 10).get()),
        NRef<NGLSceneObject>(speedUpButton_.get()),   NRef<NGLSceneObject>(playerSpacer(manager, 20).get()),
        NRef<NGLSceneObject>(positionLabel_.get()),   NRef<NGLSceneObject>(durationLabel_.get()),
    };
    for (const NRef<NGLSceneObject>& item : rowTwoItems) rowTwo->addChild(item.get());
    panel_->addChild(rowOne.get());
    panel_->addChild(rowTwo.get());

    restartButton_->actionListeners.addFunction(this, &onRestart);
    playPauseButton_->actionListeners.addFunction(this, &onPlayPause);
    muteButton_->actionListeners.addFunction(this, &onMute);
    speedDownButton_->actionListeners.addFunction(this, &onSpeedDown);
    speedDownButton_->doubleClickListeners.addFunction(this, &onSpeedDown);
    speedUpButton_->actionListeners.addFunction(this, &onSpeedUp);
    speedUpButton_->doubleClickListeners.addFunction(this, &onSpeedUp);
    volumeSlider_->changingListeners.addFunction(this, &onVolume);
    volumeSlider_->changedListeners.addFunction(this, &onVolume);
    // The position bar only shows where the recording is: moving it does not seek, and the next
    // state puts it back.

    positionSlider_->setBitmap(image("PPSlider").get());
    volumeSlider_->setBitmap(image("PPSlider").get());
    if (NGLButton* knob = volumeSlider_->knob()) knob->setNormalImage(image("PPSliderKnob").get(), false);
    setButtonImages(restartButton_.get(), "PPRestart", "PPRestartHover", nullptr);
    setButtonImages(speedDownButton_.get(), "PPSpeedDown", "PPSpeedDownHover", nullptr);
    setButtonImages(speedUpButton_.get(), "PPSpeedUp", "PPSpeedUpHover", nullptr);
    updatePlayPauseButton();
    updateMuteButton();
}

QDPlayerPanel::~QDPlayerPanel() {
    for (NGLButton* button : {restartButton_.get(), playPauseButton_.get(), muteButton_.get(),
                              speedDownButton_.get(), speedUpButton_.get()}) {
        if (!button) continue;
        button->actionListeners.removeSelectorsForTarget(this);
        button->doubleClickListeners.removeSelectorsForTarget(this);
    }
    if (volumeSlider_) {
        volumeSlider_->changingListeners.removeSelectorsForTarget(this);
        volumeSlider_->changedListeners.removeSelectorsForTarget(this);
    }
}

void* QDPlayerPanel::cast(const char* token) {
    N_CAST_AS(QDPlayerPanel)
    return NObject::cast(token);
}

NRef<NBitmap> QDPlayerPanel::image(const char* name) {
    return images_ ? images_(name) : nullptr;
}

void QDPlayerPanel::setButtonImages(NGLButton* button, const char* normal, const char* hover,
                                    const char* disabled) {
    NRef<NBitmap> hovered = image(hover);
    button->setNormalImage(image(normal).get(), false);
    // The hover picture serves for the pressed state too.
    button->setHoverImage(hovered.get(), false);
    button->setPressedImage(hovered.get(), false);
    if (disabled) button->setDisabledImage(image(disabled).get(), false);
}

void QDPlayerPanel::updatePlayPauseButton() {
    const bool pause = !isFinished_ && isPlaying_;
    playPauseImage_ = pause ? "PPPause" : "PPPlay";
    setButtonImages(playPauseButton_.get(), pause ? "PPPause" : "PPPlay",
                    pause ? "PPPauseHover" : "PPPlayHover", "PPPlayDisabled");
    playPauseButton_->setEnabled(!isFinished_);
}

void QDPlayerPanel::updateMuteButton() {
    const bool sounding = volume_ != 0;
    muteImage_ = sounding ? "PPMute" : "PPUnmute";
    setButtonImages(muteButton_.get(), sounding ? "PPMute" : "PPUnmute",
                    sounding ? "PPMuteHover" : "PPUnmuteHover", nullptr);
}

void QDPlayerPanel::updateWithState(NDictionary* state) {
    positionSlider_->setValue(float(numberIn(state, "position")));
    isPlaying_ = boolIn(state, "isPlaying");
    isFinished_ = boolIn(state, "isFinished");
    updatePlayPauseButton();
    // While the user drags the volume knob, the player's volumes do not move it.
    NGLRenderManager* manager = renderer_ ? renderer_->renderManager() : nullptr;
    NRef<NGLSceneObject> held = manager ? manager->trackingObject() : nullptr;
    const bool dragging =
        held && volumeSlider_->knob() && held.get() == static_cast<NGLSceneObject*>(volumeSlider_->knob());
    if (!dragging) {
        volume_ = float(numberIn(state, "volume"));
        volumeSlider_->setValue(volume_);
        updateMuteButton();
    }
    speedLabel_->setText(textIn(state, "speedString").get());
    positionLabel_->setText(textIn(state, "positionString").get());
    durationLabel_->setText(textIn(state, "durationString").get());
}

void QDPlayerPanel::perform(const char* action, NObject* param) {
    if (viewer_) viewer_->performAction(NString::constantStringNoRetain(action), param);
}

void QDPlayerPanel::restartClicked() {
    perform(kQDActionRestart);
}

void QDPlayerPanel::playPauseClicked() {
    perform(isPlaying_ ? kQDActionPause : kQDActionPlay);
}

void QDPlayerPanel::muteClicked() {
    // The images follow the next state, not the click.
    if (volume_ != 0) {
        savedVolume_ = volume_;
        perform(kQDActionVolumeSet, NNumber::numberWithFloat(0).get());
    } else {
        perform(kQDActionVolumeSet, NNumber::numberWithFloat(savedVolume_).get());
    }
}

void QDPlayerPanel::volumeChanged() {
    const float value = volumeSlider_->value();
    if (value > 0) savedVolume_ = value;
    if (std::fabs(double(value) - double(lastSentVolume_)) <= kVolumeSendThreshold) return;
    lastSentVolume_ = value;
    perform(kQDActionVolumeSet, NNumber::numberWithFloat(value).get());
}

void QDPlayerPanel::speedDownClicked() {
    perform(kQDActionSpeedDown);
}

void QDPlayerPanel::speedUpClicked() {
    perform(kQDActionSpeedUp);
}
