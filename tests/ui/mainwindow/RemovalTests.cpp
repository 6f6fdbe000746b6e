// Removal of computers and groups on the real window on the tests' Xvfb: the server actions "remove"
// and "removeFromGroup" of the program reach the main window controller, whose confirmations are real
// message boxes (answered by the test by their buttons' texts); a connected computer is never
// removed; the question about a group cuts a long name; All computers is never removed.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "MainWindowTestSupport.h"
#include "app/QDConnection.h"
#include "app/QDDispatcher.h"
#include "app/QDServerActions.h"
#include "discovery/QDNetScannerLocal.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDServerInfo.h"

namespace {

using mainwindowtest::AlertAnswerer;
using mainwindowtest::MainWindowTest;
using mainwindowtest::str;
using mainwindowtest::text;

class RemovalTest : public MainWindowTest {
protected:
    // Performs a removal action of the server actions, as the action pane and the menus do.
    static void performRemoval(NString* identifier, NArray* uids) {
        NRef<NDictionary> info = NDictionary::dictionaryWithObjectForKey(uids, kQDServerActionInfoServerUIDs);
        QDServerActions::performAction(nnew<QDServerAction>(identifier, info.get()).get());
    }
    bool isStored(NString* uid) { return list_->serverWithUid(uid) != nullptr; }
    bool isInGroup(NString* uid, NString* group) {
        NRef<QDCommonSettings> server = list_->serverWithUid(uid);
        NRef<NArray> groups = QDServerList::categoriesOfServer(server.get());
        return groups && groups->containsObject(group);
    }
};

// The confirmation names one computer, or the first three followed by ", ..." when there are more;
// only "Remove" removes them.
TEST_F(RemovalTest, StoredComputersGoOnlyAfterTheConfirmationThatNamesThem) {
    struct Case {
        std::vector<std::string> names;
        const char* answer;
        const char* title;
        const char* question;
    };
    const Case cases[] = {
        {{"Anna"}, "Cancel", "Remove computer", "Do you want to remove Anna?"},
        {{"Anna"}, "Remove", "Remove computer", "Do you want to remove Anna?"},
        {{"Anna", "Bert", "Carl"}, "Remove", "Remove computers", "Do you want to remove Anna, Bert, Carl?"},
        {{"Anna", "Bert", "Carl", "Dora", "Emil"},
         "Remove",
         "Remove computers",
         "Do you want to remove Anna, Bert, Carl, ...?"},
    };
    ASSERT_TRUE(shownWindow());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.question) + " " + c.answer);
        NRef<NMutableArray> uids = NMutableArray::array();
        for (const std::string& name : c.names) uids->addObject(storeComputer(name)->serverUid().get());
        AlertAnswerer answering({QString::fromUtf8(c.answer)});
        performRemoval(kQDServerActionRemove, uids.get());
        ASSERT_EQ(answering.seen().size(), 1u);
        EXPECT_EQ(answering.seen()[0].title.toStdString(), c.title);
        EXPECT_EQ(answering.seen()[0].text.toStdString(), c.question);
        QStringList buttons = answering.seen()[0].buttons;
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Remove")}));
        const bool removed = std::string(c.answer) == "Remove";
        for (uint64_t i = 0; i < uids->count(); ++i) {
            auto* uid = ncast<NString>(uids->objectAtIndexNoRetain(i));
            if (removed)
                EXPECT_TRUE(pumpUntil([&] { return !isStored(uid); }));
            else
                EXPECT_TRUE(isStored(uid));
        }
    }
}

// Cloud computers are asked about under the product's name with the warning that the account leaves
// their trusted users; a mixture counts the stored and the cloud computers.
TEST_F(RemovalTest, CloudComputersAreAskedAboutWithTheAccountWarning) {
    NRef<NMutableArray> machines = NMutableArray::array();
    for (const char* name : {"Cloud one", "Cloud two"}) {
        NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
        machine->setObjectForKey(text(std::string("mw-") + name).get(), NSTR("machineuid"));
        machine->setObjectForKey(text(name).get(), NSTR("name"));
        NRef<NMutableDictionary> service = NMutableDictionary::dictionary();
        service->setObjectForKey(NSTR("vnc"), NSTR("name"));
        service->setObjectForKey(NNumber::numberWithInt(5901).get(), NSTR("port"));
        machine->setObjectForKey(NArray::arrayWithObject(service.get()).get(), NSTR("services"));
        machines->addObject(QDServerInfo::serverInfoWithCloudMachine(machine.get()).get());
    }
    list_->cloudServersDidChange(list_->inetScanner(), true, NRef<NArray>(machines.get()));
    NRef<QDCloudSettings> one = list_->serverWithMachineUID(NSTR("mw-Cloud one"));
    NRef<QDCloudSettings> two = list_->serverWithMachineUID(NSTR("mw-Cloud two"));
    ASSERT_TRUE(one && two);
    NRef<NString> anna = storeComputer("Anna")->serverUid();
    NRef<NString> bert = storeComputer("Bert")->serverUid();
    ASSERT_TRUE(shownWindow());

    const std::string warningOne =
        "WARNING!\n\nIf you delete this computer, your Quendal account will be removed from its Trusted "
        "users "
        "list. You will not be able to connect to the computer remotely without an access code.\n\n\n";
    const std::string warningSeveral =
        "WARNING!\n\nIf you delete these computers, your Quendal account will be removed from their Trusted "
        "users "
        "lists. You will not be able to connect to the computers remotely without an access code.\n\n\n";
    struct Case {
        std::vector<NString*> uids;
        std::string title;
        std::string message;
        const char* button;
    };
    const Case cases[] = {
        {{one->serverUid().get()},
         "Remove computer from Quendal",
         warningOne + "Do you want to remove Cloud one?",
         "Remove from Quendal"},
        {{one->serverUid().get(), two->serverUid().get()},
         "Remove computers from Quendal",
         warningSeveral + "Do you want to remove Cloud one, Cloud two?",
         "Remove from Quendal"},
        {{anna.get(), one->serverUid().get(), bert.get()},
         "Remove computers from local storage or Quendal",
         warningSeveral + "Do you want to remove the computers (local: 2, Quendal: 1)?",
         "Remove"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NRef<NMutableArray> uids = NMutableArray::array();
        for (NString* uid : c.uids) uids->addObject(uid);
        AlertAnswerer answering({QStringLiteral("Cancel")});
        performRemoval(kQDServerActionRemoveFromCloud, uids.get());
        ASSERT_EQ(answering.seen().size(), 1u);
        EXPECT_EQ(answering.seen()[0].title.toStdString(), c.title);
        EXPECT_EQ(answering.seen()[0].text.toStdString(), c.message);
        EXPECT_TRUE(answering.seen()[0].buttons.contains(QString::fromUtf8(c.button)));
        for (NString* uid : c.uids) EXPECT_TRUE(list_->findServerWithUid(uid));
    }
    list_->cloudServersDidChange(list_->inetScanner(), true, NArray::array());
}

// A computer with an open session blocks the removal of every computer asked with it: the user is
// told, nothing is removed.
TEST_F(RemovalTest, AConnectedComputerBlocksTheRemoval) {
    // A peer that takes the connection and never answers keeps the session connecting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection()) accepted.emplace_back(socket);
    });
    NRef<RFBServerSettings> idle = storeComputer("Idle desk");
    NRef<RFBServerSettings> busy = storeComputer("Busy desk");
    busy->setPort(silent.serverPort());
    NResult status = NResultOK;
    (void)list_->saveServer(busy.get(), &status);
    ASSERT_EQ(status.code(), NResultOK);
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    ASSERT_TRUE(dispatcher);
    dispatcher->connect(busy.get(), false, false);
    ASSERT_TRUE(dispatcher->isServerConnected(busy->serverUid().get()));

    struct Case {
        std::vector<RFBServerSettings*> computers;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {{busy.get()},
         "Remove computer",
         "Failed to remove the computer because it is connected. Disconnect the computer and try again."},
        {{idle.get(), busy.get()},
         "Remove computers",
         "Failed to remove the computers because one of the selected computers is connected."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NRef<NMutableArray> uids = NMutableArray::array();
        for (RFBServerSettings* computer : c.computers) uids->addObject(computer->serverUid().get());
        AlertAnswerer answering({QStringLiteral("OK")});
        performRemoval(kQDServerActionRemove, uids.get());
        ASSERT_EQ(answering.seen().size(), 1u);
        EXPECT_EQ(answering.seen()[0].title.toStdString(), c.title);
        EXPECT_EQ(answering.seen()[0].text.toStdString(), c.message);
        EXPECT_EQ(answering.seen()[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(isStored(idle->serverUid().get()));
        EXPECT_TRUE(isStored(busy->serverUid().get()));
    }
    NRef<NArray> records = dispatcher->connections();
    for (uint64_t i = 0; records && i < records->count(); ++i)
        dispatcher->dropConnection(ncast<QDConnection>(records->objectAtIndexNoRetain(i)), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return !dispatcher->isServerConnected(busy->serverUid().get()); }));
}

// "removeFromGroup" takes the computers out of the group shown and asks nothing; in All computers it
// changes nothing.
TEST_F(RemovalTest, RemovingFromAGroupOnlyLeavesTheGroupShown) {
    NRef<QDNetScannerStored> first = storeGroup("G-REMOVAL-1", "First");
    NRef<QDNetScannerStored> second = storeGroup("G-REMOVAL-2", "Second");
    NRef<NString> uid = storeComputer("Grouped desk", {first->uid().get(), second->uid().get()})->serverUid();
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    NRef<NArray> uids = NArray::arrayWithObject(uid.get());
    AlertAnswerer answering({});

    controller_->setSelectedScannerUID(NSTR("__allServers__"));
    ASSERT_TRUE(pumpUntil([&] { return str(controller_->selectedScannerUID().get()) == "__allServers__"; }));
    performRemoval(kQDServerActionRemoveFromGroup, uids.get());
    EXPECT_TRUE(isInGroup(uid.get(), first->uid().get()));
    EXPECT_TRUE(isInGroup(uid.get(), second->uid().get()));

    controller_->setSelectedScannerUID(first->uid().get());
    ASSERT_TRUE(pumpUntil([&] { return str(controller_->selectedScannerUID().get()) == "G-REMOVAL-1"; }));
    performRemoval(kQDServerActionRemoveFromGroup, uids.get());
    EXPECT_FALSE(isInGroup(uid.get(), first->uid().get()));
    EXPECT_TRUE(isInGroup(uid.get(), second->uid().get()));
    EXPECT_TRUE(isStored(uid.get()));
    EXPECT_TRUE(answering.seen().empty());
}

// The question about a group shows at most 101 characters of its name and "..."; All computers and
// the network scanner are never offered for removal.
TEST_F(RemovalTest, TheGroupQuestionCutsLongNamesAndAllComputersIsNeverRemoved) {
    const std::string longName(120, 'g');
    NRef<QDNetScannerStored> group = storeGroup("G-LONG-NAME", longName);
    ASSERT_TRUE(shownWindow());
    struct Case {
        std::string scanner;
        bool asks;
    };
    std::vector<Case> cases = {{"G-LONG-NAME", true}, {"__allServers__", false}};
    if (NRef<QDNetScannerLocal> nearby = list_->unifiedScanner())
        cases.push_back({str(nearby->uid().get()), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanner);
        controller_->setSelectedScannerUID(text(c.scanner).get());
        ASSERT_TRUE(pumpUntil([&] { return str(controller_->selectedScannerUID().get()) == c.scanner; }));
        AlertAnswerer answering({QStringLiteral("No")});
        controller_->removeScanner();
        ASSERT_EQ(answering.seen().size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(answering.seen()[0].title, QStringLiteral("Remove group"));
            EXPECT_EQ(answering.seen()[0].text.toStdString(),
                      "Do you really want to remove " + longName.substr(0, 101) + "...?");
        }
        EXPECT_TRUE(list_->scannerWithUID(text(c.scanner).get()));
    }
}

}  // namespace
