// The authentication queue over scripted sessions: requests shown one at a time, answers given to one
// or to every waiting request of the kind, skip, cancel and cancel all, the computers an answer will
// reach, and the queue after items were removed or reconnected.
#include <string>
#include <vector>

#include "MultiViewerFixture.h"
#include "support/LogCapture.h"

namespace mvtest {
namespace {

class AuthQueue : public ControllerFixture {
protected:
    // `count` computers, each asking for a VNC security type with the offered types.
    void askSecurity(int count, const std::vector<std::initializer_list<int32_t>>& offered) {
        startComputers(count);
        for (int i = 0; i < count; ++i)
            controller->connectionRequestsSecurityType(connection(i).get(), types(offered[size_t(i)]).get());
    }
    NRef<NDictionary> securityAnswer(int32_t type, bool forAll) {
        NRef<NMutableDictionary> a = NMutableDictionary::dictionary();
        a->setObjectForKey(num(type).get(), kQDMVAnswerSelectedSecurityType);
        a->setObjectForKey(ns("alice").get(), kQDMVAnswerUsername);
        a->setObjectForKey(ns("pw").get(), kQDMVAnswerPassword);
        a->setBoolForKey(false, kQDMVAnswerStoreAuth);
        a->setBoolForKey(forAll, kQDMVAnswerUseTheseCredentials);
        return a;
    }
    std::vector<int> queuedIndices() {
        std::vector<int> indices;
        NRef<NArray> queue = controller->pendingRequests();
        for (uint64_t i = 0; i < queue->count(); ++i)
            indices.push_back(
                ncast<NDictionary>(queue->objectAtIndexNoRetain(i))->intForKey(kQDMVRequestIndex));
        return indices;
    }
};

TEST_F(AuthQueue, OneAnswerForAllContinuesEveryComputerThatOffersTheType) {
    askSecurity(3, {{2}, {2, 30}, {2}});
    ASSERT_EQ(window->shown.size(), 1u);
    EXPECT_EQ(window->shownIndex(), 0);
    EXPECT_EQ(controller->currentRequestIndex(), 0);
    EXPECT_TRUE(window->queueButtons);
    // The default answers all; the dialog can tell which computers that reaches.
    EXPECT_TRUE(window->lastShown()->boolForKey(kQDMVRequestUseTheseCredentials));
    EXPECT_EQ(window->recipientNames(window->lastRecipients.get()),
              (std::vector<std::string>{"c0", "c1", "c2"}));
    controller->securityDataReady(securityAnswer(2, true).get());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(item(i).status, "Authenticating...") << i;
        EXPECT_EQ(action(i), 0);
    }
    EXPECT_EQ(controller->pendingRequests()->count(), 0u);
    EXPECT_EQ(controller->currentRequestIndex(), -1);
    EXPECT_FALSE(window->queueButtons);
    EXPECT_EQ(window->shown.size(), 1u);
}

TEST_F(AuthQueue, AnAnswerForOneLeavesTheOthersAndTheNextRequestRemembersTheChoice) {
    askSecurity(3, {{2}, {2}, {2}});
    controller->securityDataReady(securityAnswer(2, false).get());
    EXPECT_EQ(item(0).status, "Authenticating...");
    EXPECT_EQ(item(1).status, "Waiting for authentication");
    ASSERT_EQ(window->shown.size(), 2u);
    EXPECT_EQ(window->shownIndex(), 1);
    EXPECT_FALSE(window->lastShown()->boolForKey(kQDMVRequestUseTheseCredentials));
    EXPECT_FALSE(controller->useTheseCredentials());
}

TEST_F(AuthQueue, AComputerThatDoesNotOfferTheTypeIsShownByItselfAfterwards) {
    askSecurity(3, {{2}, {30}, {2, 32, 30}});
    // Type 32 is never offered to the user.
    NDictionary* third = ncast<NDictionary>(controller->pendingRequests()->objectAtIndexNoRetain(2));
    NRef<NArray> offered = third->arrayForKey(kQDMVRequestAvailableTypes);
    ASSERT_EQ(offered->count(), 2u);
    EXPECT_EQ(ncast<NNumber>(offered->objectAtIndexNoRetain(1))->intValue(), 30);
    controller->securityDataReady(securityAnswer(2, true).get());
    EXPECT_EQ(item(2).status, "Authenticating...");
    EXPECT_EQ(item(1).status, "Waiting for authentication");
    EXPECT_EQ(queuedIndices(), (std::vector<int>{1}));
    EXPECT_EQ(window->shownIndex(), 1);
    EXPECT_FALSE(window->queueButtons);
}

TEST_F(AuthQueue, SkipShowsTheNextOrTheSameOneAgain) {
    struct Case {
        int computers;
        std::vector<int> shownAfterSkips;
    } cases[] = {{1, {0, 0}}, {3, {1, 2, 0}}};
    for (const Case& c : cases) {
        window = nnew<FakeWindow>();
        ScriptedSession::made().clear();
        askSecurity(c.computers, {{2}, {2}, {2}});
        for (int expected : c.shownAfterSkips) {
            controller->sheetSkip();
            EXPECT_EQ(window->shownIndex(), expected);
            EXPECT_EQ(controller->currentRequestIndex(), expected);
        }
        EXPECT_EQ(controller->pendingRequests()->count(), size_t(c.computers));
        host->held = nullptr;
        controller = nullptr;
    }
}

TEST_F(AuthQueue, CancelAndCancelAllFinishTheirItems) {
    askSecurity(3, {{2}, {2}, {2}});
    controller->sheetCancel();
    EXPECT_EQ(item(0).status, "Canceled");
    EXPECT_FALSE(item(0).progress);
    EXPECT_EQ(action(0), 2);
    EXPECT_TRUE(session(0)->cancelled);
    EXPECT_EQ(window->shownIndex(), 1);
    controller->sheetCancelAll();
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(item(i).status, "Canceled");
        EXPECT_EQ(action(i), 2);
        EXPECT_TRUE(session(i)->cancelled);
    }
    EXPECT_EQ(controller->pendingRequests()->count(), 0u);
    EXPECT_FALSE(window->queueButtons);
    // A cancelled item is retried by a double-click.
    controller->itemDoubleClicked(2);
    ASSERT_TRUE(pumpTill([&] { return ScriptedSession::made().size() == 4; }));
    EXPECT_EQ(item(2).status, "Reconnecting...");
}

TEST_F(AuthQueue, SecretsAndChoicesForEveryWaitingRequestOfTheirKind) {
    struct Case {
        const char* name;
        int32_t type;
        std::function<void(QDMultiViewerController*)> answer;
        std::string status;
    } cases[] = {
        {"ssh passphrase", kQDMVRequestSSHKeyPassphrase,
         [](QDMultiViewerController* c) {
             NRef<NMutableDictionary> a = NMutableDictionary::dictionary();
             a->setObjectForKey(ns("phrase").get(), kQDMVAnswerSSHPassphrase);
             a->setBoolForKey(true, kQDMVAnswerUseTheseCredentials);
             c->sshKeyPassphraseReady(a.get());
         },
         "Proceeding with SSH key passphrase..."},
        {"ssh password", kQDMVRequestSSHPassword,
         [](QDMultiViewerController* c) {
             NRef<NMutableDictionary> a = NMutableDictionary::dictionary();
             a->setObjectForKey(ns("pw").get(), kQDMVAnswerSSHPassword);
             a->setBoolForKey(true, kQDMVAnswerUseTheseCredentials);
             c->sshPasswordReady(a.get());
         },
         "Proceeding with SSH password..."},
        {"session choice", kQDMVRequestSessionSelect,
         [](QDMultiViewerController* c) {
             NRef<NMutableDictionary> a = NMutableDictionary::dictionary();
             a->setBoolForKey(true, kQDMVAnswerUseVirtual);
             a->setBoolForKey(true, kQDMVAnswerRememberSelection);
             c->sessionSelected(a.get());
         },
         "Proceeding with session selection..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = nnew<FakeWindow>();
        ScriptedSession::made().clear();
        startComputers(3);
        // One request of another kind waits between them and stays.
        auto ask = [&](int i) {
            if (c.type == kQDMVRequestSSHKeyPassphrase)
                controller->connectionRequestsSSHKeyPassphrase(connection(i).get());
            if (c.type == kQDMVRequestSSHPassword)
                controller->connectionRequestsSSHPassword(connection(i).get());
            if (c.type == kQDMVRequestSessionSelect)
                controller->connectionRequestsSessionSelect(connection(i).get(), ns("bob").get(), true,
                                                            false);
        };
        ask(0);
        controller->connectionRequestsQDPAuthType(connection(1).get(), types({0}).get());
        ask(2);
        EXPECT_EQ(window->recipientNames(window->lastRecipients.get()),
                  (std::vector<std::string>{"c0", "c2"}));
        c.answer(controller.get());
        EXPECT_EQ(item(0).status, c.status);
        EXPECT_EQ(item(2).status, c.status);
        EXPECT_EQ(item(1).status, "Waiting for authentication");
        EXPECT_EQ(queuedIndices(), (std::vector<int>{1}));
        EXPECT_EQ(window->lastShown()->intForKey(kQDMVRequestType), kQDMVRequestQDPAuthType);
        host->held = nullptr;
        controller = nullptr;
    }
}

TEST_F(AuthQueue, QDPAnswersShowWhetherTheRemoteUserMustConfirm) {
    struct Case {
        int32_t type;
        std::string status;
    } cases[] = {
        {0, "Authenticating..."}, {2, "Waiting for remote user..."}, {3, "Waiting for remote user..."}};
    for (const Case& c : cases) {
        window = nnew<FakeWindow>();
        ScriptedSession::made().clear();
        startComputers(1);
        controller->connectionRequestsQDPAuthType(connection(0).get(), types({0, 2, 3, 8}).get());
        NRef<NArray> offered = window->lastShown()->arrayForKey(kQDMVRequestAvailableTypes);
        EXPECT_EQ(offered->count(), 3u);  // type 3 is never offered to the user
        NRef<NMutableDictionary> a = NMutableDictionary::dictionary();
        a->setObjectForKey(num(c.type).get(), kQDMVAnswerQDPSelectedAuthType);
        a->setBoolForKey(false, kQDMVAnswerUseTheseCredentials);
        controller->qdpAuthDataReady(a.get());
        EXPECT_EQ(item(0).status, c.status) << c.type;
        host->held = nullptr;
        controller = nullptr;
    }
}

TEST_F(AuthQueue, AQDPSessionChoiceWithoutAnIdentifierGoesToTheShownComputerOnly) {
    startComputers(2);
    NRef<NMutableArray> sessions = NMutableArray::array();
    controller->connectionRequestsQDPSessionSelect(connection(0).get(), sessions.get());
    controller->connectionRequestsQDPSessionSelect(connection(1).get(), sessions.get());
    EXPECT_EQ(window->recipientNames(), (std::vector<std::string>{"c0"}));
    LogCapture log;
    controller->qdpSessionSelected(NDictionary::dictionary().get());
    EXPECT_TRUE(log.mentions("selected sessionID: [NULL]."));
    EXPECT_EQ(item(0).status, "Proceeding with session selection...");
    EXPECT_EQ(item(1).status, "Waiting for session selection");
    EXPECT_EQ(window->shownIndex(), 1);
}

TEST_F(AuthQueue, SecretsNeverReachTheLog) {
    askSecurity(2, {{2}, {2}});
    LogCapture log;
    NRef<NDictionary> answer = securityAnswer(2, true);
    controller->securityDataReady(answer.get());
    EXPECT_TRUE(log.mentions("checking this credentials on all suitable pending connections."));
    EXPECT_TRUE(log.mentions("connection 1: have selected type in available, so check credentials."));
    EXPECT_FALSE(log.mentions("pw"));
}

// ---- the queue while items come and go ----

TEST_F(AuthQueue, RemovingItemsKeepsEveryRequestWithItsOwnComputer) {
    askSecurity(4, {{2}, {2}, {2}, {2}});
    NRef<QDMultiViewerConnection> third = connection(2);
    // An item behind the shown one goes: the others move down with their items.
    controller->itemRemove(1);
    EXPECT_EQ(queuedIndices(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(controller->currentRequestIndex(), 0);
    EXPECT_EQ(window->recipientNames(window->lastRecipients.get()),
              (std::vector<std::string>{"c0", "c2", "c3"}));
    // The shown item goes: the next request is shown, under its item's new index.
    controller->itemRemove(0);
    EXPECT_EQ(queuedIndices(), (std::vector<int>{0, 1}));
    EXPECT_EQ(window->shownIndex(), 0);
    EXPECT_EQ(text(window->lastShown()->stringForKey(kQDMVRequestName).get()), "c2");
    EXPECT_EQ(connection(0).get(), third.get());
    // Answering it reaches that item, not the one that used to have the index.
    controller->securityDataReady(securityAnswer(2, false).get());
    EXPECT_EQ(window->items[0].status, "Authenticating...");
    EXPECT_EQ(window->shownIndex(), 1);
    EXPECT_EQ(text(window->lastShown()->stringForKey(kQDMVRequestName).get()), "c3");
    // The last waiting item goes: the dialog closes and the grid is empty.
    controller->itemRemove(1);
    EXPECT_EQ(window->hides, 1);
    EXPECT_EQ(controller->currentRequestIndex(), -1);
    controller->itemRemove(0);
    EXPECT_EQ(window->emptyMessage, "No computers");
    EXPECT_EQ(window->itemsCount, 0);
}

TEST_F(AuthQueue, ANewConnectionForAnItemTakesItsOldRequestsAway) {
    askSecurity(2, {{2}, {2}});
    // The second computer's session fails its authentication: a new connection asks again later.
    session(1)->raiseAuthResult(-5);
    ASSERT_TRUE(pumpTill([&] { return ScriptedSession::made().size() == 3; }));
    EXPECT_EQ(queuedIndices(), (std::vector<int>{0}));
    EXPECT_FALSE(window->queueButtons);
    // A failed session's request goes too.
    session(0)->raiseError(-1);
    ASSERT_TRUE(pumpTill([&] { return action(0) == 2; }));
    EXPECT_TRUE(queuedIndices().empty());
    EXPECT_EQ(window->hides, 1);
}

}  // namespace
}  // namespace mvtest
