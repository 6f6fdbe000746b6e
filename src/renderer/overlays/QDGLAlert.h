// The notifier that asks the user one thing over the remote screen: a text, one answer button and a
// small round close button that shows while the pointer is over the alert. It reports how it ended to
// its status listeners: 0 the answer button was pressed, -3 the close button, -2 it faded out
// unanswered (an alert hidden at once with duration 0 reports nothing). A status found by the render
// pass (the fade-out) is reported once the pass has left the render manager's lock; the buttons'
// statuses come at once, from the input events.
//
// Style keys (after the notifier's): "yesButtonTitle", "normalButtonBackground",
// "pushedButtonBackground", "hoveredButtonBackground", "disabledButtonBackground", "textColor",
// "disabledTextColor", "yesButtonEnabled"; absent ones take their defaults.
//
// Threading: the GUI thread and the render pass (transactions), as the notifier.
#pragma once

#include <cstdint>

#include "foundation/thread/NSelectorList.h"
#include "renderer/overlays/QDGLNotifier.h"

class NColor;
class NGLButton;
class NGLControl;
class QDGLRoundedRectLabel;

enum : int32_t {
    kQDGLAlertAnswered = 0,
    kQDGLAlertTimedOut = -2,
    kQDGLAlertClosed = -3,
};

class QDGLAlert : public QDGLNotifier {
    N_OBJECT(QDGLAlert)
public:
    using StatusListeners = NSelectorList<NRef<QDGLAlert>, int32_t>;

    QDGLAlert();
    void* cast(const char* token) override;
    // The notifier's set-up, 12-point bold text, the four state labels, the two buttons.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The notifier's draw; the close button hides at alpha 0, and an unanswered alert that faded out
    // reports -2.
    void draw(NGLRenderInfo* info) override;
    void handleEvent(NGLHiLevelEvent* event) override;
    // Inside only while an answer is awaited: an answered alert lets events pass.
    bool hitTest(NPoint point) override;
    bool hitTestImmediate(NPoint point) override;
    void setAlphaImmediate(float alpha) override;
    void layoutContent(NSize parent) override;
    void applyStyle(NDictionary* style) override;

    // duration > 0: shown for that long between fades of 0.25 s; < 0: until answered; 0: hidden at once.
    void showWithText(NString* text, NString* answerTitle, NDictionary* style, double duration);

    NGLButton* answerButton() const { return answerButton_; }  // borrowed
    NGLButton* closeButton() const { return closeButton_; }    // borrowed
    bool awaitingAnswer() const { return awaitingAnswer_; }

    StatusListeners statusListeners;

    // The close button's picture: a filled circle with a cross, `side` pixels square.
    static NRef<NBitmap> renderCloseImage(NColor* background, NColor* cross, int64_t side,
                                          NGLStateManager* stateManager);

protected:
    ~QDGLAlert() override;

private:
    NRef<NBitmap> renderButtonImage(QDGLRoundedRectLabel* label, NString* title, NColor* text,
                                    NColor* background);
    static void buttonPressed(QDGLAlert* self, NRef<NGLControl> sender);
    void report(int32_t status);
    static void performReport(QDGLAlert* self, int32_t status);

    QDGLRoundedRectLabel* labels_[4] = {nullptr, nullptr, nullptr, nullptr};  // retained
    NGLButton* answerButton_ = nullptr;                                       // retained
    NGLButton* closeButton_ = nullptr;                                        // retained
    double duration_ = 0;
    bool awaitingAnswer_ = false;
};
