#include "viewer/QDViewCursorState.h"

#include "foundation/core/NLog.h"

namespace {
const char kQDViewCursorStateTag[] = "RendererView";
// GUI thread only.
int gQDViewCursorStateDisplayCount = 0;
}  // namespace

int QDSystemCursor::displayCount() {
    return gQDViewCursorStateDisplayCount;
}

void QDSystemCursor::show() {
    ++gQDViewCursorStateDisplayCount;
}

void QDSystemCursor::hide() {
    --gQDViewCursorStateDisplayCount;
}

QDViewCursorState::QDViewCursorState(MQDViewCursorSink& sink, MQDViewFocusTarget& focusTarget)
    : sink_(sink), focusTarget_(focusTarget) {}

QDViewCursorState::~QDViewCursorState() {
    // A view going away never leaves the process's cursor hidden.
    if (!systemCursorShown_) {
        systemCursorShown_ = true;
        QDSystemCursor::show();
    }
}

void QDViewCursorState::hideSystemCursor() {
    if (cleanedUp_ || !hideLocalCursor_ || !focused_ || !systemCursorShown_) return;
    nlog(kQDViewCursorStateTag, this, kNLogLevelDebug, "hiding system cursor.");
    QDSystemCursor::hide();
    systemCursorShown_ = false;
    sink_.systemCursorChanged();
}

void QDViewCursorState::showSystemCursor() {
    if (systemCursorShown_) return;
    nlog(kQDViewCursorStateTag, this, kNLogLevelDebug, "showing system cursor.");
    QDSystemCursor::show();
    systemCursorShown_ = true;
    sink_.systemCursorChanged();
}

void QDViewCursorState::updateCursor() {
    if (pointerInside_ && !viewOnly_ && focused_ && !pointerOverOverlay_) {
        showsRemote_ = true;
        sink_.showViewCursor(true);
        if (hideLocalCursor_) {
            hideSystemCursor();
        } else {
            showSystemCursor();
        }
    } else {
        showsRemote_ = false;
        sink_.showViewCursor(false);
        showSystemCursor();
    }
}

void QDViewCursorState::setShowLocalCursor(bool show) {
    if (hideLocalCursor_ == !show) return;
    hideLocalCursor_ = !show;
    updateCursor();
}

void QDViewCursorState::setFocused(bool on) {
    if (on == focused_) return;
    nlog(kQDViewCursorStateTag, this, kNLogLevelDebug, "set focused to [%d].", on ? 1 : 0);
    focused_ = on;
    updateCursor();
    if (!on) {
        showSystemCursor();
    } else if (hideLocalCursor_) {
        hideSystemCursor();
    }
}

void QDViewCursorState::setAutofocus(bool on) {
    autofocus_ = on;
    if (focusTarget_.isPlayback() || !focusTarget_.isForeground()) return;
    if (!on) {
        focusTarget_.requestFocus();
    } else if (!focusTarget_.pointerInsideFrame()) {
        focusTarget_.relinquishFocus();
    }
}

void QDViewCursorState::setViewOnly(bool on) {
    if (on == viewOnly_) return;
    viewOnly_ = on;
    updateCursor();
}

void QDViewCursorState::pointerEntered() {
    pointerInside_ = true;
    updateCursor();
}

void QDViewCursorState::pointerLeft() {
    pointerInside_ = false;
    updateCursor();
}

void QDViewCursorState::setPointerOverOverlay(bool over) {
    if (over == pointerOverOverlay_) return;
    pointerOverOverlay_ = over;
    updateCursor();
}

void QDViewCursorState::windowActivated() {
    if (cleanedUp_) return;
    updateCursor();
    if (hideLocalCursor_) hideSystemCursor();
}

void QDViewCursorState::windowDeactivated() {
    if (cleanedUp_) return;
    updateCursor();
    showSystemCursor();
}

void QDViewCursorState::cleanup() {
    showSystemCursor();
    cleanedUp_ = true;
}
