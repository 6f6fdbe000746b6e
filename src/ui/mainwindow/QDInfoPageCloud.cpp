#include "ui/mainwindow/QDInfoPageCloud.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app/QDMainWindowController.h"
#include "app/QDPlatformHelper.h"
#include "discovery/QDNetScannerInet.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDServerList.h"
#include "ui/mainwindow/QDInfoPageScanner.h"
#include "widgets/QDButtons.h"

namespace {

constexpr char kQDInfoPageCloudTag[] = "InfoPageCloud";
constexpr const char* kQDInfoPageCloudSchemes[] = {"quendal", "corvendconnect"};
constexpr char kQDInfoPageCloudRedacted[] = "<REDACTED>";
// Query and fragment keys whose values never reach the log.
constexpr const char* kQDInfoPageCloudSecretKeys[] = {
    "access_token", "refresh_token", "id_token", "token", "code", "sessionid", "session_id", "password"};

// The status codes of the cloud scanner the page tells apart.
enum : int32_t {
    kCloudStatusNoLogin = kQDNetScannerInetStatusNoLogin,
    kCloudStatusLoadingList = kQDNetScannerInetStatusLoadingList,
    kCloudStatusListed = kQDNetScannerInetStatusListed,
    kCloudStatusLoggingOut = kQDNetScannerInetStatusLoggingOut,
    kCloudStatusConnectingLoggingIn = kQDNetScannerInetStatusConnectingLoggingIn,
    kCloudStatusConnecting = kQDNetScannerInetStatusConnecting,
};

QString infoPageCloudText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}

QByteArray infoPageCloudUTF8(const QString& text) {
    return text.toUtf8();
}

bool infoPageCloudIsSecret(const QString& key) {
    for (const char* secret : kQDInfoPageCloudSecretKeys)
        if (key.compare(QLatin1String(secret), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// "a=1&b=2" with the secret values replaced; the text unchanged when it holds no key=value pair.
QString infoPageCloudRedactedPairs(const QString& text) {
    if (!text.contains(QLatin1Char('='))) return text;
    QStringList pairs = text.split(QLatin1Char('&'));
    for (QString& pair : pairs) {
        const int equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        const QString key = QUrl::fromPercentEncoding(pair.left(equals).toUtf8());
        if (infoPageCloudIsSecret(key))
            pair = pair.left(equals + 1) + QLatin1String(kQDInfoPageCloudRedacted);
    }
    return pairs.join(QLatin1Char('&'));
}

// The origin (scheme, host and port) of an address, empty for one without a host.
QString infoPageCloudOrigin(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return QString();
    return url
        .toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                  QUrl::StripTrailingSlash)
        .toLower();
}

QString infoPageCloudOrigin(NString* url) {
    return url ? infoPageCloudOrigin(QUrl(NStringQt::toQString(url), QUrl::TolerantMode)) : QString();
}

// The program's: the shared server list's cloud scanner, the controller's addresses, the shared gateway
// session and the platform helper.
class QDInfoPageCloudProgramSource : public QDInfoPageCloudSource {
public:
    // The scanner whose changes are followed is the one of the page's start (as the controller's);
    // the state is read from the list's current one.
    QDInfoPageCloudProgramSource() : observed_(scanner()) {}
    int32_t connectionStatus() override {
        NRef<QDNetScannerInet> cloud = scanner();
        return cloud ? cloud->connectionStatus() : kCloudStatusNoLogin;
    }
    NRef<NString> statusText(int32_t status) override { return QDNetScannerInet::statusText(status); }
    bool cloudUnreachable() override {
        NRef<QDNetScannerInet> cloud = scanner();
        return cloud && cloud->isCloudUnreachable();
    }
    NRef<NString> loginURL() override {
        NRef<QDMainWindowController> controller = QDMainWindowController::shared();
        return controller ? controller->cloudLoginURL() : NRef<NString>();
    }
    NRef<NString> pageURL() override {
        NRef<QDMainWindowController> controller = QDMainWindowController::shared();
        return controller ? controller->cloudPageURL() : NRef<NString>();
    }
    NRef<NString> sessionID() override {
        NRef<QDGSConnection> connection = QDGSConnection::sharedConnection();
        return connection ? connection->sessionID() : NRef<NString>();
    }
    bool openURL(NString* address) override {
        NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
        return helper && helper->openURL(address);
    }
    NSelectorList<>* changeObservers() override { return observed_ ? &observed_->stateObservers() : nullptr; }

private:
    static NRef<QDNetScannerInet> scanner() {
        NRef<QDServerList> list = QDServerList::shared();
        return list ? list->inetScanner() : NRef<QDNetScannerInet>();
    }

    NRef<QDNetScannerInet> observed_;
};

}  // namespace

// ---- the listener ----

void* QDInfoPageCloudCallbackListener::cast(const char* token) {
    N_CAST_AS(QDInfoPageCloudCallbackListener)
    return NObject::cast(token);
}

void QDInfoPageCloudCallbackListener::cloudChanged(QDInfoPageCloudCallbackListener* self) {
    if (self && self->page_) self->page_->updatePage();
}

// ---- construction ----

std::shared_ptr<QDInfoPageCloudSource> QDInfoPageCloud::programSource() {
    return std::make_shared<QDInfoPageCloudProgramSource>();
}

QDInfoPageCloud::QDInfoPageCloud(QWidget* parent, std::shared_ptr<QDInfoPageCloudSource> source)
    : QFrame(parent), source_(source ? std::move(source) : programSource()) {
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "ctor.");
    setObjectName(QStringLiteral("cloudInfoPage"));
    stack_ = new QStackedWidget(this);

    spinnerView_ = new QWidget(stack_);
    spinnerView_->setObjectName(QStringLiteral("cloudSpinnerView"));
    auto* spinnerRow = new QHBoxLayout(spinnerView_);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->setSpacing(0);
    auto* spinnerColumn = new QVBoxLayout;
    spinnerColumn->setContentsMargins(0, 0, 0, 0);
    spinnerColumn->setSpacing(0);
    spinner_ = new QDSpinner(spinnerView_);
    spinnerColumn->addWidget(spinner_);
    spinnerRow->addLayout(spinnerColumn);

    messageView_ = new QDInfoPageScanner(stack_);
    messageView_->setObjectName(QStringLiteral("cloudMessageView"));
    connect(messageView_, &QDInfoPageScanner::buttonClicked, this, &QDInfoPageCloud::reloadButtonClicked);

    // The web view takes the first place when it is made.
    stack_->addWidget(spinnerView_);
    stack_->addWidget(messageView_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stack_);

    listener_ = nnew<QDInfoPageCloudCallbackListener>(this);
    if (NSelectorList<>* observers = source_->changeObservers())
        observers->addFunction(listener_.get(), &QDInfoPageCloudCallbackListener::cloudChanged);

    updatePage();
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &QDInfoPageCloud::appAboutToQuit);
}

QDInfoPageCloud::~QDInfoPageCloud() {
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "dtor.");
    stop();
    content_.reset();
}

QString QDInfoPageCloud::redactedURL(const QString& url) {
    if (url.isEmpty()) return url;
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return QLatin1String(kQDInfoPageCloudRedacted);
    // Put together as text: the marker is no valid part of an address.
    QString text =
        parsed.toString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
    if (parsed.hasQuery())
        text += QLatin1Char('?') + infoPageCloudRedactedPairs(parsed.query(QUrl::FullyEncoded));
    if (parsed.hasFragment())
        text += QLatin1Char('#') + infoPageCloudRedactedPairs(parsed.fragment(QUrl::FullyEncoded));
    return text;
}

// ---- what to show ----

void QDInfoPageCloud::setURL(NString* url) {
    customURL_ = NRef<NString>(url);
    loadURL(url);
}

void QDInfoPageCloud::setParameters(NObject* parameters) {
    parameters_ = NRef<NObject>(parameters);
    showPageIfNeeded(true);
}

void QDInfoPageCloud::setShowsLoginPage(bool shows) {
    showsLoginPage_ = shows;
    showPageIfNeeded(true);
}

void QDInfoPageCloud::showPageIfNeeded(bool force) {
    if (!force && stack_->currentWidget() != messageView_) return;
    updatePage();
}

void QDInfoPageCloud::updatePage() {
    const int32_t status = source_->connectionStatus();
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "connection state [%d].", status);
    switch (status) {
        case kCloudStatusLoadingList:
        case kCloudStatusLoggingOut:
        case kCloudStatusConnectingLoggingIn:
        case kCloudStatusConnecting:
            showSpinner();
            return;
        case kCloudStatusListed:
            if (customURL_)
                emit urlReloadRequested();
            else
                loadURL(source_->pageURL().get());
            return;
        default:
            break;
    }
    NRef<NString> login = showsLoginPage_ ? source_->loginURL() : NRef<NString>();
    if (login) {
        loadURL(login.get(), true);
        return;
    }
    NRef<NString> text = source_->statusText(status);
    QString message;
    if (status == kQDNetScannerInetStatusWaitingForNetwork && source_->cloudUnreachable())
        message = infoPageCloudText(
            "The cloud cannot be reached. Check this computer's network connection; "
            "computers on the local network can still be used. The connection is tried again.",
            "[qt] Main Window - web view error label");
    else if (text)
        message = NStringQt::toQString(text.get());
    else if (status == kCloudStatusNoLogin && parameters_)
        message = infoPageCloudText("Log in to view the content.", "[qt] Main Window - web view error label");
    else
        message = QStringLiteral("Server error: bad page URL.");
    showMessage(message, QString(), false);
}

void QDInfoPageCloud::loadURL(NString* url, bool signIn) {
    if (!url) {
        nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "null url, showing error.");
        signInOrigin_.clear();
        showMessage(QStringLiteral("Server error: bad page URL."), QString(), false);
        return;
    }
    const QString text = NStringQt::toQString(url);
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "loading url [%s].",
         infoPageCloudUTF8(redactedURL(text)).constData());
    spinnerOnNextLoad_ = true;
    const QUrl address(text, QUrl::TolerantMode);
    // Only the page loaded as the sign-in page may answer with the account's tokens.
    signInOrigin_ = signIn ? infoPageCloudOrigin(address) : QString();
    if (!isVisible()) {
        // The engine is started by the first page on screen; until then the spinner stands for it.
        pendingURL_ = address;
        showSpinner();
        return;
    }
    loadNow(address);
}

void QDInfoPageCloud::loadNow(QUrl url) {
    pendingURL_ = QUrl();
    if (!content_ && !makeWebContent()) {
        // No engine: the load fails as a load does.
        webContentLoadFinished(false);
        return;
    }
    // A load of the page's own starts afresh: the engine reports no new start while a load it
    // counts as the same one (a scheme address the content went to) is still under way.
    blockedByHandler_ = false;
    content_->load(url);
}

bool QDInfoPageCloud::makeWebContent() {
    if (stopped_) return false;
    content_ = qdMakeWebContent(stack_, this);
    if (!content_ || !content_->view()) {
        content_.reset();
        nlog(kQDInfoPageCloudTag, this, kNLogLevelWarn, "no web engine, the page cannot be shown.");
        return false;
    }
    QWidget* view = content_->view();
    view->setObjectName(QStringLiteral("cloudWebView"));
    stack_->insertWidget(0, view);
    for (const char* scheme : kQDInfoPageCloudSchemes) (void)content_->handleScheme(QByteArray(scheme));
    return true;
}

void QDInfoPageCloud::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (!pendingURL_.isEmpty() && !stopped_) loadNow(pendingURL_);
}

QWidget* QDInfoPageCloud::webView() const {
    return content_ ? content_->view() : nullptr;
}

QWidget* QDInfoPageCloud::currentView() const {
    return stack_->currentWidget();
}

// ---- the three views ----

void QDInfoPageCloud::showSpinner() {
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "showing spinner.");
    stack_->setCurrentWidget(spinnerView_);
    spinner_->start();
}

void QDInfoPageCloud::showWebPage() {
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "showing webpage.");
    spinner_->stop();
    if (QWidget* view = webView()) stack_->setCurrentWidget(view);
}

void QDInfoPageCloud::showMessage(const QString& message, const QString& comment, bool button) {
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "showing message [%s], comment [%s], btn [%d].",
         infoPageCloudUTF8(message).constData(), infoPageCloudUTF8(comment).constData(), button ? 1 : 0);
    spinner_->stop();
    messageView_->setTexts(message, comment);
    messageView_->setButton(button, infoPageCloudText("Reload page", "[qt] Main Window - label"));
    stack_->setCurrentWidget(messageView_);
}

// ---- the web page's reports ----

void QDInfoPageCloud::webContentLoadStarted() {
    loadStarted_ = true;
    blockedByHandler_ = false;
    if (spinnerOnNextLoad_) {
        showSpinner();
        spinnerOnNextLoad_ = false;
    }
}

void QDInfoPageCloud::webContentLoadFinished(bool ok) {
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug,
         "page loading finished, success [%d], blocked by handler [%d].", ok ? 1 : 0,
         blockedByHandler_ ? 1 : 0);
    if (blockedByHandler_) return;
    if (ok) {
        showWebPage();
        return;
    }
    QString comment;
    if (showsLoginPage_) {
        NRef<NString> support = QDPlatformHelper::supportURL();
        comment =
            infoPageCloudText(
                "Try to reload the page by selecting a scanner or a group in the sidebar, and then "
                "returning to this page. If the problem persists, contact us at <a "
                "href=\"%1\">%2</a>.",
                "[qt] Main Window - web view error label; %1 - link url; %2 - link name "
                "(support page, Corvend forum)")
                .arg(NStringQt::toQString(support.get()).toHtmlEscaped(),
                     infoPageCloudText("Support page",
                                       "[qt] Main Window - url name in error message; contact us at Corvend "
                                       "forum")
                         .toHtmlEscaped());
    }
    showMessage(infoPageCloudText("Failed to load the page.", "[qt] Main Window - web view error label"),
                comment, !comment.isEmpty());
}

void QDInfoPageCloud::webContentURLChanged(const QUrl& url) {
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "url changed to [%s].",
         infoPageCloudUTF8(redactedURL(url.toString())).constData());
}

void QDInfoPageCloud::webContentIconChanged(const QIcon& icon) {
    emit iconChanged(icon);
}

void QDInfoPageCloud::webContentRenderProcessTerminated(int status, int exitCode) {
    renderProcessTerminated(status, exitCode);
}

void QDInfoPageCloud::webContentEscapeRequested() {
    emit escapeRequested();
}

void QDInfoPageCloud::webContentSchemeActivated(const QString& scheme, const QString& url,
                                                const QString& initiator) {
    urlSchemeActivated(scheme, url, initiator);
}

void QDInfoPageCloud::webContentLog(const char* tag, const QString& message) {
    nlog(tag ? tag : kQDInfoPageCloudTag, nullptr, kNLogLevelDebug, "%s",
         infoPageCloudUTF8(message).constData());
}

void QDInfoPageCloud::renderProcessTerminated(int terminationStatus, int exitCode) {
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug,
         "render process terminated: status [%d], exit code [0x%x].", terminationStatus,
         static_cast<unsigned>(exitCode));
    // The translation keeps its two markers; they are filled here, never handed to a formatter.
    QString text = infoPageCloudText("Page loading status: [%d], [0x%x]", "[qt] Main Window - label");
    const int status = text.indexOf(QLatin1String("%d"));
    if (status >= 0) text.replace(status, 2, QString::number(terminationStatus));
    const int code = text.indexOf(QLatin1String("%x"));
    if (code >= 0) text.replace(code, 2, QString::number(static_cast<unsigned>(exitCode), 16));
    showMessage(text, QString(), false);
}

void QDInfoPageCloud::reloadButtonClicked() {
    nlogAction(kQDInfoPageCloudTag, this, "reload.");
    updatePage();
}

void QDInfoPageCloud::appAboutToQuit() {
    stop();
}

// ---- the program's schemes ----

void QDInfoPageCloud::urlSchemeActivated(QString scheme, QString url, QString initiator) {
    bool ours = false;
    for (const char* name : kQDInfoPageCloudSchemes) ours = ours || scheme == QLatin1String(name);
    if (!ours || stopped_) return;
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "scheme acrivated: [%s].",
         infoPageCloudUTF8(scheme).constData());
    const QByteArray logged = infoPageCloudUTF8(redactedURL(url));
    NRef<NURL> parsed = NURL::URLWithString(NStringQt::stringWithQString(QString(url)).get());
    if (!parsed) {
        nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "failed to parse url.");
        return;
    }
    NRef<NString> host = parsed->host();
    if (!host || host->length() == 0) {
        nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "empty host for url [%s].", logged.constData());
        return;
    }
    if (host->isEqual(NSTR("gsauth"))) {
        handleSignInAnswer(parsed->fragment().get(), initiator);
    } else if (host->isEqual(NSTR("redirect"))) {
        NRef<NDictionary> parameters = parsed->queryParameters();
        auto* target = parameters ? ncast<NString>(parameters->objectForKeyNoRetain(NSTR("url"))) : nullptr;
        if (target) handleRedirect(target);
    } else {
        nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "error handling url [%s].", logged.constData());
    }
}

void QDInfoPageCloud::handleSignInAnswer(NString* fragment, const QString& initiator) {
    // Ours either way: the request was aborted, which is no failed load.
    blockedByHandler_ = true;
    if (signInOrigin_.isEmpty() || initiator.toLower() != signInOrigin_) {
        nlog(kQDInfoPageCloudTag, this, kNLogLevelWarn,
             "sign-in answer refused: not from the sign-in page being shown (from [%s]).",
             infoPageCloudUTF8(initiator.isEmpty() ? QStringLiteral("unknown") : initiator).constData());
        return;
    }
    NRef<NMutableDictionary> answer = NURL::dictionaryWithQueryString(fragment);
    if (!answer) answer = NMutableDictionary::dictionary();
    if (!answer) {
        nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "error handling gsauth URL.");
        return;
    }
    // One answer per sign-in page load.
    signInOrigin_.clear();
    if (NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter())
        center->postNotificationName(NSTR("gsauthTokens"), answer.get(), nullptr);
}

void QDInfoPageCloud::handleRedirect(NString* target) {
    QUrl address(NStringQt::toQString(target), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        nlog(kQDInfoPageCloudTag, this, kNLogLevelWarn, "redirect refused: not a web address [%s].",
             infoPageCloudUTF8(redactedURL(NStringQt::toQString(target))).constData());
        blockedByHandler_ = true;
        return;
    }
    // The session id goes only to the portal's own pages.
    const QString origin = infoPageCloudOrigin(address);
    NRef<NString> session = source_->sessionID();
    if (session && session->length() > 0 &&
        (origin == infoPageCloudOrigin(source_->pageURL().get()) ||
         origin == infoPageCloudOrigin(source_->loginURL().get()))) {
        QUrlQuery query(address);
        query.removeAllQueryItems(QStringLiteral("sessionid"));
        query.addQueryItem(QStringLiteral("sessionid"),
                           QString::fromLatin1(QUrl::toPercentEncoding(NStringQt::toQString(session.get()))));
        address.setQuery(query);
    }
    blockedByHandler_ = true;
    const QString opened = address.toString(QUrl::FullyEncoded);
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "opening [%s] in the browser.",
         infoPageCloudUTF8(redactedURL(opened)).constData());
    (void)source_->openURL(NStringQt::stringWithQString(QString(opened)).get());
}

// ---- stopping ----

void QDInfoPageCloud::stop() {
    if (stopped_) return;
    nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "stopping.");
    stopped_ = true;
    listener_->clearPage();
    if (NSelectorList<>* observers = source_->changeObservers())
        observers->removeSelectorsForTarget(listener_.get());
    for (const char* scheme : kQDInfoPageCloudSchemes) {
        nlog(kQDInfoPageCloudTag, this, kNLogLevelDebug, "stopping scheme notifying.");
        if (content_) content_->stopHandlingScheme(QByteArray(scheme));
    }
    pendingURL_ = QUrl();
    if (loadStarted_ && content_) content_->stop();
}
