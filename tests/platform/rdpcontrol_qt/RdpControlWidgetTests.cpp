// The RDP control's container widget on an Xvfb of the program's own (xcb): the control's windows, full
// screen with and without the container handling it, the certificate question with the authentication
// warning events around it, the window menu, and sessions of xrdp (tests/peers/RdpPeers.h) drawn into the
// output window, read back from the X server's screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "peers/PeerProcess.h"
#include "peers/RdpPeers.h"
#include "peers/VNCPeers.h"
#include "peers/XvfbDisplay.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/RdpControlStartup.h"
#include "platform/rdpcontrol/XrdpWorld.h"
#include "platform/rdpcontrol/qt/NRdpControlWidget.h"
#include "platform/rdpcontrol/qt/NWindowMenu.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace {

// The program's X server and Qt's runtime folder: made before the application object, and gone after
// it (static objects end after main returns; the server is made second, so it is stopped first).
TempFolder& runtimeFolder() {
    static TempFolder folder("xdg-runtime");
    return folder;
}
peers::XvfbDisplay& screen() {
    static peers::XvfbDisplay display;
    return display;
}

}  // namespace

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
    catalog.include(nstartupOfferRdpControl);
}

bool ntestNeedsQtApplication() {
    return true;
}

std::unique_ptr<QCoreApplication> ntestMakeApplication(int& argc, char** argv) {
    if (::testing::GTEST_FLAG(list_tests)) return std::make_unique<QCoreApplication>(argc, argv);
    const std::string folder = runtimeFolder().path();
    if (!screen().start(folder, 1280, 1024)) {
        std::fprintf(stderr, "Xvfb did not start (package xvfb): %s\n", screen().log().c_str());
        std::abort();
    }
    setenv("DISPLAY", screen().display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", runtimeFolder().path().c_str(), 1);
    return std::make_unique<QApplication>(argc, argv);
}

namespace {

std::u16string u16(const char* text) {
    return nrdpUTF16(text);
}

// The container with every event it emitted, by the generic signal's names.
struct Container {
    NRdpControlWidget widget;
    std::vector<std::string> events;
    std::vector<int> disconnectReasons;
    std::vector<std::string> typed;

    Container() {
        QObject::connect(&widget, &NRdpControlWidget::signal,
                         [this](const QString& name, int argc, void* argv) {
                             events.push_back(name.toStdString());
                             if (name == "OnDisconnected(int)" && argc == 1)
                                 disconnectReasons.push_back(static_cast<NRdpVariant*>(argv)[0].int32);
                         });
        // The string-based connects of the viewer find the typed signals by these signatures.
        const struct {
            const char* signature;
            void (NRdpControlWidget::*signal)();
        } watched[] = {
            {"OnConnecting()", &NRdpControlWidget::OnConnecting},
            {"OnConnected()", &NRdpControlWidget::OnConnected},
            {"OnLoginComplete()", &NRdpControlWidget::OnLoginComplete},
            {"OnAuthenticationWarningDisplayed()", &NRdpControlWidget::OnAuthenticationWarningDisplayed},
            {"OnAuthenticationWarningDismissed()", &NRdpControlWidget::OnAuthenticationWarningDismissed},
            {"OnEnterFullScreenMode()", &NRdpControlWidget::OnEnterFullScreenMode},
            {"OnLeaveFullScreenMode()", &NRdpControlWidget::OnLeaveFullScreenMode},
            {"OnRequestLeaveFullScreen()", &NRdpControlWidget::OnRequestLeaveFullScreen},
            {"OnRequestContainerMinimize()", &NRdpControlWidget::OnRequestContainerMinimize},
        };
        for (const auto& entry : watched) {
            const std::string name = entry.signature;
            EXPECT_GE(widget.metaObject()->indexOfSignal(entry.signature), 0) << name;
            QObject::connect(&widget, entry.signal, &widget, [this, name] { typed.push_back(name); });
        }
    }
    template <class T>
    NComPtr<T> as() {
        NComPtr<T> out;
        EXPECT_EQ(widget.queryInterface(T::kIID, out.putVoid()), kNComOK);
        return out;
    }
    bool has(const std::string& name) const {
        return std::find(events.begin(), events.end(), name) != events.end();
    }
    size_t count(const std::string& name) const {
        return size_t(std::count(events.begin(), events.end(), name));
    }
    std::string trace() const {
        std::string text;
        for (const std::string& event : events) text += event + " ";
        return text;
    }
};

TEST(RdpControlWidget, MakesTheControlOfItsClassIdWithItsWindows) {
    struct Row {
        const char* classId;
        bool made;
    } rows[] = {
        {"{7cacbd7b-0d99-468f-ac33-22e495c0afe5}", true},
        {"7CACBD7B-0D99-468F-AC33-22E495C0AFE5", true},
        {"{7cacbd7b-0d99-468f-ac33-22e495c0afe6}", false},  // no such class
        {"{7cacbd7b-0d99-468f-ac33}", false},
        {"not a class id", false},
    };
    for (const Row& row : rows) {
        NRdpControlWidget widget;
        EXPECT_EQ(widget.setControl(row.classId), row.made) << row.classId;
        EXPECT_EQ(widget.isNull(), !row.made) << row.classId;
        NComPtr<IMsRdpClient> client;
        EXPECT_EQ(widget.queryInterface(IMsRdpClient::kIID, client.putVoid()),
                  row.made ? kNComOK : kNComNoInterface);
        if (!row.made) {
            EXPECT_EQ(widget.controlMainWindow(), nullptr);
            continue;
        }
        EXPECT_EQ(widget.control(), QStringLiteral("{7cacbd7b-0d99-468f-ac33-22e495c0afe5}"));
        ASSERT_NE(widget.controlMainWindow(), nullptr);
        EXPECT_EQ(widget.controlMainWindow()->objectName(), "UIMainClass");
        ASSERT_NE(widget.controlOutputWindow(), nullptr);
        EXPECT_EQ(widget.controlOutputWindow()->objectName(), "OPWindowClass");
        EXPECT_TRUE(widget.controlMainWindow()->isAncestorOf(widget.controlOutputWindow()));
        widget.clear();
        EXPECT_TRUE(widget.isNull());
        EXPECT_EQ(widget.controlMainWindow(), nullptr);
    }
}

// The window menu: items by position and id, states, radio marks in a range, submenus whose choices
// come to the menu, calls that cannot be done, and its "Close" closing the window.
TEST(RdpControlWidget, TheWindowMenuTakesItemsByPositionAndTellsTheChosenId) {
    NRdpControlWidget widget;
    NWindowMenu* menu = widget.systemMenu();
    ASSERT_EQ(menu->itemCount(), 1);
    EXPECT_EQ(menu->action(kNRdpSystemCommandClose)->text(), QStringLiteral("Close"));
    auto* sub = new NWindowMenu;
    for (uint32_t id : {0x10u, 0x11u, 0x12u})
        EXPECT_TRUE(sub->insertItem(sub->itemCount(), id, QString::number(id)));
    EXPECT_TRUE(menu->insertItem(0, 0x1, QStringLiteral("Sub"), sub));
    EXPECT_TRUE(menu->insertSeparator(1));
    EXPECT_TRUE(menu->insertItem(2, 0x2, QStringLiteral("Two"), nullptr, kNWindowMenuChecked));
    EXPECT_EQ(menu->itemCount(), 4);
    EXPECT_EQ(menu->menu()->actions().last(), menu->action(kNRdpSystemCommandClose));
    EXPECT_TRUE(menu->action(0x2)->isChecked());

    struct Row {
        bool done;
        uint32_t error;
    };
    const Row rows[] = {{menu->insertItem(5, 0x3, QStringLiteral("Far")), kNWindowMenuErrorPosition},
                        {menu->insertSeparator(-1), kNWindowMenuErrorPosition},
                        {menu->setItemText(0x99, QStringLiteral("x")), kNWindowMenuErrorNoItem},
                        {menu->setItemState(0x99, 0), kNWindowMenuErrorNoItem},
                        {sub->checkRadioItem(0x10, 0x12, 0x13), kNWindowMenuErrorNoItem}};
    for (const Row& row : rows) EXPECT_FALSE(row.done);
    EXPECT_EQ(menu->lastError(), kNWindowMenuErrorNoItem);
    EXPECT_EQ(menu->itemCount(), 4);

    EXPECT_TRUE(menu->setItemState(0x2, kNWindowMenuGrayed));
    EXPECT_FALSE(menu->action(0x2)->isEnabled());
    EXPECT_FALSE(menu->action(0x2)->isChecked());
    EXPECT_TRUE(menu->setItemText(0x11, QStringLiteral("eleven")));  // found in the submenu
    EXPECT_TRUE(sub->checkRadioItem(0x10, 0x12, 0x11));
    EXPECT_TRUE(sub->action(0x11)->isChecked());
    EXPECT_TRUE(sub->checkRadioItem(0x10, 0x11, 0x12));
    EXPECT_FALSE(sub->action(0x11)->isChecked());
    EXPECT_TRUE(sub->action(0x12)->isChecked());

    std::vector<uint32_t> chosen;
    QObject::connect(menu, &NWindowMenu::commandChosen, [&](uint32_t id) { chosen.push_back(id); });
    menu->action(0x11)->trigger();
    menu->action(0x2)->setEnabled(true);
    menu->action(0x2)->trigger();
    EXPECT_EQ(chosen, (std::vector<uint32_t>{0x11, 0x2}));

    widget.show();
    ASSERT_TRUE(pumpUntil([&] { return widget.isVisible(); }));
    menu->action(kNRdpSystemCommandClose)->trigger();
    EXPECT_FALSE(widget.isVisible());
}

QAbstractButton* barButton(NRdpControlWidget& widget, const char* name) {
    QWidget* bar = widget.connectionBar();
    return bar ? bar->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

TEST(RdpControlWidget, FullScreenWhenTheContainerHandlesIt) {
    Container c;
    ASSERT_TRUE(c.widget.setControl(kNRdpControlClassIdText));
    ASSERT_EQ(c.as<IMsTscAdvancedSettings>()->put_ContainerHandledFullScreen(1), kNComOK);
    ASSERT_EQ(c.as<IMsRdpClientNonScriptable3>()->put_ConnectionBarText(u"office-pc"), kNComOK);
    c.widget.resize(800, 600);
    c.widget.show();
    ASSERT_TRUE(pumpUntil([&] { return c.widget.isVisible(); }));

    NComPtr<IMsRdpClient> client = c.as<IMsRdpClient>();
    ASSERT_EQ(client->put_FullScreen(kNVariantTrue), kNComOK);
    ASSERT_NE(c.widget.connectionBar(), nullptr);
    EXPECT_TRUE(c.widget.connectionBar()->isVisible());
    EXPECT_EQ(c.widget.connectionBar()->findChild<QLabel*>("title")->text(), "office-pc");

    // The container made the change: the control reports no entering of its own.
    ASSERT_NE(barButton(c.widget, "minimize"), nullptr);
    barButton(c.widget, "minimize")->click();
    EXPECT_EQ(c.count("OnRequestContainerMinimize()"), 1u);
    barButton(c.widget, "restore")->click();
    EXPECT_EQ(c.count("OnRequestLeaveFullScreen()"), 1u);
    EXPECT_FALSE(c.has("OnEnterFullScreenMode()"));
    EXPECT_EQ(c.widget.connectionBar(), nullptr);
    NVariantBool on = kNVariantTrue;
    EXPECT_EQ(client->get_FullScreen(&on), kNComOK);
    EXPECT_EQ(on, kNVariantFalse);
    EXPECT_EQ(c.typed,
              (std::vector<std::string>{"OnRequestContainerMinimize()", "OnRequestLeaveFullScreen()"}));
}

TEST(RdpControlWidget, OwnFullScreenWindowWhenTheContainerDoesNot) {
    Container c;
    ASSERT_TRUE(c.widget.setControl(kNRdpControlClassIdText));
    c.widget.resize(640, 480);
    c.widget.show();
    ASSERT_TRUE(pumpUntil([&] { return c.widget.isVisible(); }));
    NComPtr<IMsRdpClient> client = c.as<IMsRdpClient>();
    ASSERT_EQ(client->put_FullScreenTitle(u"office-pc - full screen"), kNComOK);

    ASSERT_EQ(client->put_FullScreen(kNVariantTrue), kNComOK);
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnEnterFullScreenMode()"); })) << c.trace();
    QWidget* own = c.widget.controlMainWindow()->window();
    ASSERT_NE(own, c.widget.window());
    EXPECT_EQ(own->windowTitle(), "office-pc - full screen");
    ASSERT_TRUE(pumpUntil([&] { return (own->windowState() & Qt::WindowFullScreen) != 0; }));
    EXPECT_TRUE(pumpUntil([&] { return own->geometry() == own->screen()->geometry(); }))
        << own->geometry().width() << "x" << own->geometry().height();

    ASSERT_NE(barButton(c.widget, "restore"), nullptr);
    barButton(c.widget, "restore")->click();
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnLeaveFullScreenMode()"); })) << c.trace();
    EXPECT_EQ(c.widget.controlMainWindow()->parentWidget(), &c.widget);
    NVariantBool on = kNVariantTrue;
    EXPECT_EQ(client->get_FullScreen(&on), kNComOK);
    EXPECT_EQ(on, kNVariantFalse);
    EXPECT_EQ(c.typed, (std::vector<std::string>{"OnEnterFullScreenMode()", "OnLeaveFullScreenMode()"}));
}

// ---- sessions of xrdp ----

constexpr uint32_t kSessionColour = 0xff8000;

class XrdpInWidget : public XrdpWorld {
protected:
    XrdpInWidget() : XrdpWorld("rdpcontrol-widget") {}

    void configure(Container& c) {
        NComPtr<IMsRdpClient> client = c.as<IMsRdpClient>();
        EXPECT_EQ(client->put_Server(u"127.0.0.1"), kNComOK);
        EXPECT_EQ(client->put_UserName(u16(peers::kRdpTestUser).c_str()), kNComOK);
        EXPECT_EQ(client->put_DesktopWidth(800), kNComOK);
        EXPECT_EQ(client->put_DesktopHeight(600), kNComOK);
        NComPtr<IMsRdpClientAdvancedSettings> advanced = c.as<IMsRdpClientAdvancedSettings>();
        EXPECT_EQ(advanced->put_RDPPort(server_.port()), kNComOK);
        EXPECT_EQ(advanced->put_ClearTextPassword(u16(peers::kRdpTestPassword).c_str()), kNComOK);
        EXPECT_EQ(c.as<IMsRdpClientAdvancedSettings2>()->put_EnableAutoReconnect(kNVariantFalse), kNComOK);
    }
    // The X server's pixel under the centre of the output window.
    uint32_t shownCentre(Container& c) {
        QWidget* output = c.widget.controlOutputWindow();
        const QPoint centre = output->mapToGlobal(output->rect().center());
        peers::XvfbDisplay::Screenshot shot;
        if (!screen().screenshot(&shot)) return 0;
        return shot.pixel(centre.x(), centre.y());
    }
    QAbstractButton* promptButton(Container& c, const char* name) {
        QWidget* prompt = c.widget.certificatePrompt();
        return prompt ? prompt->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    }
};

TEST_F(XrdpInWidget, AsksAboutTheCertificateThenShowsTheSessionUntilTheServerGoes) {
    Container c;
    ASSERT_TRUE(c.widget.setControl(kNRdpControlClassIdText));
    configure(c);
    c.widget.resize(820, 620);
    c.widget.show();
    ASSERT_EQ(c.as<IMsRdpClient>()->Connect(), kNComOK);

    ASSERT_TRUE(pumpUntil([&] { return promptButton(c, "accept") != nullptr; }, 60.0)) << c.trace();
    EXPECT_TRUE(c.has("OnAuthenticationWarningDisplayed()"));
    EXPECT_FALSE(c.has("OnAuthenticationWarningDismissed()"));
    // In the middle of the session's window, above it and with the keyboard.
    QWidget* prompt = c.widget.certificatePrompt();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == prompt; }, 30.0));
    const QPoint offset = prompt->frameGeometry().center() - c.widget.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
    const QString details = c.widget.certificatePrompt()->findChild<QLabel*>("details")->text();
    EXPECT_TRUE(details.contains(QString::fromStdString(server_.fingerprint()))) << details.toStdString();
    promptButton(c, "accept")->click();

    ASSERT_TRUE(pumpUntil([&] { return c.has("OnLoginComplete()"); }, 60.0)) << c.trace() << server_.log();
    ASSERT_TRUE(pumpUntil([&] { return shownCentre(c) == kSessionColour; }, 60.0))
        << std::hex << shownCentre(c);
    EXPECT_EQ(c.widget.controlOutputWindow()->size(), QSize(800, 600));
    EXPECT_EQ(NRdpTrustStore().check("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()),
              NRdpTrustStore::Verdict::kTrusted);
    const std::vector<std::string> order = {"OnConnecting()", "OnAuthenticationWarningDisplayed()",
                                            "OnAuthenticationWarningDismissed()", "OnConnected()",
                                            "OnLoginComplete()"};
    std::vector<std::string> seen;
    for (const std::string& event : c.events)
        if (std::find(order.begin(), order.end(), event) != order.end()) seen.push_back(event);
    EXPECT_EQ(seen, order) << c.trace();
    EXPECT_EQ(c.typed, order);

    server_.killServer();
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnDisconnected(int)"); }, 60.0)) << c.trace();
    ASSERT_EQ(c.disconnectReasons.size(), 1u);
    EXPECT_GT(c.disconnectReasons[0], 2) << "the end of a killed server is not graceful";
}

TEST_F(XrdpInWidget, ACertificateNotAcceptedEndsTheConnectionAndIsNotKept) {
    const std::string other = [] {
        std::string text;
        for (int i = 0; i < 32; ++i) text += std::string(i ? ":" : "") + "0f";
        return text;
    }();
    // The answer: a button clicked, the dialog closed, or keys typed on the X display (xdotool) into
    // the question, which has the keyboard.
    struct Row {
        const char* name;
        bool keptBefore;  // another certificate was trusted for the server
        const char* answer;
        bool changedWarning;
        std::vector<std::string> keys;
    } rows[] = {
        {"new, cancelled, asked before the window shows", false, "refuse", false, {}},
        {"changed, cancelled", true, "refuse", true, {}},
        {"changed, dialog closed", true, "close", true, {}},
        // Enter and Escape never trust, nor Enter on the trusting button itself.
        {"new, Enter", false, "keys", false, {"Return"}},
        {"changed, Enter", true, "keys", true, {"Return"}},
        {"new, Escape", false, "keys", false, {"Escape"}},
        {"changed, Escape", true, "keys", true, {"Escape"}},
        {"changed, Enter on the trusting button", true, "keys", true, {"shift+Tab", "Return"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NRdpTrustStore::forgetAllInMemory();
        std::remove(folder_.file("trusted").c_str());
        if (row.keptBefore) {
            ASSERT_TRUE(NRdpTrustStore().trust("127.0.0.1", uint16_t(server_.port()), other));
        }
        Container c;
        ASSERT_TRUE(c.widget.setControl(kNRdpControlClassIdText));
        configure(c);
        const bool windowShown = &row != &rows[0];
        if (windowShown) c.widget.show();
        ASSERT_EQ(c.as<IMsRdpClient>()->Connect(), kNComOK);
        ASSERT_TRUE(pumpUntil([&] { return promptButton(c, "refuse") != nullptr; }, 60.0)) << c.trace();
        if (!windowShown) {
            // No window to stand on yet: in the middle of the screen's work area, with the keyboard.
            QWidget* prompt = c.widget.certificatePrompt();
            ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == prompt; }, 30.0));
            const QPoint offset = prompt->frameGeometry().center() -
                                  QGuiApplication::primaryScreen()->availableGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        }
        const QString message = c.widget.certificatePrompt()->findChild<QLabel*>("message")->text();
        EXPECT_EQ(message.contains("has changed"), row.changedWarning) << message.toStdString();
        if (std::string(row.answer) == "close") {
            c.widget.certificatePrompt()->close();
        } else if (std::string(row.answer) == "keys") {
            QWidget* prompt = c.widget.certificatePrompt();
            ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == prompt; }, 30.0));
            ASSERT_EQ(QApplication::focusWidget(), promptButton(c, "refuse"));
            for (const std::string& key : row.keys) {
                ASSERT_TRUE(peers::runOnDisplay(screen().display(), {"xdotool", "key", key}).ok());
                if (key == "shift+Tab") {
                    ASSERT_TRUE(pumpUntil(
                        [&] { return QApplication::focusWidget() == promptButton(c, "accept"); }, 30.0));
                }
            }
        } else {
            promptButton(c, row.answer)->click();
        }
        ASSERT_TRUE(pumpUntil([&] { return c.has("OnDisconnected(int)"); }, 60.0)) << c.trace();
        EXPECT_EQ(c.count("OnAuthenticationWarningDismissed()"), 1u);
        EXPECT_FALSE(c.has("OnConnected()"));
        EXPECT_EQ(c.disconnectReasons, std::vector<int>{kNRdpDisconnectCertificateRefused});
        std::string kept;
        const NRdpTrustStore::Verdict verdict =
            NRdpTrustStore().check("127.0.0.1", uint16_t(server_.port()), server_.fingerprint(), &kept);
        EXPECT_EQ(verdict,
                  row.keptBefore ? NRdpTrustStore::Verdict::kChanged : NRdpTrustStore::Verdict::kUnknown);
        EXPECT_EQ(kept, row.keptBefore ? other : std::string());
    }
}

// While a lost session is reconnected its picture stands still: the container dims it and says which
// attempt it is, on the screen, until the session is back.
TEST_F(XrdpInWidget, AReconnectingSessionSaysSoOverItsPicture) {
    Container c;
    ASSERT_TRUE(c.widget.setControl(kNRdpControlClassIdText));
    configure(c);
    EXPECT_EQ(c.as<IMsRdpClientAdvancedSettings2>()->put_EnableAutoReconnect(kNVariantTrue), kNComOK);
    ASSERT_TRUE(NRdpTrustStore().trust("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()));
    c.widget.resize(820, 620);
    c.widget.show();
    ASSERT_EQ(c.as<IMsRdpClient>()->Connect(), kNComOK);
    ASSERT_TRUE(pumpUntil([&] { return shownCentre(c) == kSessionColour; }, 60.0)) << c.trace();
    EXPECT_FALSE(c.widget.reconnectNotice());

    server_.killServer();
    ASSERT_TRUE(pumpUntil([&] { return c.widget.reconnectNotice() != nullptr; }, 60.0)) << c.trace();
    auto* notice = qobject_cast<QLabel*>(c.widget.reconnectNotice());
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("Reconnecting"))) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(QStringLiteral("attempt 1 of 20"))) << notice->text().toStdString();
    EXPECT_EQ(notice->geometry(), c.widget.controlMainWindow()->rect());
    // On the X server's screen the session's colour is dimmed under the notice (away from its text).
    auto shownNearCorner = [&] {
        QWidget* output = c.widget.controlOutputWindow();
        peers::XvfbDisplay::Screenshot shot;
        if (!screen().screenshot(&shot)) return 0u;
        const QPoint at = output->mapToGlobal(QPoint(20, 20));
        return shot.pixel(at.x(), at.y());
    };
    EXPECT_TRUE(pumpUntil(
        [&] {
            const uint32_t shown = shownNearCorner();
            return shown != 0 && shown != kSessionColour && ((shown >> 16) & 0xff) < 0x80;
        },
        30.0))
        << std::hex << shownNearCorner();

    ASSERT_TRUE(server_.startAgain()) << server_.error();
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnAutoReconnected()"); }, 120.0)) << c.trace() << server_.log();
    EXPECT_FALSE(c.widget.reconnectNotice());
    EXPECT_TRUE(pumpUntil([&] { return shownCentre(c) == kSessionColour; }, 60.0))
        << std::hex << shownCentre(c);
    EXPECT_EQ(c.as<IMsRdpClient>()->Disconnect(), kNComOK);
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnDisconnected(int)"); }, 60.0)) << c.trace();
}

TEST_F(XrdpInWidget, ALocalStopEndsWithReasonOneAndClearingStopsTheConnection) {
    Container c;
    ASSERT_TRUE(c.widget.setControl(kNRdpControlClassIdText));
    configure(c);
    ASSERT_TRUE(NRdpTrustStore().trust("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()));
    c.widget.show();
    ASSERT_EQ(c.as<IMsRdpClient>()->Connect(), kNComOK);
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnConnected()"); }, 60.0)) << c.trace();
    EXPECT_FALSE(c.has("OnAuthenticationWarningDisplayed()"));  // pinned before
    ASSERT_EQ(c.as<IMsRdpClient>()->Disconnect(), kNComOK);
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnDisconnected(int)"); }, 60.0)) << c.trace();
    EXPECT_EQ(c.disconnectReasons, std::vector<int>{kNRdpDisconnectLocal});

    // Connected again, then the container lets the control go: no event comes afterwards.
    ASSERT_EQ(c.as<IMsRdpClient>()->Connect(), kNComOK);
    ASSERT_TRUE(pumpUntil([&] { return c.count("OnConnected()") == 2; }, 60.0)) << c.trace();
    const size_t before = c.events.size();
    c.widget.clear();
    pumpFor(0.5);
    EXPECT_EQ(c.events.size(), before) << c.trace();
}

// Text copied on either side is pasted on the other: the session's clipboard read and written with
// xclip on its X display (the session lets the test's user in).
TEST_F(XrdpInWidget, TextClipboardGoesBothWays) {
    if (!peers::runCommand({"sh", "-c", "command -v xclip"}).ok()) GTEST_SKIP() << "xclip is missing";
    QGuiApplication::clipboard()->setText(QStringLiteral("copied here \u00e9\u4e2d"));
    Container c;
    ASSERT_TRUE(c.widget.setControl(kNRdpControlClassIdText));
    configure(c);
    ASSERT_TRUE(NRdpTrustStore().trust("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()));
    c.widget.show();
    ASSERT_EQ(c.as<IMsRdpClient>()->Connect(), kNComOK);
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnLoginComplete()"); }, 60.0)) << c.trace();
    const std::string display = server_.waitForSessionDisplay();
    ASSERT_FALSE(display.empty());

    std::string pasted;
    ASSERT_TRUE(pumpUntil(
        [&] {
            peers::CommandResult read =
                peers::runCommand({"xclip", "-o", "-selection", "clipboard", "-display", display}, "", 10.0);
            pasted = read.output;
            return read.ok() && pasted == "copied here \xc3\xa9\xe4\xb8\xad";
        },
        60.0))
        << pasted;

    // xclip keeps the remote clipboard until it is stopped.
    peers::PeerProcess owner;
    ASSERT_TRUE(owner.start(
        {"sh", "-c", "printf 'copied there' | xclip -i -quiet -selection clipboard -display " + display},
        folder_.file("xclip.log")));
    EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text() == "copied there"; }, 60.0))
        << QGuiApplication::clipboard()->text().toStdString();
    owner.stop();
}

// Keys typed into the output window arrive in the session as the same keys: xdotool types on this
// program's display, and xev on the session's root window reports what the session got.
TEST_F(XrdpInWidget, KeysTypedInTheOutputWindowReachTheSession) {
    for (const char* program : {"xdotool", "xev"})
        if (!peers::runCommand({"sh", "-c", std::string("command -v ") + program}).ok())
            GTEST_SKIP() << program << " is missing";
    Container c;
    ASSERT_TRUE(c.widget.setControl(kNRdpControlClassIdText));
    configure(c);
    ASSERT_TRUE(NRdpTrustStore().trust("127.0.0.1", uint16_t(server_.port()), server_.fingerprint()));
    c.widget.show();
    ASSERT_EQ(c.as<IMsRdpClient>()->Connect(), kNComOK);
    ASSERT_TRUE(pumpUntil([&] { return c.has("OnLoginComplete()"); }, 60.0)) << c.trace();
    const std::string display = server_.waitForSessionDisplay();
    ASSERT_FALSE(display.empty());
    peers::PeerProcess watcher;
    const std::string log = folder_.file("xev.log");
    ASSERT_TRUE(watcher.start({"xev", "-root", "-event", "keyboard", "-display", display}, log));

    QWidget* output = c.widget.controlOutputWindow();
    output->activateWindow();
    output->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return output->hasFocus(); }));
    // Typed again until the watcher, which starts on its own time, has seen it.
    struct Key {
        const char* name;
        const char* seen;
    } keys[] = {{"a", "keysym 0x61, a)"}, {"Return", "keysym 0xff0d, Return)"}, {"F5", "keysym 0xffc2, F5)"}};
    for (const Key& key : keys) {
        EXPECT_TRUE(pumpUntil(
            [&] {
                (void)peers::runCommand({"xdotool", "key", key.name}, "", 10.0,
                                        {"DISPLAY=" + screen().display()});
                pumpFor(0.2);
                return readFile(log).find(key.seen) != std::string::npos;
            },
            60.0))
            << key.name << ": " << readFile(log);
    }
    watcher.stop();
}

}  // namespace
