// The page that shows the cloud web portal inside the program: in the main window for the sidebar's
// cloud item, and in every hub window. It shows one of three views at a time: a spinner while a page
// or the cloud connection is busy, the web page, or a message with an optional comment and a "Reload
// page" button. What it shows follows the cloud account's state: signed in, the start page (or the
// owner's own address, which the owner rebuilds on `urlReloadRequested`); not signed in, the sign-in
// page (unless switched off, as in hub windows); otherwise the account's status text.
//
// The page also answers the program's URL schemes ("quendal", "corvendconnect") met inside the web
// content, which never load:
// - "gsauth" ends the sign-in: its fragment's keys go out as the notification "gsauthTokens". It is
//   taken only while the page shows the sign-in page it loaded, only from that page's origin, and once
//   per sign-in page load; any other is refused and logged.
// - "redirect" opens its "url" parameter in the desktop's browser: only an http or https address.
//   The gateway session id goes along (as the query's "sessionid") only to the portal's own pages
//   (the origin of the start or sign-in page).
// Logged addresses show "<REDACTED>" in place of tokens and session ids.
//
// The web page itself (the engine, widgets/QDWebContent.h) is made the first time the page loads
// an address while it is on screen; until then nothing of the engine is loaded.
//
// Owned by its Qt parent; GUI thread only (the cloud's change callbacks come on it). Log tag
// "InfoPageCloud".
#pragma once

#include <QFrame>
#include <QIcon>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "widgets/QDWebContent.h"

class QDInfoPageCloud;
class QDInfoPageScanner;
class QDSpinner;
class QStackedWidget;

// What the page needs of the cloud account and the desktop. The program's (`QDInfoPageCloud::
// programSource`) reads the server list's cloud scanner, the main window controller's page addresses,
// the gateway session and the platform helper; tests give their own.
class QDInfoPageCloudSource {
public:
    virtual ~QDInfoPageCloudSource() = default;
    // The cloud scanner's status code and its text (null when it has none).
    virtual int32_t connectionStatus() = 0;
    virtual NRef<NString> statusText(int32_t status) = 0;
    // Whether the gateway could not be reached (a failed attempt, the next one pending).
    virtual bool cloudUnreachable() { return false; }
    // The sign-in page and the start page (null when the gateway gives none).
    virtual NRef<NString> loginURL() = 0;
    virtual NRef<NString> pageURL() = 0;
    // The gateway session's id, null without a session.
    virtual NRef<NString> sessionID() = 0;
    // Opens the address in the desktop's browser.
    virtual bool openURL(NString* address) = 0;
    // The records called at every change of the account's state (null: none).
    virtual NSelectorList<>* changeObservers() = 0;
};

// Hears the cloud's changes for its page; the page clears the back pointer when it stops.
class QDInfoPageCloudCallbackListener : public NObject {
    N_OBJECT(QDInfoPageCloudCallbackListener)
public:
    explicit QDInfoPageCloudCallbackListener(QDInfoPageCloud* page) : page_(page) {}
    void* cast(const char* token) override;
    void clearPage() { page_ = nullptr; }
    static void cloudChanged(QDInfoPageCloudCallbackListener* self);

protected:
    ~QDInfoPageCloudCallbackListener() override = default;

private:
    QDInfoPageCloud* page_;
};

class QDInfoPageCloud : public QFrame, private QDWebContentOwner {
    Q_OBJECT
public:
    // With no source the program's.
    explicit QDInfoPageCloud(QWidget* parent = nullptr,
                             std::shared_ptr<QDInfoPageCloudSource> source = nullptr);
    ~QDInfoPageCloud() override;

    static std::shared_ptr<QDInfoPageCloudSource> programSource();
    // The address with the values of tokens, codes and session ids (in its query and fragment)
    // replaced by "<REDACTED>"; "<REDACTED>" alone for text that is no address.
    static QString redactedURL(const QString& url);

    // The owner's own address, loaded now whatever the account's state.
    void setURL(NString* url);
    // Only their presence matters: with parameters a page that is not signed in asks to log in.
    void setParameters(NObject* parameters);
    void setShowsLoginPage(bool shows);
    // Shows the view that fits the account's state when forced or when the message is shown.
    void showPageIfNeeded(bool force);
    void updatePage();
    // Stops following the account and handling the schemes, and stops the web page (once).
    void stop();

    // ---- what is shown ----
    QWidget* spinnerView() const { return spinnerView_; }
    QDInfoPageScanner* messageView() const { return messageView_; }
    // The web page's widget, null until the first page was made.
    QWidget* webView() const;
    QWidget* currentView() const;
    QDWebContent* webContent() const { return content_.get(); }
    bool showsLoginPage() const { return showsLoginPage_; }
    bool isStopped() const { return stopped_; }

signals:
    void iconChanged(QIcon icon);
    void escapeRequested();
    void urlReloadRequested();

public slots:
    void urlSchemeActivated(QString scheme, QString url, QString initiator = QString());
    void renderProcessTerminated(int terminationStatus, int exitCode);
    void reloadButtonClicked();
    void appAboutToQuit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // ---- the web page's reports ----
    void webContentLoadStarted() override;
    void webContentLoadFinished(bool ok) override;
    void webContentURLChanged(const QUrl& url) override;
    void webContentIconChanged(const QIcon& icon) override;
    void webContentRenderProcessTerminated(int status, int exitCode) override;
    void webContentEscapeRequested() override;
    void webContentSchemeActivated(const QString& scheme, const QString& url,
                                   const QString& initiator) override;
    void webContentLog(const char* tag, const QString& message) override;

    void loadURL(NString* url, bool signIn = false);
    void loadNow(QUrl url);
    bool makeWebContent();
    void handleSignInAnswer(NString* fragment, const QString& initiator);
    void handleRedirect(NString* target);
    void showSpinner();
    void showWebPage();
    void showMessage(const QString& message, const QString& comment, bool button);

    std::shared_ptr<QDInfoPageCloudSource> source_;
    NRef<QDInfoPageCloudCallbackListener> listener_;
    NRef<NString> customURL_;
    NRef<NObject> parameters_;
    QStackedWidget* stack_ = nullptr;  // children of the page
    QWidget* spinnerView_ = nullptr;
    QDSpinner* spinner_ = nullptr;
    QDInfoPageScanner* messageView_ = nullptr;
    std::unique_ptr<QDWebContent> content_;  // its view is a child of the stack
    QUrl pendingURL_;                        // a load asked for while the page was not on screen
    QString signInOrigin_;  // the sign-in page's origin while it is the page loaded, else empty
    bool loadStarted_ = false;
    bool showsLoginPage_ = true;
    bool spinnerOnNextLoad_ = true;
    bool blockedByHandler_ = false;
    bool stopped_ = false;
};
