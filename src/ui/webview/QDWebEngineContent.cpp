#include "ui/webview/QDWebEngineContent.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "ui/webview/QDSchemeHandler.h"
#include "ui/webview/QDWebEnginePage.h"
#include "ui/webview/QDWebEngineView.h"

QDWebEngineContent::QDWebEngineContent(QWidget* parent, QDWebContentOwner* owner) : owner_(owner) {
    // No storage name: the profile keeps nothing on disk.
    auto* profile = new QWebEngineProfile;
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_ = profile;

    view_ = new QDWebEngineView(parent);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    page_ = new QDWebEnginePage(profile, view_);
    profile->setParent(page_);
    view_->setPage(page_);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page_->setLogSink([this](const char* tag, const QString& message) {
        if (owner_) owner_->webContentLog(tag, message);
    });

    // This object is the context of every connection: none outlives it.
    connect(view_, &QWebEngineView::loadStarted, this, [this] { owner_->webContentLoadStarted(); });
    connect(view_, &QWebEngineView::loadFinished, this,
            [this](bool ok) { owner_->webContentLoadFinished(ok); });
    connect(view_, &QWebEngineView::urlChanged, this,
            [this](const QUrl& url) { owner_->webContentURLChanged(url); });
    connect(view_, &QWebEngineView::iconChanged, this,
            [this](const QIcon& icon) { owner_->webContentIconChanged(icon); });
    connect(view_, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                owner_->webContentRenderProcessTerminated(static_cast<int>(status), exitCode);
            });
    connect(view_, &QDWebEngineView::escapeRequested, this, [this] { owner_->webContentEscapeRequested(); });
}

QDWebEngineContent::~QDWebEngineContent() {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
        if (it.value()) it.value()->disconnect(this);
    // The page and with it the profile and the handlers go with the view, which reports nothing more.
    if (view_) view_->disconnect(this);
    delete view_.data();
}

QDWebEngineView* QDWebEngineContent::webView() const {
    return view_.data();
}

QDWebEnginePage* QDWebEngineContent::page() const {
    return page_.data();
}

QWebEngineProfile* QDWebEngineContent::profile() const {
    return profile_.data();
}

QWidget* QDWebEngineContent::view() {
    return view_.data();
}

void QDWebEngineContent::load(const QUrl& url) {
    if (view_) view_->load(url);
}

void QDWebEngineContent::stop() {
    if (view_) view_->stop();
}

QUrl QDWebEngineContent::url() {
    return view_ ? view_->url() : QUrl();
}

bool QDWebEngineContent::handleScheme(const QByteArray& scheme) {
    if (!profile_ || !page_ || scheme.isEmpty() || profile_->urlSchemeHandler(scheme)) return false;
    auto* handler = new QDSchemeHandler(page_);
    handler->setLogSink([this](const char* tag, const QString& message) {
        if (owner_) owner_->webContentLog(tag, message);
    });
    connect(handler, &QDSchemeHandler::schemeSignal, this,
            [this](const QString& name, const QString& url, const QString& initiator) {
                owner_->webContentSchemeActivated(name, url, initiator);
            });
    profile_->installUrlSchemeHandler(scheme, handler);
    handlers_.insert(scheme, handler);
    return true;
}

bool QDWebEngineContent::handlesScheme(const QByteArray& scheme) {
    return profile_ && !scheme.isEmpty() && profile_->urlSchemeHandler(scheme) != nullptr;
}

void QDWebEngineContent::stopHandlingScheme(const QByteArray& scheme) {
    QPointer<QDSchemeHandler> handler = handlers_.take(scheme);
    if (!handler) return;
    handler->disconnect(this);
    if (profile_ && profile_->urlSchemeHandler(scheme) == handler.data())
        profile_->removeUrlSchemeHandler(handler);
    delete handler.data();
}

qint64 QDWebEngineContent::renderProcessId() {
    return page_ ? page_->renderProcessPid() : 0;
}
