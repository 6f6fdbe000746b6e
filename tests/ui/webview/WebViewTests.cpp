// The cloud info page and the hub window over the real web engine: pages served on loopback by
// python's http.server, shown in real windows on the tests' own Xvfb. The account and the desktop's
// browser are the tests' own (CloudPageFakes.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/QDDesktopIntegration.h"
#include "app/QDStartup.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/thread/NNotificationCenter.h"
#include "peers/PeerProcess.h"
#include "peers/WindowManagerPeer.h"
#include "peers/XvfbDisplay.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"
#include "ui/mainwindow/MainWindowStartup.h"
#include "ui/mainwindow/QDCloudPageWebViewWindow.h"
#include "ui/mainwindow/QDInfoPageCloud.h"
#include "ui/mainwindow/QDInfoPageComment.h"
#include "ui/mainwindow/QDInfoPageScanner.h"
#include "ui/webview/CloudPageFakes.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferApp);
    catalog.include(nstartupOfferMainWindow);
}

namespace {

using cloudpagetest::FakeCloud;
using cloudpagetest::SignInAnswers;

// The pages the tests load. The sign-in page hands its answer back as the portal's does, by going to
// the answer's address when it has loaded; the redirect page asks for a portal page in the browser.
const char kSignInPage[] = R"HTML(<!DOCTYPE html><html><head><title>Sign in</title></head><body>
<script>window.onload = function () {
  location.href = "corvendconnect://gsauth/#status=0&access_token=A-1&refresh_token=R-1";
};</script></body></html>)HTML";
const char kStartPage[] = R"HTML(<!DOCTYPE html><html><head><title>Start</title>
<link rel="icon" type="image/png" href="icon.png"></head>
<body><input id="field" autofocus></body></html>)HTML";
const char kRedirectPage[] = R"HTML(<!DOCTYPE html><html><head><title>Redirect</title></head><body>
<script>window.onload = function () {
  location.href = "quendal://redirect/?url=" + encodeURIComponent(location.origin + "/hub.html?a=1");
};</script></body></html>)HTML";

std::string gPagesBase;  // "http://127.0.0.1:<port>"

class WebViewDisplay : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start(folder_.path(), 1280, 900)) << "Xvfb did not start (package xvfb)";
        ASSERT_TRUE(windowManager_.start(xvfb_.display(), folder_.path())) << windowManager_.log();
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        setenv("QMLSCENE_DEVICE", "softwarecontext", 1);
        // The engine's sandbox cannot run as root (CI): only there does it go.
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", geteuid() == 0 ? "--disable-gpu --no-sandbox" : "--disable-gpu",
               1);
        static int argc = 1;
        static char name[] = "ui_webview_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        // The program's way: the module is loaded by the first page.
        qdInstallWebContentMaker(QUENDAL_WEBENGINE_MODULE_PATH);

        ASSERT_TRUE(peers::writeFile(pages_.file("signin.html"), kSignInPage));
        ASSERT_TRUE(peers::writeFile(pages_.file("start.html"), kStartPage));
        ASSERT_TRUE(peers::writeFile(pages_.file("redirect.html"), kRedirectPage));
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(QColor(0x20, 0x80, 0xd0));
        ASSERT_TRUE(icon.save(QString::fromStdString(pages_.file("icon.png")), "PNG"));
        const std::string folder = pages_.path();
        int port = 0;
        ASSERT_TRUE(peers::startOnFreePort(
            server_,
            [&](int chosen) {
                return std::vector<std::string>{
                    "/usr/bin/python3", "-m",          "http.server", "--bind",
                    "127.0.0.1",        "--directory", folder,        std::to_string(chosen)};
            },
            folder_.path() + "/pages.log", &port))
            << server_.log();
        gPagesBase = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override {
        server_.stop();
        application_.reset();
        windowManager_.stop();
        xvfb_.stop();
    }

private:
    TempFolder folder_{"ui-webview"};
    TempFolder runtime_{"ui-webview-runtime"};
    peers::TempDir pages_;
    peers::XvfbDisplay xvfb_;
    peers::WindowManagerPeer windowManager_;
    peers::PeerProcess server_;
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kWebViewDisplay = testing::AddGlobalTestEnvironment(new WebViewDisplay);

QString page(const char* name) {
    return QString::fromStdString(gPagesBase) + QLatin1Char('/') + QLatin1String(name);
}

// A page in a window of its own on the screen.
struct ShownPage {
    explicit ShownPage(std::shared_ptr<FakeCloud> cloud) {
        window.resize(800, 600);
        page = new QDInfoPageCloud(&window, std::move(cloud));
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.show();
    }
    QWidget window;
    QDInfoPageCloud* page;
};

QString messageText(QDInfoPageCloud* page) {
    return page->messageView()->messageView()->toPlainText();
}

// The sign-in page hands back the account's tokens once; the page shows no load error for it and,
// once the account is signed in, shows the start page.
TEST(CloudPageEngine, SignInAnswersOnceThenTheStartPageShows) {
    auto cloud = std::make_shared<FakeCloud>();
    cloud->login = page("signin.html");
    cloud->page = page("start.html");
    NRef<SignInAnswers> listening = SignInAnswers::listen();
    SignInAnswers& answers = *listening;
    LogCapture log;
    ShownPage shown(cloud);
    ASSERT_TRUE(pumpUntil([&] { return answers.count > 0; }, 60)) << log.text();
    EXPECT_EQ(answers.count, 1);
    EXPECT_EQ(answers.value("status"), "0");
    EXPECT_EQ(answers.value("access_token"), "A-1");
    EXPECT_EQ(answers.value("refresh_token"), "R-1");
    ASSERT_TRUE(pumpUntil([&] { return log.mentions("blocked by handler [1]"); }, 60)) << log.text();
    EXPECT_NE(shown.page->currentView(), shown.page->messageView());
    // The answer does not reach the log.
    EXPECT_FALSE(log.mentions("A-1")) << log.text();
    EXPECT_FALSE(log.mentions("R-1")) << log.text();

    // The same answer again, from the same page: the sign-in it belonged to is over.
    const QString origin = QString::fromStdString(gPagesBase);
    shown.page->urlSchemeActivated(
        "corvendconnect", "corvendconnect://gsauth/#status=0&access_token=A-2&refresh_token=R-2", origin);
    EXPECT_EQ(answers.count, 1);

    cloud->setStatus(3);  // signed in
    ASSERT_TRUE(pumpUntil(
        [&] { return shown.page->webView() && shown.page->currentView() == shown.page->webView(); }, 60))
        << log.text();
    EXPECT_EQ(shown.page->webContent()->url().path(), "/start.html");
    EXPECT_EQ(answers.count, 1);
    answers.stopListening();
}

// A load that fails shows its message with the way to support; a renderer that ends shows its status.
TEST(CloudPageEngine, AFailedLoadAndAnEndedRendererShowTheirMessages) {
    peers::RefusingLoopbackPort refusing;
    auto cloud = std::make_shared<FakeCloud>();
    cloud->login = QStringLiteral("http://127.0.0.1:%1/signin.html").arg(refusing.port());
    cloud->page = page("start.html");
    LogCapture log;
    ShownPage shown(cloud);
    ASSERT_TRUE(pumpUntil([&] { return shown.page->currentView() == shown.page->messageView(); }, 60))
        << log.text();
    EXPECT_EQ(messageText(shown.page), "Failed to load the page.");
    EXPECT_TRUE(shown.page->messageView()->commentView()->text().contains("Support page"));
    EXPECT_TRUE(shown.page->messageView()->button()->isVisible());

    // Reloading with the account signed in meanwhile shows the start page.
    cloud->status = 3;
    QTest::mouseClick(shown.page->messageView()->button(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return shown.page->currentView() == shown.page->webView(); }, 60))
        << log.text();
    ASSERT_TRUE(pumpUntil([&] { return shown.page->webContent()->renderProcessId() > 0; }, 60));
    ASSERT_EQ(kill(static_cast<pid_t>(shown.page->webContent()->renderProcessId()), SIGKILL), 0);
    ASSERT_TRUE(pumpUntil([&] { return shown.page->currentView() == shown.page->messageView(); }, 60))
        << log.text();
    EXPECT_TRUE(messageText(shown.page).startsWith("Page loading status: ["))
        << messageText(shown.page).toStdString();
    EXPECT_FALSE(shown.page->messageView()->button()->isVisible());
    EXPECT_TRUE(log.mentions("render process terminated: status [")) << log.text();
}

// A hub window: the page's icon becomes the window's, a "redirect" from the portal opens the portal
// page in the browser with the session id, and Escape in the page closes the window.
TEST(HubWindowEngine, RedirectOpensThePortalPageAndEscapeCloses) {
    auto cloud = std::make_shared<FakeCloud>();
    cloud->status = 3;
    cloud->page = page("start.html");
    cloud->session = "S-1";
    LogCapture log;
    QDCloudPageWebViewWindow window(nullptr, cloud);
    QSignalSpy closed(&window, &QDCloudPageWebViewWindow::closeSignal);
    window.setParameters(NSTR("Computer (Overview)"));
    window.loadURL(NStringQt::stringWithQString(page("redirect.html")).get());
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return !cloud->opened.isEmpty(); }, 60)) << log.text();
    EXPECT_EQ(cloud->opened, QStringList{page("hub.html") + "?a=1&sessionid=S-1"});
    EXPECT_FALSE(log.mentions("S-1")) << log.text();

    window.loadURL(NStringQt::stringWithQString(page("start.html")).get());
    QDInfoPageCloud* shown = window.page();
    ASSERT_TRUE(pumpUntil([&] { return shown->currentView() == shown->webView(); }, 60)) << log.text();
    ASSERT_TRUE(pumpUntil([&] { return !window.windowIcon().isNull(); }, 60));
    EXPECT_EQ(window.windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(0x20, 0x80, 0xd0));

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kWindowWaitMilliseconds));
    QWidget* input = shown->webView()->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::keyClick(input, Qt::Key_A);  // other keys go to the page only
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(input, Qt::Key_Escape, Qt::ShiftModifier);
    ASSERT_TRUE(pumpUntil([&] { return closed.count() > 0; }));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
