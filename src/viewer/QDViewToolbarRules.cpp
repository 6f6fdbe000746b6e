#include "viewer/QDViewToolbarRules.h"

#include "foundation/core/NLog.h"

namespace {
const char kQDViewToolbarRulesTag[] = "RendererView";
}

QDViewToolbarRules::QDViewToolbarRules(MQDViewToolbar& toolbar) : toolbar_(toolbar) {}

void QDViewToolbarRules::setToolbarPinnedDefaults(bool windowed, bool fullscreen) {
    pinnedWindowed_ = windowed;
    pinnedFullscreen_ = fullscreen;
}

void QDViewToolbarRules::hideAtOnceShowIfOver(int pointerX, int pointerY) {
    toolbar_.hide(0.0, 0.0);
    if (toolbar_.containsPoint(pointerX, pointerY)) toolbar_.show(0.0);
}

bool QDViewToolbarRules::setToolbarPinned(bool pinned, bool force, int pointerX, int pointerY) {
    if (pinned == isToolbarPinned() && !force) return false;
    (fullscreen_ ? pinnedFullscreen_ : pinnedWindowed_) = pinned;
    if (pinned) {
        nlog(kQDViewToolbarRulesTag, this, kNLogLevelDebug, "toolbar pinned.");
        toolbar_.showPinned();
    } else {
        nlog(kQDViewToolbarRulesTag, this, kNLogLevelDebug, "toolbar unpinned.");
        hideAtOnceShowIfOver(pointerX, pointerY);
    }
    return true;
}

void QDViewToolbarRules::setFullscreen(bool on, int pointerX, int pointerY) {
    nlog(kQDViewToolbarRulesTag, this, kNLogLevelDebug, "setting fullscreen mode to [%d].", on ? 1 : 0);
    if (on == fullscreen_) return;
    fullscreen_ = on;
    if (isToolbarPinned()) {
        toolbar_.showPinned();
    } else {
        hideAtOnceShowIfOver(pointerX, pointerY);
    }
}

void QDViewToolbarRules::trackToolbarForPointer(int x, int y, int64_t now) {
    (void)x;
    if (y == 0) {
        if (pointerAtTopEdge_) ++topEdgeMoves_;
    } else {
        topEdgeMoves_ = 0;
    }
    pointerAtTopEdge_ = y == 0;
    if (fullscreen_ && !toolbar_.isVisible() && topEdgeMoves_ > kTopEdgeMovesToReveal) {
        nlog(kQDViewToolbarRulesTag, this, kNLogLevelDebug, "show toolbar.");
        toolbar_.show(0.1);
    }
    if (isToolbarPinned()) return;
    if (toolbar_.isVisible() && y > toolbar_.boundsOriginY()) {
        if (!toolbar_.sceneTracksPointer() && !toolbar_.showsMenu() && hideDeadline_ == kNoDeadline) {
            nlog(kQDViewToolbarRulesTag, this, kNLogLevelDebug, "hide toolbar.");
            hideDeadline_ = now + kPointerBelowHideDelay;
        }
    } else {
        hideDeadline_ = kNoDeadline;
    }
}

void QDViewToolbarRules::buttonReleased(int x, int y) {
    (void)x;
    if (!toolbar_.isVisible() || isToolbarPinned() || y <= toolbar_.boundsOriginY()) return;
    if (toolbar_.sceneTracksPointer() || toolbar_.showsMenu()) return;
    nlog(kQDViewToolbarRulesTag, this, kNLogLevelDebug, "mouse released, mouse not tracked, hide toolbar.");
    toolbar_.hide(0.2, 0.5);
}

void QDViewToolbarRules::pointerLeft(int64_t now) {
    if (!toolbar_.showsMenu()) hideDeadline_ = now + kPointerLeftHideDelay;
}

void QDViewToolbarRules::hideToolbarUnlessPointerOver(int pointerX, int pointerY) {
    if (!toolbar_.containsPoint(pointerX, pointerY) && !isToolbarPinned()) toolbar_.hide(0.2, 0.5);
}

void QDViewToolbarRules::windowDeactivated() {
    if (!isToolbarPinned()) toolbar_.hide(0.2, 0.0);
}

void QDViewToolbarRules::handleHoverEntered(int64_t now) {
    if (!handleDragging_) showDeadline_ = now + kHandleHoverDelay;
}

void QDViewToolbarRules::handleHoverExited() {
    if (!handleDragging_) showDeadline_ = kNoDeadline;
}

void QDViewToolbarRules::handleClicked() {
    nlog(kQDViewToolbarRulesTag, this, kNLogLevelDebug, "CALLBACK: view toolbar handler clicked.");
    toolbar_.show(0.0);
    showDeadline_ = kNoDeadline;
}

void QDViewToolbarRules::handleDragBegan() {
    handleDragging_ = true;
    showDeadline_ = kNoDeadline;
}

void QDViewToolbarRules::handleDragEnded() {
    handleDragging_ = false;
}

void QDViewToolbarRules::update(int64_t now) {
    if (showDeadline_ != kNoDeadline && now >= showDeadline_) {
        showDeadline_ = kNoDeadline;
        toolbar_.show(0.1);
    }
    if (hideDeadline_ != kNoDeadline && now >= hideDeadline_) {
        hideDeadline_ = kNoDeadline;
        if (!isToolbarPinned()) toolbar_.hide(0.2, 0.0);
    }
}

int64_t QDViewToolbarRules::nextDeadline() const {
    if (showDeadline_ == kNoDeadline) return hideDeadline_;
    if (hideDeadline_ == kNoDeadline) return showDeadline_;
    return showDeadline_ < hideDeadline_ ? showDeadline_ : hideDeadline_;
}
