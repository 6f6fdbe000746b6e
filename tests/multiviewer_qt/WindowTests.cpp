// The multi-viewer window driven by a real controller: the title and the Windows menu's entry, the
// settings dialog (one write per change, none on opening), a request held back while the settings are
// open, the authentication dialog's Esc, Cancel, Skip and Cancel all, its save switch, and the error
// page's Close.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "MultiViewerQtSupport.h"
#include "dialogs/QDPasswordRequester.h"
#include "dialogs/QDQDPPasswordRequester.h"
#include "dialogs/QDRequesterSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "multiviewer/qt/QDMVAuthDialogController.h"
#include "multiviewer/qt/QDMVRendererView.h"
#include "multiviewer/qt/QDMVSettingsDialog.h"
#include "multiviewer_scene/QDGLMultiViewerRenderer.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBSettings.h"
#include "support/LogCapture.h"
#include "widgets/QDTextCutting.h"

namespace mvqt {
namespace {

NRef<NString> ns(const char* text) {
    return NString::stringWithUTF8String(text);
}

NRef<NDictionary> requestNamed(const char* name) {
    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    request->setObjectForKey(ns(name).get(), NSTR("name"));
    NRef<NMutableArray> types = NMutableArray::array();
    types->addObject(NNumber::numberWithInt(2).get());
    request->setObjectForKey(types.get(), NSTR("availableTypes"));
    request->setObjectForKey(NNumber::numberWithBool(false).get(), NSTR("storeAuth"));
    return request;
}

void pressEscape(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

using WindowTest = MultiViewerWindowTest;

TEST_F(WindowTest, TheTitleCountsTheComputersAndTheMenuListsTheOpenWindow) {
    ASSERT_TRUE(open({}));
    QDQtMultiViewer* window = windowController();
    ASSERT_TRUE(window && window->window() && window->rendererView());
    ASSERT_TRUE(window->rendererView()->renderer());
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Quendal - Observing (0)"));
    auto entries = QDMultiViewerWindowsMenu::entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->windowsMenuTitle(), QStringLiteral("Quendal - Observing (0)"));

    struct Case {
        int32_t count;
        bool dropped;  // computers dropped on the grid: the scene's items follow too
        const char* title;
        int32_t sceneItems;
    };
    const Case cases[] = {{3, false, "Quendal - Observing (3)", 0},
                          {2, true, "Quendal - Observing (2)", 2},
                          {5, false, "Quendal - Observing (5)", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        window->setItemsCount(c.count, c.dropped);
        EXPECT_EQ(window->window()->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(window->windowsMenuTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(window->rendererView()->renderer()->itemCount(), c.sceneItems);
    }

    window->window()->close();
    pumpPosted();
    EXPECT_TRUE(QDMultiViewerWindowsMenu::entries().empty());
    EXPECT_EQ(host->removals, 1);
    // Closing again, or stopping after the close, changes nothing.
    window->close();
    window->stop();
    EXPECT_EQ(host->removals, 1);
}

TEST_F(WindowTest, TheSettingsDialogWritesOnceForEachChangeAndNothingOnOpening) {
    app->setDoubleForKey(2.5, NSTR("multiViewerSlideshowPeriod"));
    ASSERT_TRUE(open({}));
    QDQtMultiViewer* window = windowController();
    app->written.clear();
    window->rendererView()->performToolbarAction(kQDMVToolbarSettings);
    QDMVSettingsDialog* dialog = window->settingsDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
    EXPECT_FALSE(window->rendererView()->isEnabled());
    EXPECT_EQ(dialog->periodSlider()->value(), 2);
    EXPECT_EQ(dialog->periodLabel()->text(), QStringLiteral("2.5 sec"));
    EXPECT_EQ(app->totalWrites(), 0);

    struct Change {
        const char* key;
        std::function<void()> act;
        double expected;
    };
    const Change changes[] = {
        {"multiViewerSlideshowPeriod", [&] { dialog->periodSlider()->setValue(3); }, 3.0},
        {"multiViewerShowServerInfo", [&] { dialog->showInfoCheckBox()->click(); }, 0},
        {"multiViewerServerTitleType", [&] { dialog->titleTypeComboBox()->setCurrentIndex(1); }, 1},
        {"multiViewerShowUserIcon", [&] { dialog->showUserIconCheckBox()->setChecked(false); }, 0},
        {"multiViewerMoveMouseOnConnect", [&] { dialog->moveMouseCheckBox()->click(); }, 1},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.key);
        const int total = app->totalWrites();
        change.act();
        EXPECT_EQ(app->totalWrites(), total + 1);
        EXPECT_EQ(app->writes(change.key), 1);
        EXPECT_DOUBLE_EQ(app->doubleForKey(ns(change.key).get()), change.expected);
    }
    EXPECT_EQ(dialog->periodLabel()->text(), QStringLiteral("3.0 sec"));
    // Without computer information the title kind and the user icon cannot be chosen.
    EXPECT_FALSE(dialog->titleTypeComboBox()->isEnabled());
    EXPECT_FALSE(dialog->showUserIconCheckBox()->isEnabled());

    const int total = app->totalWrites();
    pressEscape(dialog);
    ASSERT_TRUE(pumpUntil([&] { return !window->settingsDialog(); }));
    EXPECT_TRUE(window->rendererView()->isEnabled());
    EXPECT_EQ(app->totalWrites(), total);
}

TEST_F(WindowTest, TheQualityButtonsWriteOnlyAChange) {
    ASSERT_TRUE(open({}));
    QDMVRendererView* view = windowController()->rendererView();
    ASSERT_EQ(view->imageQuality(), 1);
    const struct {
        int32_t tag;
        int writes;
        int32_t quality;
    } presses[] = {{kQDMVToolbarHighQuality, 0, 1},
                   {kQDMVToolbarLowQuality, 1, 0},
                   {kQDMVToolbarLowQuality, 1, 0},
                   {kQDMVToolbarHighQuality, 2, 1}};
    for (const auto& press : presses) {
        view->performToolbarAction(press.tag);
        EXPECT_EQ(app->writes("multiViewerImageQuality"), press.writes);
        EXPECT_EQ(view->imageQuality(), press.quality);
        EXPECT_EQ(view->toolbarButton(kQDMVToolbarLowQuality)->isSelected(), press.quality == 0);
        EXPECT_EQ(view->toolbarButton(kQDMVToolbarHighQuality)->isSelected(), press.quality == 1);
    }
}

TEST_F(WindowTest, ARequestArrivingWhileTheSettingsAreOpenShowsAfterThemOnlyTheLaterOne) {
    ASSERT_TRUE(open({}));
    QDQtMultiViewer* window = windowController();
    window->openSettings();
    ASSERT_TRUE(window->settingsDialog());
    NRef<NDictionary> first = requestNamed("first");
    NRef<NDictionary> second = requestNamed("second");
    window->requestSSHPassword(first.get());
    window->requestQDPAuthType(second.get());
    QDMVAuthDialogController* auth = window->authDialogController();
    EXPECT_FALSE(auth->dialog()->isVisible());
    EXPECT_EQ(window->pendingAuthKind(), kQDMVAuthQDPAuthType);

    window->settingsDialog()->close();
    ASSERT_TRUE(pumpUntil([&] { return auth->dialog() && auth->dialog()->isVisible(); }));
    EXPECT_EQ(auth->dialog()->windowTitle(), QStringLiteral("Authentication: second"));
    EXPECT_EQ(window->pendingAuthKind(), kQDMVAuthNone);
}

TEST_F(WindowTest, EscAndCancelAnswerEveryRequestPageAsCancel) {
    ASSERT_TRUE(open({}));
    QDQtMultiViewer* window = windowController();
    QDMVAuthDialogController* auth = window->authDialogController();
    struct Page {
        const char* name;
        std::function<void(NDictionary*)> show;
        const char* title;
    };
    const Page pages[] = {
        {"security", [&](NDictionary* r) { window->requestSecurityType(r); }, "Authentication: security"},
        {"ssh", [&](NDictionary* r) { window->requestSSHPassword(r); }, "SSH authentication: ssh"},
        {"key", [&](NDictionary* r) { window->requestSSHKeyPassphrase(r); }, "SSH authentication: key"},
        {"qdp", [&](NDictionary* r) { window->requestQDPAuthType(r); }, "Authentication: qdp"},
    };
    for (const Page& page : pages) {
        for (bool escape : {true, false}) {
            SCOPED_TRACE(std::string(page.name) + (escape ? " Esc" : " Cancel"));
            LogCapture log;
            NRef<NDictionary> request = requestNamed(page.name);
            page.show(request.get());
            ASSERT_TRUE(pumpUntil([&] { return auth->dialog() && auth->dialog()->isVisible(); }));
            EXPECT_EQ(auth->dialog()->windowTitle(), QString::fromUtf8(page.title));
            EXPECT_FALSE(window->rendererView()->isEnabled());
            EXPECT_TRUE(auth->connectButton()->isVisible());
            if (escape)
                pressEscape(auth->dialog());
            else
                auth->cancelButton()->click();
            EXPECT_FALSE(auth->dialog()->isVisible());
            EXPECT_TRUE(window->rendererView()->isEnabled());
            EXPECT_EQ(log.countLines("[MultiViewer     ] auth dialog cancelled."), 1) << log.text();
        }
    }
}

// The VNC and QDP credential pages offer "Save password" as a full viewer's do: first as the
// application setting says, and not at all for a computer whose settings are never saved.
TEST_F(WindowTest, CredentialPagesOfferToSavePasswordsAsTheConnectWindowDoes) {
    ASSERT_TRUE(open({}));
    QDQtMultiViewer* window = windowController();
    QDMVAuthDialogController* auth = window->authDialogController();
    for (const bool neverSaved : {false, true}) {
        for (const bool qdp : {false, true}) {
            SCOPED_TRACE(std::string(qdp ? "QDP" : "VNC") + (neverSaved ? ", never saved" : ""));
            NRef<RFBServerSettings> computer = RFBServerSettings::settingsWithConnectionType(
                qdp ? kQDConnectionTypeQDP : kQDConnectionTypeVNC, NSTR("desk"), NSTR("127.0.0.1"), nullptr);
            if (neverSaved) (void)computer->setBoolForKey(true, NSTR("settings.doNotSaveSettings"));
            NRef<NMutableDictionary> request = requestNamed("desk")->mutableDictionaryCopy();
            request->setObjectForKey(computer.get(), NSTR("settings"));
            if (qdp)
                window->requestQDPAuthType(request.get());
            else
                window->requestSecurityType(request.get());
            ASSERT_TRUE(pumpUntil([&] { return auth->dialog() && auth->dialog()->isVisible(); }));
            QDCheckBoxWithTextCutting* save = nullptr;
            bool stored = false;
            auto read = [&] {
                if (auto* vnc = qobject_cast<QDPasswordRequester*>(auth->page())) {
                    save = vnc->saveSwitch();
                    stored = vnc->storeAuthState();
                } else if (auto* own = qobject_cast<QDQDPPasswordRequester*>(auth->page())) {
                    save = own->saveSwitch();
                    stored = own->storeAuthState();
                }
            };
            read();
            if (neverSaved) {
                EXPECT_FALSE(save);
                EXPECT_FALSE(stored);
            } else {
                ASSERT_TRUE(save);
                EXPECT_EQ(save->isChecked(), qdRequesterSaveSwitchDefault());
                save->setChecked(true);
                read();
                EXPECT_TRUE(stored);
            }
            auth->cancelButton()->click();
            EXPECT_FALSE(auth->dialog()->isVisible());
        }
    }
}

TEST_F(WindowTest, SkipAndCancelAllShowOnlyWhileSeveralRequestsWait) {
    ASSERT_TRUE(open({}));
    QDQtMultiViewer* window = windowController();
    QDMVAuthDialogController* auth = window->authDialogController();
    window->setAuthQueueButtonsVisible(true);
    NRef<NDictionary> request = requestNamed("one");
    window->requestSSHPassword(request.get());
    ASSERT_TRUE(pumpUntil([&] { return auth->dialog()->isVisible(); }));
    EXPECT_TRUE(auth->skipButton()->isVisible());
    EXPECT_TRUE(auth->cancelAllButton()->isVisible());
    window->setAuthQueueButtonsVisible(false);
    EXPECT_FALSE(auth->skipButton()->isVisible());
    EXPECT_FALSE(auth->cancelAllButton()->isVisible());

    window->setAuthQueueButtonsVisible(true);
    const struct {
        QPushButton* button;
        const char* line;
    } answers[] = {{auth->skipButton(), "[MultiViewer     ] auth dialog skipped."},
                   {auth->cancelAllButton(), "[MultiViewer     ] auth dialog cancelled all."}};
    for (const auto& answer : answers) {
        LogCapture log;
        window->requestSSHPassword(request.get());
        ASSERT_TRUE(pumpUntil([&] { return auth->dialog()->isVisible(); }));
        answer.button->click();
        EXPECT_FALSE(auth->dialog()->isVisible());
        EXPECT_EQ(log.countLines(answer.line), 1) << log.text();
    }
}

// The error page runs modally; Close (or Esc) after a renderer failure ends the whole multi-viewer.
TEST_F(WindowTest, TheErrorPagesCloseEndsTheMultiViewer) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "Close");
        host->removals = 0;
        ASSERT_TRUE(open({}));
        QDQtMultiViewer* window = windowController();
        QString title, header;
        bool connectShown = true;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QDialog* page = activeModalDialog();
            if (!page || !page->isVisible()) return;
            poll.stop();
            QDMVAuthDialogController* auth = window->authDialogController();
            title = page->windowTitle();
            header = auth->headerLabel()->text();
            connectShown = auth->connectButton()->isVisible();
            if (escape)
                pressEscape(page);
            else
                auth->cancelButton()->click();
        });
        poll.start();
        window->rendererError(QStringLiteral("The device went away."));
        poll.stop();
        EXPECT_EQ(title, QStringLiteral("Observer error"));
        EXPECT_EQ(header, QStringLiteral("Error"));
        EXPECT_FALSE(connectShown);
        ASSERT_TRUE(pumpUntil([&] { return host->removals == 1; }));
        EXPECT_FALSE(window->window());
        EXPECT_TRUE(QDMultiViewerWindowsMenu::entries().empty());
        pumpPosted();
        host->held = nullptr;
        controller = nullptr;
        windowController_ = nullptr;
    }
}

}  // namespace
}  // namespace mvqt
