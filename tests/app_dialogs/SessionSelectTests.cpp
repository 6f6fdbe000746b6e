// The two session-choice pages: the own protocol's session buttons and the guest/virtual choice with
// its texts and style sheets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include "DialogsTestSupport.h"
#include "dialogs/QDSessionSelectRequesters.h"

namespace {

NRef<NDictionary> sessionEntry(const char* name, const char* sessionID, bool isNew, bool isConsole,
                               bool isRoot) {
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    if (name) entry->setObjectForKey(S(name).get(), kQDSessionEntryName);
    if (sessionID) entry->setObjectForKey(S(sessionID).get(), kQDSessionEntrySessionID);
    entry->setBoolForKey(isNew, kQDSessionEntryIsNew);
    entry->setBoolForKey(isConsole, kQDSessionEntryIsConsole);
    entry->setBoolForKey(isRoot, kQDSessionEntryIsRoot);
    return entry;
}

QStringList textsOf(const QList<QPushButton*>& buttons) {
    QStringList texts;
    for (QPushButton* button : buttons) texts << button->text();
    return texts;
}

QStringList textsOf(const QList<QLabel*>& labels) {
    QStringList texts;
    for (QLabel* label : labels) texts << label->text();
    return texts;
}

TEST(QDPSessionSelectRequester, SortsEntriesIntoNewConsoleAndOthers) {
    struct Case {
        const char* name;
        std::vector<NRef<NDictionary>> entries;
        QStringList buttons;
        QStringList sections;
    } cases[] = {
        {"all kinds",
         {sessionEntry("b-first", "o1", false, false, false),
          sessionEntry("Create new session", "__newSession__", true, false, false),
          sessionEntry("console user", "c1", false, true, true),
          sessionEntry("a-second", "o2", false, false, false)},
         {"Create new session", "Logon screen", "b-first", "a-second"},
         {"Session on display:", "Other sessions:"}},
        {"two consoles: the later one wins",
         {sessionEntry("first console", "c1", false, true, false),
          sessionEntry("second console", "c2", false, true, false)},
         {"second console"},
         {"Session on display:"}},
        {"nothing", {}, {}, {}},
        {"an ampersand is no shortcut mark",
         {sessionEntry("Tom & Jerry", "o1", false, false, false)},
         {"Tom && Jerry"},
         {"Other sessions:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NMutableArray> sessions = NMutableArray::array();
        for (const NRef<NDictionary>& entry : c.entries) sessions->addObject(entry.get());
        sessions->addObject(NSTR("not a dictionary"));
        QDQDPSessionSelectRequester requester(sessions.get());
        EXPECT_EQ(textsOf(requester.sessionButtons()), c.buttons);
        EXPECT_EQ(textsOf(requester.sectionLabels()), c.sections);
    }
}

TEST(QDPSessionSelectRequester, AClickEmitsTheSessionIDOnlyWhenThereIsOne) {
    NRef<NArray> sessions =
        NArray::arrayWithObjects(sessionEntry("with id", "s-42", false, false, false).get(),
                                 sessionEntry("without id", nullptr, false, false, false).get());
    QDQDPSessionSelectRequester requester(sessions.get());
    QSignalSpy selected(&requester, &QDQDPSessionSelectRequester::sessionSelected);
    ASSERT_EQ(requester.sessionButtons().size(), 2);
    requester.sessionButtons()[1]->click();
    EXPECT_EQ(selected.count(), 0);
    requester.sessionButtons()[0]->click();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), QStringLiteral("s-42"));
    requester.setControlsEnabled();
    for (QPushButton* button : requester.sessionButtons()) EXPECT_FALSE(button->isEnabled());
}

TEST(SessionSelectRequester, TextsFollowTheRequest) {
    struct Case {
        const char* userOnConsole;
        const char* userLoggingIn;
        bool wouldAsk;
        bool wouldLogin;
        QString heading;
        QString guestHint;
        QString virtualHint;
        QString virtualSet;
    } cases[] = {
        {"alice", "bob", false, false, "\"alice\" is currently using the display on \"Office\"",
         "Share the display with \"alice\" and see all actions.",
         "Log in as \"bob\" without interrupting \"\"alice\"\" and view your desktop.",
         "session_select_virtual"},
        {nullptr, nullptr, true, true, "Remote user is currently using the display on \"Office\"",
         "Remote user will be asked to grant permission and will be able to see all your actions on the "
         "workload.",
         "Log in without interrupting Remote user.", "session_select_virtual_login"},
        {"<b>mallory</b>", nullptr, false, true,
         "\"<b>mallory</b>\" is currently using the display on \"Office\"",
         "Share the display with \"<b>mallory</b>\" and see all actions.",
         "Log in without interrupting \"<b>mallory</b>\".", "session_select_virtual_login"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading.toStdString());
        NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
        if (c.userOnConsole)
            request->setObjectForKey(S(c.userOnConsole).get(), kSessionRequesterUserOnConsole);
        if (c.userLoggingIn)
            request->setObjectForKey(S(c.userLoggingIn).get(), kSessionRequesterUserLoggingIn);
        request->setObjectForKey(NSTR("Office"), kSessionRequesterComputerName);
        request->setBoolForKey(c.wouldAsk, kSessionRequesterWouldAsk);
        request->setBoolForKey(c.wouldLogin, kQDMVControllerRequestWouldLogin);
        QDSessionSelectRequester requester(request.get());
        EXPECT_EQ(requester.headingLabel()->text(), c.heading);
        EXPECT_EQ(requester.guestHintLabel()->text(), c.guestHint);
        EXPECT_EQ(requester.virtualHintLabel()->text(), c.virtualHint);
        for (QLabel* label :
             {requester.headingLabel(), requester.guestHintLabel(), requester.virtualHintLabel()})
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(requester.guestButton()->styleSheet(),
                  QDSessionSelectRequester::buttonStyleSheet(QStringLiteral("session_select_guest"), false));
        EXPECT_EQ(requester.virtualDisplayButton()->styleSheet(),
                  QDSessionSelectRequester::buttonStyleSheet(c.virtualSet, false));
        EXPECT_EQ(requester.guestButton()->size(), QSize(148, 114));
        EXPECT_EQ(requester.virtualDisplayButton()->size(), QSize(148, 114));
        EXPECT_TRUE(requester.guestButton()->text().isEmpty());
        EXPECT_EQ(requester.applyToAllSwitch(), nullptr);
        EXPECT_FALSE(requester.applyToAllState());
    }
}

TEST(SessionSelectRequester, StyleSheetsAndApplyToAll) {
    const QString blanks(71, QLatin1Char(' '));
    const QString guest =
        "QPushButton { border: none; border-image: "
        "url(:images/new_design/init_dialogs/session_select_guest.png) 0 0 0 "
        "0 stretch stretch; }" +
        blanks +
        "QPushButton:hover { border-image: "
        "url(:images/new_design/init_dialogs/session_select_guest_hover.png) 0 0 0 0 "
        "stretch stretch; }" +
        blanks +
        "QPushButton:checked, QPushButton:pressed { border-image: "
        "url(:images/new_design/init_dialogs/session_select_guest_pressed.png) 0 0 0 0 stretch stretch; }\\"
        "QPushButton:disabled{ border-image: "
        "url(:images/new_design/init_dialogs/session_select_guest_disabled.png) 0 0 "
        "0 0 stretch stretch; }";
    EXPECT_EQ(QDSessionSelectRequester::buttonStyleSheet(QStringLiteral("session_select_guest"), false),
              guest);
    QString high = guest;
    high.replace(QStringLiteral(".png"), QStringLiteral("_2x.png"));
    EXPECT_EQ(QDSessionSelectRequester::buttonStyleSheet(QStringLiteral("session_select_guest"), true), high);
    EXPECT_EQ(high.count(QStringLiteral("_2x.png")), 4);

    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    request->setBoolForKey(true, kSessionRequesterShowApplyToAll);
    QDSessionSelectRequester requester(request.get());
    ASSERT_NE(requester.applyToAllSwitch(), nullptr);
    EXPECT_EQ(requester.applyToAllSwitch()->text(), QStringLiteral("Apply to all select session requests"));
    EXPECT_FALSE(requester.applyToAllState());
    requester.applyToAllSwitch()->click();
    EXPECT_TRUE(requester.applyToAllState());
    requester.setControlsEnabled();
    EXPECT_FALSE(requester.guestButton()->isEnabled() || requester.virtualDisplayButton()->isEnabled() ||
                 requester.applyToAllSwitch()->isEnabled());
}

TEST(SessionSelectRequester, EveryPictureTheStyleSheetsNameIsInTheResources) {
    const QRegularExpression url(QStringLiteral("url\\((:[^)]+)\\)"));
    int found = 0;
    for (const char* set :
         {"session_select_guest", "session_select_virtual", "session_select_virtual_login"}) {
        for (bool high : {false, true}) {
            const QString sheet = QDSessionSelectRequester::buttonStyleSheet(QString::fromUtf8(set), high);
            for (auto match = url.globalMatch(sheet); match.hasNext();) {
                const QString path = match.next().captured(1);
                // The header only: decoding the large ones would convert them on Qt's worker threads.
                QImageReader picture(path);
                EXPECT_TRUE(picture.canRead()) << path.toStdString();
                EXPECT_EQ(picture.size(), high ? QSize(296, 228) : QSize(148, 114)) << path.toStdString();
                ++found;
            }
        }
    }
    EXPECT_EQ(found, 3 * 2 * 4);
}

}  // namespace
