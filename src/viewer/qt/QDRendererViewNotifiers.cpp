// The render view's pictures, notifiers and overlays: the check of the overlay pictures, pictures by
// path for the floating toolbar, the clipboard, shortcut, lock, observe and display-sleep notifiers,
// the alert box, the connection-information panel and the recording indicator.
#include <QCoreApplication>
#include <QGuiApplication>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/overlays/QDGLNotifier.h"
#include "viewer/QDViewerImageNames.h"
#include "viewer/qt/QDRendererView.h"

namespace {

const char* const kNotifiersTag = "RendererView";

// Notifier timings, seconds.
constexpr double kClipboardShortHold = 1.0;
constexpr double kClipboardReceivedHold = 1.5;
constexpr double kClipboardErrorHold = 2.0;
constexpr double kClipboardFadeOut = 0.5;
constexpr double kShortcutHold = 1.0;
constexpr double kShortcutFadeOut = 0.3;
constexpr double kPictureHold = 1.0;
constexpr double kObserveHold = 1.5;
constexpr double kPictureFadeOut = 0.5;

QString notifierText(const char* source, const char* comment) {
    return QCoreApplication::translate("QDRendererView", source, comment);
}

NRef<NString> nstring(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

// A text the view did not write (a key's name, a remote's name) goes to a link label as plain text:
// a word joiner after each "<" keeps it from ever reading as a link tag.
QString plainText(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('<'), QStringLiteral("<\u2060"));
    return out;
}

NRef<NDictionary> notifierStyle(NBitmap* background, int32_t position, NColor* textColor, int32_t top,
                                int32_t bottom, int32_t left, int32_t right) {
    NRef<NMutableDictionary> style = NMutableDictionary::dictionary();
    style->setObjectForKeyOrRemove(background, NSTR("background"));
    style->setObjectForKey(NNumber::numberWithInt(position).get(), NSTR("position"));
    style->setObjectForKeyOrRemove(textColor, NSTR("textColor"));
    style->setObjectForKey(NNumber::numberWithInt(top).get(), NSTR("paddingTop"));
    style->setObjectForKey(NNumber::numberWithInt(bottom).get(), NSTR("paddingBottom"));
    style->setObjectForKey(NNumber::numberWithInt(left).get(), NSTR("paddingLeft"));
    style->setObjectForKey(NNumber::numberWithInt(right).get(), NSTR("paddingRight"));
    return NRef<NDictionary>(style.get());
}

}  // namespace

// ---- pictures ----

void QDRendererView::setOverlayHost(MQDViewOverlayHost* host) {
    overlayHost_ = host;
    if (!host || cleanedUp_) return;
    checkImages();
    if (renderer_) applyOverlayImages();
}

void QDRendererView::reportImageError(const std::string& name, const char* format) {
    const std::string message = "image loading error: [" + name + "].";
    nlog(kNotifiersTag, this, kNLogLevelWarn, format, name.c_str());
    if (viewer_)
        viewer_->reportError(
            NError::errorWithDescription(NString::stringWithUTF8String(message.c_str()).get()).get());
}

bool QDRendererView::checkImages() {
    if (!overlayHost_) return true;
    overlayHost_->useHighResolutionImages(devicePixelRatio() > 1.0);
    for (const char* name : kQDViewerOverlayImages) {
        if (!overlayHost_->loadImage(qdViewerOverlayImagePath(name))) {
            reportImageError(name, "image loading error: [%s].");
            return false;
        }
    }
    return true;
}

NRef<NBitmap> QDRendererView::imageNamed(const QString& path) {
    if (!overlayHost_) return nullptr;
    const std::string name = path.toStdString();
    if (!overlayHost_->loadImage(name)) {
        reportImageError(name, "failed to load [%s].");
        return nullptr;
    }
    overlayHost_->useHighResolutionImages(devicePixelRatio() > 1.0);
    return overlayHost_->cachedImage(name);
}

NRef<NBitmap> QDRendererView::overlayImage(const char* name) {
    if (!overlayHost_) return nullptr;
    // Through the store's cache: a picture the check found is not reported again.
    const std::string path = qdViewerOverlayImagePath(name);
    overlayHost_->useHighResolutionImages(devicePixelRatio() > 1.0);
    if (NRef<NBitmap> cached = overlayHost_->cachedImage(path)) return cached;
    return imageNamed(QString::fromStdString(path));
}

void QDRendererView::applyOverlayImages() {
    QDGLRenderer* renderer = renderer_.get();
    if (!renderer || !overlayHost_) return;
    renderer->setConnectionInfoPanelImages(
        overlayImage("panel_bg").get(), overlayImage("panel_copy_normal").get(),
        overlayImage("panel_copy_hovered").get(), overlayImage("panel_copy_pushed").get());
    renderer->setRecordingIndicatorImage(overlayImage("RecIndicator").get());
    renderer->setReconnectSpinnerImage(overlayImage("spinner").get());
    renderer->setScrollIndicatorImage(overlayImage("scroller").get());
}

// ---- styles ----

NRef<NDictionary> QDRendererView::clipboardNotifierStyle() {
    return notifierStyle(overlayImage("tooltip_bg").get(), kQDGLNotifierTopLeft, NColor::whiteColor().get(),
                         10, 10, 20, 20);
}

NRef<NDictionary> QDRendererView::shortcutTooltipStyle() {
    return notifierStyle(overlayImage("shortcut_tooltip_bg").get(), kQDGLNotifierTopCentre,
                         NColor::colorWithRGBA(34, 34, 34, 255).get(), 10, 10, 20, 20);
}

NRef<NDictionary> QDRendererView::pictureNotifierStyle() {
    return notifierStyle(overlayImage("tooltip_bg").get(), kQDGLNotifierCentre, nullptr, 20, 20, 20, 20);
}

// ---- notifiers ----

void QDRendererView::showClipboardNotifier(const char* logLine, const char* text, double shown, bool flash) {
    if (cleanedUp_ || !renderer_ || !clipboardNotifiersEnabled_) return;
    nlog(kNotifiersTag, this, kNLogLevelDebug, "%s", logLine);
    NRef<NString> translated = nstring(notifierText(text, "[Qt] Renderer View - Notifier"));
    NRef<NDictionary> style = clipboardNotifierStyle();
    if (flash)
        renderer_->flashNotification(translated.get(), style.get(), 0);
    else
        renderer_->showNotification(translated.get(), style.get(), 0, shown, kClipboardFadeOut);
}

void QDRendererView::showClipboardSendingNotifier() {
    showClipboardNotifier("show ClipboardSending notifier.", "Sending Clipboard...", kClipboardShortHold,
                          false);
}

void QDRendererView::showClipboardSendErrorNotifier() {
    showClipboardNotifier("show ClipboardSendError notifier.", "Error while sending clipboard",
                          kClipboardErrorHold, false);
}

void QDRendererView::showClipboardSentNotifier() {
    showClipboardNotifier("show ClipboardSent notifier.", "Clipboard sent", kClipboardShortHold, false);
}

void QDRendererView::showClipboardReceivingNotifier() {
    showClipboardNotifier("show ClipboardReceiving notifier.", "Receiving Clipboard...", 0, true);
}

void QDRendererView::showClipboardReceivingErrorNotifier() {
    showClipboardNotifier("show ClipboardReceivingError notifier.", "Error while receiving clipboard",
                          kClipboardErrorHold, false);
}

void QDRendererView::showClipboardReceivedNotifier() {
    showClipboardNotifier("show ClipboardReceived notifier.", "Clipboard received", kClipboardReceivedHold,
                          false);
}

void QDRendererView::showShortcutTooltip(const QString& text) {
    if (cleanedUp_ || !renderer_) return;
    renderer_->showTooltipForDuration(nstring(plainText(text)).get(), shortcutTooltipStyle().get(), 0,
                                      kShortcutHold, kShortcutFadeOut);
}

void QDRendererView::hideShortcutTooltip() {
    if (cleanedUp_ || !renderer_) return;
    renderer_->hideTooltip(0);
}

void QDRendererView::showLockNotifier(bool locked) {
    if (cleanedUp_ || !renderer_) return;
    nlog(kNotifiersTag, this, kNLogLevelDebug, "show LockStateChanged to %d notifier.", locked ? 1 : 0);
    renderer_->showNotificationWithImage(overlayImage(locked ? "notifier_lock" : "notifier_unlock").get(),
                                         NString::string().get(), pictureNotifierStyle().get(), 0,
                                         kPictureHold, kPictureFadeOut);
}

void QDRendererView::showObserveNotifier(bool inject) {
    if (cleanedUp_ || !renderer_) return;
    nlog(kNotifiersTag, this, kNLogLevelDebug, "show Observing notifier, inject: %d.", inject ? 1 : 0);
    renderer_->showNotificationWithImage(overlayImage("notifier_observe").get(), NString::string().get(),
                                         pictureNotifierStyle().get(), 0, kObserveHold, kPictureFadeOut);
    if (inject) return;
    // The permission text goes to the tooltip notifier, so that it does not take the picture's place.
    QString text = notifierText(
        "You cannot control this workload, because you must grant Accessibility system permission to the "
        "Telvora "
        "Agent. <a href='%N'>Learn more</a>",
        "[Common] Renderer View - Notifier");
    NRef<NString> address = overlayHost_ ? overlayHost_->inputPermissionHelpAddress() : nullptr;
    text.replace(
        QStringLiteral("%N"),
        address
            ? plainText(NStringQt::toQString(address.get())).replace(QLatin1Char('\''), QStringLiteral("%27"))
            : QString());
    renderer_->showTooltipForDuration(nstring(text).get(), clipboardNotifierStyle().get(), 0, kObserveHold,
                                      kPictureFadeOut);
}

void QDRendererView::showDisplaySleepNotifier() {
    if (cleanedUp_ || !renderer_) return;
    renderer_->setReconnectImage(overlayImage("notifier_display_sleep").get());
    renderer_->setReconnectText(NString::string().get(), false);
}

void QDRendererView::hideDisplaySleepNotifier() {
    if (cleanedUp_ || !renderer_) return;
    renderer_->setReconnectText(nullptr, false);
}

void QDRendererView::showConnectionInfoPanel(NBitmap* image, NString* title, NString* text, NString* rows) {
    if (cleanedUp_ || !renderer_) return;
    renderer_->showConnectionInfoPanel(image, title, text, rows);
}

void QDRendererView::hideConnectionInfoPanel() {
    if (cleanedUp_ || !renderer_) return;
    renderer_->hideConnectionInfoPanel();
}

void QDRendererView::setRecordingIndicatorVisible(bool on) {
    if (cleanedUp_ || !renderer_) return;
    if (QDGLBlinkNotifier* indicator = renderer_->blinkNotifier()) indicator->setVisible(on);
}

// ---- the overlays' callbacks ----

void QDRendererView::onConnectionInfoCopied(QDRendererView* self) {
    if (self->cleanedUp_) return;
    nlog(kNotifiersTag, self, kNLogLevelDebug, "CALLBACK: connection info copy button clicked.");
    if (self->overlayHost_) self->overlayHost_->copyConnectionInfo();
}

void QDRendererView::onTooltipLinkHovered(QDRendererView* self, NRef<NString>, uint32_t phase) {
    if (self->cleanedUp_) return;
    nlog(kNotifiersTag, self, kNLogLevelDebug, "CALLBACK: tooltip link hover: %d.", int(phase));
}

void QDRendererView::onTooltipLinkClicked(QDRendererView* self, NRef<NString> link) {
    if (self->cleanedUp_) return;
    nlog(kNotifiersTag, self, kNLogLevelDebug, "CALLBACK: tooltip link clicked.");
    if (self->overlayHost_ && link) self->overlayHost_->openLink(link.get());
}

void QDRendererView::detachOverlayCallbacks() {
    if (!renderer_) return;
    renderer_->connectionInfoCopiedListeners.removeSelectorsForTarget(this);
    renderer_->tooltipLinkHoveredListeners.removeSelectorsForTarget(this);
    renderer_->tooltipLinkClickedListeners.removeSelectorsForTarget(this);
}
