// The player panel: the row of playback controls over the remote screen while the viewer plays a
// recorded session — a position bar, restart, play/pause, mute, a volume slider, slower and faster
// with the current speed between them, and the elapsed and total times. It is drawn with the scene
// graph inside the session's renderer (the viewer hands the root to the renderer), only shows the
// state it is given (`updateWithState`, the record of QDViewerActionsModel::playerState) and sends
// the user's choices as viewer actions ("restart", "play", "pause", "speedDown", "speedUp",
// "volumeSet" with a float number). It never talks to the player itself.
//
// Images come by name ("PPPlay", ...; the table in viewer/QDViewerImageNames.h) from the image source
// the maker gives it.
//
// Threading: GUI thread only (its listeners run inside the render manager's dispatch). Lifetime:
// reference counted; the window controller keeps it. The viewer it sends actions to outlives it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/core/NObject.h"

class NBitmap;
class NDictionary;
class NGLButton;
class NGLControl;
class NGLSlider;
class NGLSprite;
class NGLTextLabel;
class QDGLPanel;
class QDGLRenderer;
class QDGLRoundedRectLabel;
class MQDToolbarViewer;

class QDPlayerPanel : public NObject {
    N_OBJECT(QDPlayerPanel)
public:
    // Answers a picture by its name ("PPPlay"), or null when it cannot be had.
    using ImageSource = std::function<NRef<NBitmap>(const std::string& name)>;
    // The resource path of a picture name in the program's image store.
    static std::string imagePath(const std::string& name);
    // The program's image store (the platform helper's cache, high-resolution pictures when the
    // device pixel ratio is above 1).
    static ImageSource platformImages();

    QDPlayerPanel(QDGLRenderer* renderer, MQDToolbarViewer* viewer, ImageSource images);
    void* cast(const char* token) override;

    QDGLPanel* panel() const { return panel_.get(); }
    void updateWithState(NDictionary* state);

    // ---- read back (tests) ----
    bool isPlaying() const { return isPlaying_; }
    bool isFinished() const { return isFinished_; }
    float volume() const { return volume_; }
    float savedVolume() const { return savedVolume_; }
    NGLSlider* positionSlider() const { return positionSlider_.get(); }
    NGLSlider* volumeSlider() const { return volumeSlider_.get(); }
    NGLButton* restartButton() const { return restartButton_.get(); }
    NGLButton* playPauseButton() const { return playPauseButton_.get(); }
    NGLButton* muteButton() const { return muteButton_.get(); }
    NGLButton* speedDownButton() const { return speedDownButton_.get(); }
    NGLButton* speedUpButton() const { return speedUpButton_.get(); }
    QDGLRoundedRectLabel* speedLabel() const { return speedLabel_.get(); }
    NGLTextLabel* positionLabel() const { return positionLabel_.get(); }
    NGLTextLabel* durationLabel() const { return durationLabel_.get(); }
    // The name of the picture each button shows in its normal state now.
    const std::string& playPauseImage() const { return playPauseImage_; }
    const std::string& muteImage() const { return muteImage_; }

    // The handlers (what the controls' listeners run).
    void restartClicked();
    void playPauseClicked();
    void muteClicked();
    void volumeChanged();
    void speedDownClicked();
    void speedUpClicked();

protected:
    ~QDPlayerPanel() override;

private:
    NRef<NBitmap> image(const char* name);
    void setButtonImages(NGLButton* button, const char* normal, const char* hover, const char* disabled);
    void updatePlayPauseButton();
    void updateMuteButton();
    void perform(const char* action, NObject* param = nullptr);

    NRef<QDGLRenderer> renderer_;
    MQDToolbarViewer* viewer_;
    ImageSource images_;
    NRef<QDGLPanel> panel_;
    NRef<NGLSlider> positionSlider_;
    NRef<NGLButton> restartButton_;
    NRef<NGLButton> playPauseButton_;
    NRef<NGLButton> muteButton_;
    NRef<NGLSlider> volumeSlider_;
    NRef<NGLButton> speedDownButton_;
    NRef<QDGLRoundedRectLabel> speedLabel_;
    NRef<NGLButton> speedUpButton_;
    NRef<NGLTextLabel> positionLabel_;
    NRef<NGLTextLabel> durationLabel_;
    bool isPlaying_ = false;
    bool isFinished_ = false;
    float volume_ = 0;
    float savedVolume_ = 0;
    float lastSentVolume_ = 0;
    std::string playPauseImage_;
    std::string muteImage_;
};
