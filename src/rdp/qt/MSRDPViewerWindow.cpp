// The viewer's window on the local screen: full screen, the window's size for the desktop and its
// zoom, the size and scale of the running session, SmartSizing, the window menu and the thumbnails.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/QDMainWindowController.h"
#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NThumbnailer.h"
#include "media/imaging/coders/NImageCoder.h"
#include "platform/rdpcontrol/qt/NWindowMenu.h"
#include "rdp/qt/MSRDPViewer.h"
#include "rdp/qt/MSRDPViewerPrivate.h"

namespace {

// Timers (milliseconds) and the display update's attempts.
constexpr int kMSRDPScreenshotInterval = 5000;
constexpr int kMSRDPLeftFullScreenDelay = 200;
constexpr int kMSRDPDisplayUpdateDelay = 800;
constexpr int32_t kMSRDPDisplayUpdateAttempts = 10;
// Back from full screen: how often and how many times to look whether the window is framed again.
constexpr int kMSRDPFramedCheckInterval = 50;
constexpr int kMSRDPFramedChecks = 60;
// The thumbnail: its box, how the picture is fitted into it (aspect kept) and the background.
constexpr int64_t kMSRDPThumbnailBox = 290;
constexpr uint32_t kMSRDPThumbnailBackground = 0xFF000000;
// The least size the full-screen window fit gives each monitor's part (multiple monitors).
constexpr int kMSRDPMultimonMargin = 100;
constexpr char kMSRDPMenuComment[] = "[qt] MSRDP window - system menu item";

std::vector<MSRDPViewer::Screen>& fakeScreens() {
    static std::vector<MSRDPViewer::Screen> screens;
    return screens;
}

MSRDPViewer::ShowComputerList& showComputerListHook() {
    static MSRDPViewer::ShowComputerList hook;
    return hook;
}

// Rounded to the closest integer, halves up.
int roundHalfUp(double value) {
    return int(std::floor(value + 0.5));
}

QString menuText(const char* text, const char* comment = kMSRDPMenuComment) {
    return QCoreApplication::translate("MSRDPViewer", text, comment);
}

struct ScaleEntry {
    uint32_t id;
    int32_t percent;
    NString* profile;
};

const ScaleEntry* scaleEntries(size_t* count) {
    static const ScaleEntry entries[] = {
        {kMSRDPMenuScaleAuto, 0, kRDPScaleAuto}, {kMSRDPMenuScale100, 100, kRDPScale100},
        {kMSRDPMenuScale125, 125, kRDPScale125}, {kMSRDPMenuScale150, 150, kRDPScale150},
        {kMSRDPMenuScale175, 175, kRDPScale175}, {kMSRDPMenuScale200, 200, kRDPScale200},
    };
    *count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}

const ScaleEntry* scaleEntryWhere(uint32_t id, int32_t percent, bool byId) {
    size_t count = 0;
    const ScaleEntry* entries = scaleEntries(&count);
    for (size_t i = 0; i < count; ++i)
        if (byId ? entries[i].id == id : entries[i].percent == percent) return &entries[i];
    return nullptr;
}

uint32_t zoomMenuId(int32_t percent) {
    switch (percent) {
        case 125:
            return kMSRDPMenuZoom125;
        case 150:
            return kMSRDPMenuZoom150;
        case 175:
            return kMSRDPMenuZoom175;
        case 200:
            return kMSRDPMenuZoom200;
        default:
            return kMSRDPMenuZoom100;
    }
}

}  // namespace

void MSRDPViewer::setScreensForTesting(std::vector<Screen> screens) {
    fakeScreens() = std::move(screens);
}

void MSRDPViewer::setShowComputerListForTesting(ShowComputerList show) {
    showComputerListHook() = std::move(show);
}

// ---- screens ----

std::vector<MSRDPViewer::Screen> MSRDPViewer::screens() {
    if (!fakeScreens().empty()) return fakeScreens();
    std::vector<Screen> out;
    for (QScreen* s : QGuiApplication::screens())
        out.push_back(Screen{s->geometry(), s->availableGeometry(), s->devicePixelRatio()});
    return out;
}

// The monitor under the point (clamped into the bounding rectangle of all monitors).
QRect MSRDPViewer::monitorAt(const QPoint& point, QRect* workArea) {
    const std::vector<Screen> all = screens();
    QRect bounds;
    for (const Screen& s : all) bounds |= s.geometry;
    if (all.empty() || bounds.isEmpty()) {
        if (workArea) *workArea = QRect();
        return QRect();
    }
    const QPoint p(std::clamp(point.x(), bounds.left(), bounds.right()),
                   std::clamp(point.y(), bounds.top(), bounds.bottom()));
    for (const Screen& s : all) {
        if (s.geometry.contains(p)) {
            if (workArea) *workArea = s.workArea;
            return s.geometry;
        }
    }
    if (workArea) *workArea = all.front().workArea;
    return all.front().geometry;
}

QRect MSRDPViewer::monitorOf(const QRect& rect) {
    const std::vector<Screen> all = screens();
    const Screen* best = nullptr;
    int64_t bestArea = 0;
    for (const Screen& s : all) {
        const QRect common = s.geometry & rect;
        const int64_t area = int64_t(common.width()) * common.height();
        if (!common.isEmpty() && area > bestArea) {
            best = &s;
            bestArea = area;
        }
    }
    if (best) return best->geometry;
    return monitorAt(rect.center(), nullptr);
}

QPoint MSRDPViewer::referencePoint() {
    if (!axWidget_) return QPoint();
    const QRect g = axWidget_->geometry();
    return QPoint(g.x() + g.width() / 2, g.y());
}

// The screen's device pixel ratio: the fake screen's under the window, else the widget's.
qreal MSRDPViewer::devicePixelRatio() {
    if (!fakeScreens().empty()) {
        const QRect monitor = monitorAt(referencePoint(), nullptr);
        for (const Screen& s : fakeScreens())
            if (s.geometry == monitor) return s.devicePixelRatio;
        return fakeScreens().front().devicePixelRatio;
    }
    return axWidget_ ? axWidget_->devicePixelRatioF() : 1.0;
}

// ---- full screen ----

void MSRDPViewer::processWindowMaximization() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "processing window maximization, is zoomed %d.",
         zoomed_ ? 1 : 0);
    if (!containerHandlesFullScreen_ && zoomed_) {
        fitWindow(true, false);
        return;
    }
    if (!client_ || !axWidget_) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "processWindowMaximization: can not obtain IMsRdpClient iface.");
        return;
    }
    if (containerHandlesFullScreen_) {
        (void)initDesktopSize(settings_.get(), false);
        if (useMultimon_) axWidget_->move(0, 0);
        axWidget_->setWindowState(Qt::WindowFullScreen);
        const qreal ratio = devicePixelRatio();
        auto logical = [ratio](const QSize& size) {
            return QSize(roundHalfUp(size.width() / ratio), roundHalfUp(size.height() / ratio));
        };
        if (desktopSize_ == monitorRect_.size()) {
            axWidget_->resize(logical(desktopSize_));
            axWidget_->placeMainWindow(QRect(), QSize());
        } else {
            // A smaller desktop sits in the middle of the full-screen window.
            const QSize monitor = monitorRect_.size();
            axWidget_->resize(logical(monitor));
            const QRect place(QPoint((monitor.width() - desktopSize_.width()) / 2,
                                     (monitor.height() - desktopSize_.height()) / 2),
                              desktopSize_);
            axWidget_->placeMainWindow(place, monitor);
        }
    } else {
        axWidget_->hide();
    }
    smartSizingBeforeFullScreen_ = smartSizing_;
    setSmartSizing(false, false);
    stopSessionDisplayUpdate();
    reportCall(client_->put_FullScreen(kNVariantTrue), "client->put_FullScreen(VARIANT_TRUE)");
    if (containerHandlesFullScreen_) onEnterFullScreenMode();
}

void MSRDPViewer::processWindowNormalization() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "processing window normalization, is zoomed %d.",
         zoomed_ ? 1 : 0);
    if (!containerHandlesFullScreen_ && zoomed_ && axWidget_) axWidget_->showNormal();
}

void MSRDPViewer::onEnterFullScreenMode() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "fullscreen on");
    isFullScreen_ = true;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    stopSessionDisplayUpdate();
    if (autofit_ && !useMultimon_) scheduleSessionDisplayUpdate();
}

void MSRDPViewer::onLeaveFullScreenMode() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "fullscreen off.");
    QGuiApplication::setQuitOnLastWindowClosed(true);
    isFullScreen_ = false;
    delete leftFullScreenTimer_;
    leftFullScreenTimer_ = nullptr;
    setSmartSizing(smartSizingBeforeFullScreen_, false);
    if (axWidget_) axWidget_->placeMainWindow(QRect(), QSize());
    if (!containerHandlesFullScreen_) {
        leftFullScreenTimer_ = new QTimer(this);
        leftFullScreenTimer_->setSingleShot(true);
        connect(leftFullScreenTimer_, SIGNAL(timeout()), this, SLOT(leftFullScreenTimerSlot()));
        leftFullScreenTimer_->start(kMSRDPLeftFullScreenDelay);
    }
    if (autofit_) scheduleSessionDisplayUpdate();
}

void MSRDPViewer::leftFullScreenTimerSlot() {
    if (leftFullScreenTimer_) {
        leftFullScreenTimer_->deleteLater();
        leftFullScreenTimer_ = nullptr;
    }
    processWindowNormalization();
    if (axWidget_) axWidget_->show();
}

void MSRDPViewer::onRequestLeaveFullScreen() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "fullscreen leaving requested.");
    if (!containerHandlesFullScreen_ || !axWidget_) return;
    axWidget_->setWindowState(Qt::WindowActive);
    if (client_) reportCall(client_->put_FullScreen(kNVariantFalse), "client->put_FullScreen(VARIANT_FALSE)");
    fitWindow(true, false);
    // And again once the window manager has put its frame back: looked at on the window's events
    // and, as the platform window may learn of the frame without one, every 50 ms for 3 s.
    fitWhenFramed_ = true;
    framedChecks_ = 0;
    if (!framedCheckTimer_) {
        framedCheckTimer_ = new QTimer(this);
        framedCheckTimer_->setInterval(kMSRDPFramedCheckInterval);
        connect(framedCheckTimer_, &QTimer::timeout, this, [this] { fitOnceFramed(); });
    }
    framedCheckTimer_->start();
    onLeaveFullScreenMode();
}

// ---- size and zoom ----

void MSRDPViewer::fitWindow(bool centre, bool fromWindowPosition) {
    if (!axWidget_) return;
    QRect work;
    (void)monitorAt(useMultimon_ ? QPoint(0, 0) : referencePoint(), &work);
    if (work.isEmpty()) return;
    const int c = std::max(1, int(devicePixelRatio()));
    QSize available = work.size();
    QSize size;
    // The frame the window manager puts around the window (none before it has framed it).
    const QMargins margins = windowFrameMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (useMultimon_) {
        size = QSize(
            roundHalfUp(double(std::max(work.width() - kMSRDPMultimonMargin, kMSRDPMinimumWidth)) / c),
            roundHalfUp(double(std::max(work.height() - kMSRDPMultimonMargin, kMSRDPMinimumHeight)) / c));
    } else {
        if (fromWindowPosition) {
            const QPoint topLeft = axWidget_->geometry().topLeft() - QPoint(margins.left(), margins.top());
            available = QSize(work.x() + work.width() - topLeft.x(), work.y() + work.height() - topLeft.y());
        }
        const QSize content = windowContentSize_.isEmpty() ? desktopSize_ : windowContentSize_;
        const int cw = content.width(), ch = content.height();
        // The content fits as it is only with the frame around it.
        if (cw + frame.width() < available.width() && ch + frame.height() < available.height()) {
            size = QSize(roundHalfUp(double(cw) / c), roundHalfUp(double(ch) / c));
        } else {
            const double r = std::min(double(available.width()) / (cw + frame.width()),
                                      double(available.height()) / (ch + frame.height()));
            size = r > 0 ? QSize(roundHalfUp(std::trunc(cw * r) / c), roundHalfUp(std::trunc(ch * r) / c))
                         : QSize(0, 0);
            size = size.expandedTo(QSize(kMSRDPMinimumWidth, kMSRDPMinimumHeight));
        }
    }
    if (!size.isEmpty()) axWidget_->resize(size);
    if (centre) {
        // Placed by the window's own rectangle inside the frame: QWidget::move places the frame by
        // what Qt last knew of it, which after full screen is no frame at all.
        const QSize outer = axWidget_->size() + frame;
        const QPoint corner(work.x() + (available.width() - c * outer.width()) / 2,
                            work.y() + (available.height() - c * outer.height()) / 2);
        axWidget_->setGeometry(QRect(corner + QPoint(margins.left(), margins.top()), axWidget_->size()));
    }
}

void MSRDPViewer::fitOnceFramed() {
    if (!fitWhenFramed_ || !axWidget_) return;
    if (!isFullScreen_ && !axWidget_->isFullScreen() && axWidget_->isVisible() &&
        !windowFrameMargins().isNull()) {
        fitWhenFramed_ = false;
        if (framedCheckTimer_) framedCheckTimer_->stop();
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "window framed again, fitting it.");
        fitWindow(true, false);
        return;
    }
    // A window manager frames the window within moments, or never (none runs): the look ends then.
    if (++framedChecks_ >= kMSRDPFramedChecks) {
        fitWhenFramed_ = false;
        if (framedCheckTimer_) framedCheckTimer_->stop();
    }
}

void MSRDPViewer::applyZoomToWindow(bool noRefit) {
    QSize content = desktopSize_;
    QSize minimum(kMSRDPMinimumWidth, kMSRDPMinimumHeight);
    if (zoomLevel_ != 100) {
        const double f = zoomLevel_ / 100.0;
        content = QSize(roundHalfUp(desktopSize_.width() * f), roundHalfUp(desktopSize_.height() * f));
        minimum = QSize(roundHalfUp(kMSRDPMinimumWidth * f), roundHalfUp(kMSRDPMinimumHeight * f));
    }
    windowContentSize_ = content;
    if (!axWidget_) return;
    axWidget_->setMinimumSize(content.boundedTo(minimum));
    axWidget_->setContentSize(content);
    if (!noRefit) fitWindow(false, true);
}

void MSRDPViewer::setZoomLevel(int32_t percent) {
    if (!setExtendedProperty(u"ZoomLevel", NRdpVariant::ofUInt32(uint32_t(percent)))) return;
    zoomLevel_ = percent;
    zoomed_ = percent != 100;
    updateSystemMenu();
    applyZoomToWindow(false);
}

// ---- the running session's size and scale ----

MSRDPViewer::ScaleFactors MSRDPViewer::scaleFactors(int32_t percent) {
    const uint32_t v = percent > 0 ? uint32_t(percent) : uint32_t(devicePixelRatio() * 100);
    return ScaleFactors{v, v <= 100 ? 100u : v < 200 ? 140u : 180u};
}

bool MSRDPViewer::displayUpdatePending() const {
    return sessionDisplayUpdateTimer_ && sessionDisplayUpdateTimer_->isActive();
}

// The window manager's frame as the platform window knows it now (QWidget::frameGeometry keeps
// what it read before, so after full screen it would still give no frame).
QMargins MSRDPViewer::windowFrameMargins() const {
    QWindow* handle = axWidget_ ? axWidget_->windowHandle() : nullptr;
    return handle ? handle->frameMargins() : QMargins();
}

bool MSRDPViewer::screenshotsRunning() const {
    return screenshotTimer_ && screenshotTimer_->isActive();
}

void MSRDPViewer::stopSessionDisplayUpdate() {
    if (sessionDisplayUpdateTimer_) sessionDisplayUpdateTimer_->stop();
    displayUpdateAttempts_ = 0;
}

void MSRDPViewer::scheduleSessionDisplayUpdate() {
    if (!loggedIn_) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "skipping session desktop updating (did log in %d).", 0);
        return;
    }
    stopSessionDisplayUpdate();
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "starting timer to update session desktop.");
    if (!sessionDisplayUpdateTimer_) {
        sessionDisplayUpdateTimer_ = new QTimer(this);
        sessionDisplayUpdateTimer_->setSingleShot(true);
        sessionDisplayUpdateTimer_->setInterval(kMSRDPDisplayUpdateDelay);
        connect(sessionDisplayUpdateTimer_, SIGNAL(timeout()), this, SLOT(sessionDisplayUpdateTimerSlot()));
    }
    sessionDisplayUpdateTimer_->start();
}

void MSRDPViewer::sessionDisplayUpdateTimerSlot() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "trying to apply scale, attempt %d.",
         displayUpdateAttempts_);
    if (updateSessionDesktop() == 0) {
        stopSessionDisplayUpdate();
        return;
    }
    ++displayUpdateAttempts_;
    if (displayUpdateAttempts_ < kMSRDPDisplayUpdateAttempts) {
        if (sessionDisplayUpdateTimer_) sessionDisplayUpdateTimer_->start();
        return;
    }
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "failed to apply scale to remote desktop.");
    stopSessionDisplayUpdate();
}

int32_t MSRDPViewer::updateSessionDesktop() {
    (void)initDesktopSize(settings_.get(), false);
    NComPtr<IMsRdpClient9> client9 = query<IMsRdpClient9>();
    if (!client9) return -1;
    QSize size = desktopSize_;
    if (autofit_ && isFullScreen_) {
        QWidget* main = controlMainWindow_ ? controlMainWindow_.data() : axWidget_.data();
        if (main) size = monitorOf(QRect(main->mapToGlobal(QPoint(0, 0)), main->size())).size();
    } else if (autofit_ && axWidget_) {
        const qreal ratio = devicePixelRatio();
        size = QSize(int(axWidget_->width() * ratio), int(axWidget_->height() * ratio));
    }
    const ScaleFactors scale = scaleFactors(scalePercent_);
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
         "applying desktop size and scale: %dx%d (is fullscreen %d), scale %d, device scale %d.",
         size.width(), size.height(), isFullScreen_ ? 1 : 0, int(scale.desktop), int(scale.device));
    const long result = client9->UpdateSessionDisplaySettings(uint32_t(size.width()), uint32_t(size.height()),
                                                              0, 0, 0, scale.desktop, scale.device);
    if (result < 0) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "raw_UpdateSessionDisplaySettings failed with error 0x%x.", unsigned(result));
        return -1;
    }
    updateSystemMenu();
    return 0;
}

void MSRDPViewer::windowDidResize(const QSize& size) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "resize to %dx%d.", size.width(), size.height());
    if (autofit_) scheduleSessionDisplayUpdate();
}

// ---- the window menu ----

NWindowMenu* MSRDPViewer::systemMenu() {
    return axWidget_ ? axWidget_->systemMenu() : nullptr;
}

void MSRDPViewer::handleSystemCommand(uint32_t id) {
    if (id < kMSRDPMenuZoom100) {
        const ScaleEntry* entry = scaleEntryWhere(id, 0, true);
        if (!entry) return;
        scalePercent_ = entry->percent;
        updateSystemMenu();
        scheduleSessionDisplayUpdate();
        NRef<RFBServerSettings> copy = connection_->serverSettings();
        if (RDPSettings* rdp = ncast<RDPSettings>(copy.get())) {
            (void)rdp->setObjectForKey(entry->profile, NSTR("rdp.desktopScaleProfile"));
            if (connection_->applyLiveSettings(rdp).failed()) {
                nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "the scale could not be kept.");
            } else {
                // The display update reads the scale from the viewer's settings: they follow.
                settings_ = NRef<RDPSettings>(rdp);
            }
        }
        return;
    }
    if (id <= kMSRDPMenuZoom200) {
        const int32_t percent = id == kMSRDPMenuZoom100   ? 100
                                : id == kMSRDPMenuZoom125 ? 125
                                : id == kMSRDPMenuZoom150 ? 150
                                : id == kMSRDPMenuZoom175 ? 175
                                                          : 200;
        setZoomLevel(percent);
        return;
    }
    if (id == kMSRDPMenuSmartSizing) {
        setSmartSizing(!smartSizing_, false);
        updateSystemMenu();
        return;
    }
    if (id == kMSRDPMenuShowComputerList) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "show server list.");
        if (showComputerListHook()) {
            showComputerListHook()();
        } else if (NRef<QDMainWindowController> main = QDMainWindowController::shared()) {
            main->activate();
        }
    }
}

void MSRDPViewer::buildSystemMenu() {
    if (systemMenuBuilt_) return;
    NWindowMenu* menu = systemMenu();
    if (!menu) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "no system menu.");
        return;
    }
    systemMenuBuilt_ = true;
    int n = menu->itemCount();
    auto insert = [&](int position, uint32_t id, const QString& text, NWindowMenu* sub, uint32_t state,
                      const char* failure) {
        if (menu->insertItem(position, id, text, sub, state)) {
            ++n;
            return true;
        }
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, failure, static_cast<unsigned long>(menu->lastError()));
        return false;
    };
    if (query<IMsRdpClient9>()) {
        auto* scale = new NWindowMenu(menu);
        scaleMenu_ = scale;
        size_t count = 0;
        const ScaleEntry* entries = scaleEntries(&count);
        for (size_t i = 0; i < count; ++i) {
            const QString text =
                entries[i].percent == 0 ? menuText("Auto") : QStringLiteral("%1%").arg(entries[i].percent);
            (void)scale->insertItem(scale->itemCount(), entries[i].id, text);
        }
        (void)insert(n - 1, kMSRDPMenuScale, menuText("Scale (%1%)").arg(100), scale, 0,
                     "failed to insert scale menu with error [%lu].");
    }
    if (zoomAvailable_) {
        auto* zoom = new NWindowMenu(menu);
        zoomMenu_ = zoom;
        for (int32_t percent : {100, 125, 150, 175, 200})
            (void)zoom->insertItem(zoom->itemCount(), zoomMenuId(percent),
                                   QStringLiteral("%1%").arg(percent));
        (void)insert(n - 1, kMSRDPMenuZoom, menuText("Zoom (%1%)").arg(100), zoom, kNWindowMenuGrayed,
                     "failed to insert zoom menu with error [%lu].");
        (void)insert(n - 1, kMSRDPMenuSmartSizing, menuText("Smart sizing"), nullptr, kNWindowMenuChecked,
                     "failed to insert smart sizing menu with error [%lu].");
    }
    if (menu->insertSeparator(n - 1)) {
        ++n;
    } else {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "failed to separator with error [%lu].",
             static_cast<unsigned long>(menu->lastError()));
    }
    if (insert(n - 1, kMSRDPMenuShowComputerList,
               menuText("Show computer list", "[Qt] MSRDP window - system menu item"), nullptr, 0,
               "failed to insert show server list menu item with error [%lu].")) {
        if (menu->insertSeparator(n - 1)) ++n;
    }
    updateSystemMenu();
}

void MSRDPViewer::updateSystemMenu() {
    const bool zoomUsable = !autofit_ && !smartSizing_;
    NWindowMenu* menu = systemMenuBuilt_ ? systemMenu() : nullptr;
    if (!menu) return;
    if (zoomAvailable_) {
        if (!menu->setItemState(kMSRDPMenuSmartSizing, (smartSizing_ ? kNWindowMenuChecked : 0) |
                                                           (zoomed_ ? kNWindowMenuGrayed : 0)))
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "failed to update smart sizing menu item info with error [%lu].",
                 static_cast<unsigned long>(menu->lastError()));
        if (!menu->setItemState(kMSRDPMenuZoom, zoomUsable ? 0 : kNWindowMenuGrayed) ||
            !menu->setItemText(kMSRDPMenuZoom, menuText("Zoom (%1%)").arg(zoomLevel_)))
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "failed to update zoom menu item info with error [%lu].",
                 static_cast<unsigned long>(menu->lastError()));
        if (zoomMenu_ &&
            !zoomMenu_->checkRadioItem(kMSRDPMenuZoom100, kMSRDPMenuZoom200, zoomMenuId(zoomLevel_)))
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "failed to check zoom menu item for scale %d with error [%lu].", scalePercent_,
                 static_cast<unsigned long>(zoomMenu_->lastError()));
    }
    if (!menu->setItemText(kMSRDPMenuScale, scalePercent_ < 1 ? menuText("Scale (Auto)")
                                                              : menuText("Scale (%1%)").arg(scalePercent_)))
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "failed to update scale menu item info with error [%lu].",
             static_cast<unsigned long>(menu->lastError()));
    const ScaleEntry* entry = scaleEntryWhere(0, scalePercent_, false);
    if (entry && scaleMenu_ &&
        !scaleMenu_->checkRadioItem(kMSRDPMenuScaleAuto, kMSRDPMenuScale200, entry->id))
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "failed to check scale menu item for scale %d with error [%lu].", scalePercent_,
             static_cast<unsigned long>(scaleMenu_->lastError()));
}

// ---- thumbnails ----

void MSRDPViewer::startScreenshotTimer() {
    if (!screenshotTimer_) {
        screenshotTimer_ = new QTimer(this);
        screenshotTimer_->setInterval(kMSRDPScreenshotInterval);
        connect(screenshotTimer_, SIGNAL(timeout()), this, SLOT(timerTimeoutSlot()));
    }
    screenshotTimer_->start();
}

void MSRDPViewer::timerTimeoutSlot() {
    if (screenshotTimer_ && screenshotTimer_->isActive()) takeThumbnail();
}

void MSRDPViewer::takeThumbnail() {
    if (!axWidget_ || remoteAppMode_ || state_ != kMSRDPViewerConnected || minimized_) return;
    QWidget* window = isFullScreen_ ? controlOutputWindow_.data() : controlMainWindow_.data();
    if (!window || window->size().isEmpty()) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "GetWindowRect failed.");
        return;
    }
    // The window's contents as the display shows them (its native children included), read from
    // its top-level window.
    QWidget* top = window->window();
    QScreen* screen = top && top->windowHandle() ? top->windowHandle()->screen() : nullptr;
    QImage capture;
    if (screen && top->isVisible()) {
        const QPoint offset = window->mapTo(top, QPoint(0, 0));
        capture = screen->grabWindow(top->winId(), offset.x(), offset.y(), window->width(), window->height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
    }
    if (capture.isNull()) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "receiving desktop HBITMAP failed.");
        return;
    }
    thumbnail_ = std::move(capture);
}

NRef<NData> MSRDPViewer::thumbnailData() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "thumbnail data.");
    if (thumbnail_.isNull()) return nullptr;
    const QImage capture = std::move(thumbnail_);
    thumbnail_ = QImage();
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "BITMAP received.");
    return compressBitmap(capture);
}

NRef<NData> MSRDPViewer::compressBitmap(const QImage& capture) {
    nlog(kMSRDPViewerTag, nullptr, kNLogLevelDebug, "compressing win BITMAP begin.");
    nlog(kMSRDPViewerTag, nullptr, kNLogLevelDebug,
         "w %d, h %d, bytes per line %d, planes %d, bits per pixel %d.", capture.width(), capture.height(),
         int(capture.bytesPerLine()), 1, capture.depth());
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    bitmap->setSize(NIntSize{capture.width(), capture.height()});
    if (!bitmap->pixelData()) return nullptr;
    for (int y = 0; y < capture.height(); ++y) {
        const QRgb* source = reinterpret_cast<const QRgb*>(capture.constScanLine(y));
        uint8_t* row = bitmap->rowAddress(y);
        for (int x = 0; x < capture.width(); ++x) {
            row[x * 4] = uint8_t(qRed(source[x]));
            row[x * 4 + 1] = uint8_t(qGreen(source[x]));
            row[x * 4 + 2] = uint8_t(qBlue(source[x]));
            row[x * 4 + 3] = uint8_t(qAlpha(source[x]));
        }
    }
    NRef<NImageEncoder> encoder = NImageEncoder::encoderForFormat(NImageFormatPNG);
    if (!encoder) return nullptr;
    NRef<NThumbnailer> thumbnailer =
        NThumbnailer::thumbnailerWithSize(NIntSize{kMSRDPThumbnailBox, kMSRDPThumbnailBox}, encoder.get());
    NRef<NData> data = thumbnailer->thumbnailDataFromBitmap(bitmap.get(), NThumbnailerModeAspectFit,
                                                            kMSRDPThumbnailBackground);
    nlog(kMSRDPViewerTag, nullptr, kNLogLevelDebug, "compressing win BITMAP finished.");
    return data;
}
