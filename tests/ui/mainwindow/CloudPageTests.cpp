// The cloud info page's decisions without the web engine (whose pages are tested in ui_webview): the
// view and message that follow the account's state, the program's schemes met inside the portal
// ("gsauth" and "redirect") handed to the page as the engine's handler hands them, the addresses as
// the log shows them, and stopping. The pages here are never on screen, so no engine is started.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextEdit>
#include <memory>

#include "foundation/containers/NDictionary.h"
#include "foundation/thread/NNotificationCenter.h"
#include "support/LogCapture.h"
#include "ui/mainwindow/QDInfoPageCloud.h"
#include "ui/mainwindow/QDInfoPageScanner.h"
#include "ui/webview/CloudPageFakes.h"

namespace {

using cloudpagetest::FakeCloud;
using cloudpagetest::SignInAnswers;

constexpr int32_t kNoLogin = 0;
constexpr int32_t kWrongLogin = 1;
constexpr int32_t kSignedIn = 3;
constexpr int32_t kConnecting = 6;

QString messageOf(QDInfoPageCloud& page) {
    return page.messageView()->messageView()->toPlainText();
}

// What the page shows for the account's state, before any web page exists.
TEST(CloudPage, ShowsWhatFitsTheAccount) {
    struct Case {
        const char* what;
        int32_t status;
        bool showsLogin;
        bool parameters;
        const char* login;       // null: the gateway gives none
        const char* statusText;  // null: none
        bool spinner;
        const char* message;
    };
    const Case cases[] = {
        {"connecting", kConnecting, true, false, "https://auth.example/signin", "Connecting...", true, ""},
        {"not signed in, sign-in page", kNoLogin, true, false, "https://auth.example/signin", nullptr, true,
         ""},
        {"not signed in, no sign-in address", kNoLogin, true, false, nullptr, nullptr, false,
         "Server error: bad page URL."},
        {"hub window with parameters", kNoLogin, false, true, "https://auth.example/signin", nullptr, false,
         "Log in to view the content."},
        {"hub window without parameters", kNoLogin, false, false, "https://auth.example/signin", nullptr,
         false, "Server error: bad page URL."},
        {"hub window, wrong login", kWrongLogin, false, true, nullptr, "Wrong login", false, "Wrong login"},
        {"signed in, no start page", kSignedIn, true, false, nullptr, nullptr, false,
         "Server error: bad page URL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cloud = std::make_shared<FakeCloud>();
        cloud->status = c.status;
        if (c.login) cloud->login = QString::fromUtf8(c.login);
        if (c.statusText) cloud->texts.insert(c.status, QString::fromUtf8(c.statusText));
        QDInfoPageCloud page(nullptr, cloud);
        page.setShowsLoginPage(c.showsLogin);
        if (c.parameters) page.setParameters(NSTR("Computer (Overview)"));
        EXPECT_EQ(page.currentView(),
                  c.spinner ? page.spinnerView() : static_cast<QWidget*>(page.messageView()));
        if (!c.spinner) {
            EXPECT_EQ(messageOf(page), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(page.webContent(), nullptr);  // nothing on screen: no engine
    }
}

// Each change of the account updates the page; with an address of the owner's and the account signed
// in, the owner is asked for a fresh address instead.
TEST(CloudPage, FollowsTheAccountAndAsksTheOwnerForItsAddress) {
    auto cloud = std::make_shared<FakeCloud>();
    cloud->texts.insert(kWrongLogin, "Wrong login");
    QDInfoPageCloud page(nullptr, cloud);
    page.setShowsLoginPage(false);
    QSignalSpy reloads(&page, &QDInfoPageCloud::urlReloadRequested);
    cloud->setStatus(kWrongLogin);
    EXPECT_EQ(messageOf(page), "Wrong login");
    cloud->setStatus(kConnecting);
    EXPECT_EQ(page.currentView(), page.spinnerView());
    page.setURL(NSTR("https://portal.example/controls/reports"));
    cloud->setStatus(kSignedIn);
    EXPECT_EQ(reloads.count(), 1);
    cloud->setStatus(kSignedIn);
    EXPECT_EQ(reloads.count(), 2);
    EXPECT_EQ(page.webContent(), nullptr);
}

// "redirect" opens only web addresses, with the session id only on the portal's own pages.
TEST(CloudPage, RedirectOpensWebAddressesWithTheSessionOnlyForThePortal) {
    struct Case {
        const char* what;
        const char* scheme;
        const char* url;
        const char* session;  // null: no gateway session
        const char* opened;   // null: nothing opened
    };
    const Case cases[] = {
        {"a portal page", "quendal", "quendal://redirect/?url=https%3A%2F%2Fportal.example%2Fhub", "S1",
         "https://portal.example/hub?sessionid=S1"},
        {"a portal page with a query", "corvendconnect",
         "corvendconnect://redirect/?url=https%3A%2F%2Fportal.example%2Fhub%3Fa%3D1%26sessionid%3Dold", "S1",
         "https://portal.example/hub?a=1&sessionid=S1"},
        {"the parameter in the fragment", "quendal",
         "quendal://redirect/#url=https%3A%2F%2Fportal.example%2Fa", "S1",
         "https://portal.example/a?sessionid=S1"},
        {"no gateway session", "quendal", "quendal://redirect/?url=https%3A%2F%2Fportal.example%2Fhub",
         nullptr, "https://portal.example/hub"},
        {"another site", "quendal", "quendal://redirect/?url=https%3A%2F%2Fother.example%2Fpage%3Fq%3D2",
         "S1", "https://other.example/page?q=2"},
        {"the portal's host on another port", "quendal",
         "quendal://redirect/?url=https%3A%2F%2Fportal.example%3A8443%2Fhub", "S1",
         "https://portal.example:8443/hub"},
        {"plain http", "quendal", "quendal://redirect/?url=http%3A%2F%2Fother.example%2F", "S1",
         "http://other.example/"},
        {"a script", "quendal", "quendal://redirect/?url=javascript%3Aalert(1)", "S1", nullptr},
        {"a file", "quendal", "quendal://redirect/?url=file%3A%2F%2F%2Fetc%2Fpasswd", "S1", nullptr},
        {"a program", "quendal", "quendal://redirect/?url=quendal%3A%2F%2Fconnect%3Fhost%3Dx", "S1", nullptr},
        {"no url", "quendal", "quendal://redirect/?page=https%3A%2F%2Fportal.example%2Fhub", "S1", nullptr},
        {"not the program's scheme", "gopher", "gopher://redirect/?url=https%3A%2F%2Fportal.example%2F", "S1",
         nullptr},
        {"another host", "quendal", "quendal://elsewhere/?url=https%3A%2F%2Fportal.example%2F", "S1",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cloud = std::make_shared<FakeCloud>();
        cloud->status = kSignedIn;
        cloud->page = "https://portal.example/start?lang=en";
        if (c.session) cloud->session = QString::fromUtf8(c.session);
        LogCapture log;
        QDInfoPageCloud page(nullptr, cloud);
        page.urlSchemeActivated(QString::fromUtf8(c.scheme), QString::fromUtf8(c.url),
                                "https://portal.example");
        EXPECT_EQ(cloud->opened, c.opened ? QStringList{QString::fromUtf8(c.opened)} : QStringList{});
        if (c.session) {
            EXPECT_FALSE(log.mentions(c.session)) << log.text();
        }
    }
}

// The sign-in answer is taken only from the sign-in page the page loaded, from its origin, once.
TEST(CloudPage, TakesTheSignInAnswerOnlyFromItsSignInPageOnce) {
    const QString answer = "corvendconnect://gsauth/#status=0&access_token=A1&refresh_token=R1";
    NRef<SignInAnswers> answers = SignInAnswers::listen();
    auto cloud = std::make_shared<FakeCloud>();
    cloud->login = "https://auth.example/oauth/authorize?client_id=c&sessionid=S";
    cloud->page = "https://portal.example/start";
    cloud->status = kSignedIn;
    LogCapture log;
    {
        // Showing the start page, not the sign-in page.
        QDInfoPageCloud page(nullptr, cloud);
        page.urlSchemeActivated("corvendconnect", answer, "https://auth.example");
        EXPECT_EQ(answers->count, 0);
    }
    cloud->status = kNoLogin;
    QDInfoPageCloud page(nullptr, cloud);
    page.urlSchemeActivated("corvendconnect", answer, "https://portal.example");  // another origin
    page.urlSchemeActivated("corvendconnect", answer, QString());                 // an unknown one
    EXPECT_EQ(answers->count, 0);
    page.urlSchemeActivated("corvendconnect", answer, "https://auth.example");
    ASSERT_EQ(answers->count, 1);
    EXPECT_EQ(answers->value("status"), "0");
    EXPECT_EQ(answers->value("access_token"), "A1");
    EXPECT_EQ(answers->value("refresh_token"), "R1");
    page.urlSchemeActivated("corvendconnect", answer, "https://auth.example");  // once per sign-in page
    EXPECT_EQ(answers->count, 1);
    // A new sign-in page takes a new answer; one without a fragment answers with an empty dictionary.
    page.reloadButtonClicked();
    page.urlSchemeActivated("quendal", "quendal://gsauth/", "https://auth.example");
    ASSERT_EQ(answers->count, 2);
    ASSERT_TRUE(answers->last);
    EXPECT_EQ(answers->last->count(), 0u);
    EXPECT_FALSE(log.mentions("A1")) << log.text();
    EXPECT_TRUE(log.mentions("sign-in answer refused")) << log.text();
    answers->stopListening();
}

// Tokens, codes and session ids never reach the log.
TEST(CloudPage, LoggedAddressesHideTheirSecrets) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://portal.example/start?sessionid=S1&lang=en",
         "https://portal.example/start?sessionid=<REDACTED>&lang=en"},
        {"corvendconnect://gsauth/#status=0&access_token=A&refresh_token=R",
         "corvendconnect://gsauth/#status=0&access_token=<REDACTED>&refresh_token=<REDACTED>"},
        {"https://auth.example/cb?Code=xyz&state=1", "https://auth.example/cb?Code=<REDACTED>&state=1"},
        {"https://user:secret@portal.example/", "https://user@portal.example/"},
        {"https://portal.example/a#section", "https://portal.example/a#section"},
        {"not an address", "<REDACTED>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QDInfoPageCloud::redactedURL(c.first), QString::fromUtf8(c.second)) << c.first;
}

// Quitting stops the page: it no longer follows the account nor handles the schemes, and the
// destructor's stop does nothing more.
TEST(CloudPage, StopsOnceAtQuit) {
    auto cloud = std::make_shared<FakeCloud>();
    cloud->page = "https://portal.example/start";
    cloud->session = "S1";
    LogCapture log;
    {
        QDInfoPageCloud page(nullptr, cloud);
        page.setShowsLoginPage(false);
        page.setParameters(NSTR("Computer"));
        page.appAboutToQuit();
        EXPECT_TRUE(page.isStopped());
        const QString before = messageOf(page);
        cloud->setStatus(kConnecting);
        EXPECT_EQ(messageOf(page), before);
        EXPECT_NE(page.currentView(), page.spinnerView());
        page.urlSchemeActivated("quendal", "quendal://redirect/?url=https%3A%2F%2Fportal.example%2F",
                                QString());
        EXPECT_TRUE(cloud->opened.isEmpty());
    }
    const std::string text = log.text();
    int stops = 0;
    for (size_t at = text.find(" stopping.\n"); at != std::string::npos;
         at = text.find(" stopping.\n", at + 1))
        ++stops;
    EXPECT_EQ(stops, 1) << text;
}

}  // namespace
