// The server actions over stored computers of each kind: the entries a selection gets (kinds ×
// group × several), their titles, whether a computer can be observed, and where performing each
// entry goes (a recording target in place of the Dispatcher and the main window's controller).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "app/QDServerActions.h"
#include "foundation/containers/NNumber.h"
#include "settings/QDPSettings.h"

namespace {

using serverlisttest::Computer;
using serverlisttest::ServerListModelTest;
using serverlisttest::str;
using serverlisttest::text;

std::vector<std::string> identifiers(NArray* actions) {
    std::vector<std::string> ids;
    NFOREACH(QDServerAction, action, actions) ids.push_back(action ? str(action->identifier().get()) : "?");
    return ids;
}

std::string infoText(QDServerAction* action, NString* key) {
    NRef<NDictionary> info = action->info();
    NRef<NObject> value = info ? info->objectForKey(key) : nullptr;
    return value ? str(value->description().get()) : "(none)";
}

// What the target was asked, one line per call.
class RecordingTarget : public QDServerActionTarget {
public:
    void connect(RFBServerSettings* settings, bool observe, bool curtain) override {
        calls.push_back("connect " + str(settings->name().get()) + (observe ? " observe" : "") +
                        (curtain ? " curtain" : ""));
    }
    void quickConnect(NString* machineUID, bool fileTransfer) override {
        calls.push_back("quickConnect " + str(machineUID) + (fileTransfer ? " ft" : ""));
    }
    void connectFileTransfer(RFBServerSettings* settings) override {
        calls.push_back("fileTransfer " + str(settings->name().get()));
    }
    void openMultiViewer(NArray* settings) override {
        calls.push_back("multiViewer " + std::to_string(settings->count()));
    }
    void startChatWithServer(NString* machineUID) override { calls.push_back("chat " + str(machineUID)); }
    void startHubAction(NString* machineUID, NString* hubPath) override {
        calls.push_back("hub " + str(machineUID) + " " + str(hubPath));
    }
    void duplicateServer(RFBServerSettings* settings) override {
        calls.push_back("duplicate " + str(settings->name().get()));
    }
    void editServer(QDCommonSettings* settings) override {
        auto* computer = ncast<RFBServerSettings>(settings);
        calls.push_back("edit " + (computer ? str(computer->name().get()) : std::string("cloud")));
    }
    void removeServers(NArray* uids) override { calls.push_back("remove " + std::to_string(uids->count())); }
    void removeServersFromGroup(NArray* uids) override {
        calls.push_back("removeFromGroup " + std::to_string(uids->count()));
    }
    void makeNewConnection(RFBServerSettings* settings) override {
        calls.push_back("makeNewConnection " + str(settings->name().get()));
    }
    std::vector<std::string> calls;
};

// One stored computer per kind, in the All computers group and in another group.
TEST_F(ServerListModelTest, ActionsForOneStoredComputer) {
    Computer apple;
    apple.name = "Apple";
    apple.apple = true;
    Computer rdp;
    rdp.type = kQDConnectionTypeRDP;
    rdp.name = "Windows";
    Computer qdp;
    qdp.type = kQDConnectionTypeQDP;
    qdp.name = "Tarn";
    qdp.os = "macosx";
    const struct {
        const Computer* computer;
        bool inAll;
        std::vector<std::string> ids;
    } cases[] = {
        {&apple,
         true,
         {"control", "curtain", "observe", "edit", "_flex", "_separator", "edit", "duplicate", "remove"}},
        {&apple,
         false,
         {"control", "curtain", "observe", "edit", "_flex", "_separator", "edit", "duplicate",
          "removeFromGroup"}},
        {&rdp, true, {"control", "edit", "_flex", "_separator", "edit", "duplicate", "remove"}},
        {&qdp,
         false,
         {"control", "curtain", "observe", "fileTransfer", "edit", "_flex", "_separator", "edit", "duplicate",
          "removeFromGroup"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.computer->name + (c.inAll ? " in all" : " in a group"));
        NRef<NString> uid = store(*c.computer);
        NRef<NArray> actions =
            QDServerActions::actionsForServers(NArray::arrayWithObject(uid.get()).get(), c.inAll);
        EXPECT_EQ(identifiers(actions.get()), c.ids);
        auto* first = ncast<QDServerAction>(actions->objectAtIndexNoRetain(0));
        ASSERT_TRUE(first);
        EXPECT_EQ(infoText(first, kQDServerActionInfoServerUID), str(uid.get()));
        EXPECT_NE(infoText(first, kQDServerActionInfoProtocolName), "(none)");
        EXPECT_FALSE(first->isMenuOnly());
        for (uint64_t i = actions->count() - 3; i < actions->count(); ++i)
            EXPECT_TRUE(ncast<QDServerAction>(actions->objectAtIndexNoRetain(i))->isMenuOnly()) << i;
        list_->removeServerWithUid(uid.get(), false);
        computers_.pop_back();
    }
}

// Several computers: the multi view, and the removal only when every one is stored; an unknown single
// uid and an empty selection give nothing.
TEST_F(ServerListModelTest, ActionsForSeveralComputers) {
    std::vector<NRef<NString>> uids = storeNamed({"m0", "m1"});
    NRef<NArray> both = NArray::arrayWithTwoObjects(uids[0].get(), uids[1].get());
    NRef<NArray> actions = QDServerActions::actionsForServers(both.get(), false);
    EXPECT_EQ(identifiers(actions.get()), (std::vector<std::string>{"multiView", "removeFromGroup"}));
    auto* removal = ncast<QDServerAction>(actions->objectAtIndexNoRetain(1));
    EXPECT_TRUE(removal->isMenuOnly());
    EXPECT_EQ(infoText(removal, kQDServerActionInfoServerUID), "(none)");
    EXPECT_EQ(identifiers(QDServerActions::actionsForServers(both.get(), true).get()),
              (std::vector<std::string>{"multiView", "remove"}));
    NRef<NArray> withUnknown = NArray::arrayWithTwoObjects(uids[0].get(), NSTR("not-stored"));
    EXPECT_EQ(identifiers(QDServerActions::actionsForServers(withUnknown.get(), true).get()),
              (std::vector<std::string>{"multiView"}));
    EXPECT_EQ(
        QDServerActions::actionsForServers(NArray::arrayWithObject(NSTR("not-stored")).get(), true)->count(),
        0u);
    EXPECT_EQ(QDServerActions::actionsForServers(NArray::array().get(), true)->count(), 0u);
    EXPECT_EQ(QDServerActions::actionsForServers(nullptr, true)->count(), 0u);
}

TEST_F(ServerListModelTest, TitlesAndObserving) {
    NRef<NDictionary> withProtocol =
        NDictionary::dictionaryWithObjectForKey(NSTR("VNC"), kQDServerActionInfoProtocolName);
    const struct {
        NString* identifier;
        NDictionary* info;
        const char* title;
    } cases[] = {
        {kQDServerActionControl, nullptr, "Control"},
        {kQDServerActionControl, withProtocol.get(), "Control (VNC)"},
        {kQDServerActionObserve, withProtocol.get(), "Observe (VNC)"},
        {kQDServerActionEdit, withProtocol.get(), "Edit..."},
        {kQDServerActionRemoveFromCloud, nullptr, "Remove from console"},
        {kQDServerActionFlex, nullptr, "_flex"},
    };
    for (const auto& c : cases) {
        NRef<QDServerAction> action = nnew<QDServerAction>(c.identifier, c.info);
        EXPECT_EQ(str(QDServerActions::actionTitle(action.get()).get()), c.title);
    }
    Computer rdp;
    rdp.type = kQDConnectionTypeRDP;
    rdp.name = "R";
    Computer vnc;
    vnc.name = "V";
    EXPECT_FALSE(QDServerActions::canObserve(list_->serverWithUid(store(rdp).get()).get()));
    EXPECT_TRUE(QDServerActions::canObserve(list_->serverWithUid(store(vnc).get()).get()));
    EXPECT_FALSE(QDServerActions::canObserve(nullptr));
}

// Every entry reaches its operation with the computer it names; a missing parameter reaches none.
TEST_F(ServerListModelTest, PerformingReachesTheRightOperation) {
    RecordingTarget target;
    QDServerActions::setTarget(&target);
    Computer vnc;
    vnc.name = "Desk";
    NRef<NString> uid = store(vnc);
    NRef<NArray> uids = NArray::arrayWithTwoObjects(uid.get(), NSTR("gone"));
    auto withUid = [&](NDictionary* extra = nullptr) {
        NRef<NMutableDictionary> info =
            NMutableDictionary::dictionaryWithObjectForKey(uid.get(), kQDServerActionInfoServerUID);
        if (extra) info->addEntriesFromDictionary(extra);
        return NRef<NDictionary>(info.get());
    };
    NRef<NDictionary> machineOnly =
        NDictionary::dictionaryWithObjectForKey(NSTR("machine-1"), kQDServerActionInfoMachineUID);
    NRef<NDictionary> withUids =
        NDictionary::dictionaryWithObjectForKey(uids.get(), kQDServerActionInfoServerUIDs);
    const struct {
        NString* identifier;
        NRef<NDictionary> info;
        std::vector<std::string> calls;
    } cases[] = {
        {kQDServerActionControl, withUid(), {"connect Desk"}},
        {kQDServerActionObserve, withUid(), {"connect Desk observe"}},
        {kQDServerActionCurtain, withUid(), {"connect Desk curtain"}},
        {kQDServerActionControl, machineOnly, {"quickConnect machine-1"}},
        {kQDServerActionFileTransfer, withUid(), {"fileTransfer Desk"}},
        {kQDServerActionFileTransfer, machineOnly, {"quickConnect machine-1 ft"}},
        {kQDServerActionMultiView, withUids, {"multiViewer 1"}},
        {kQDServerActionDuplicate, withUid(), {"duplicate Desk"}},
        {kQDServerActionEdit, withUid(), {"edit Desk"}},
        {kQDServerActionRemove, withUids, {"remove 2"}},
        {kQDServerActionRemoveFromCloud, withUids, {"remove 2"}},
        {kQDServerActionRemoveFromGroup, withUids, {"removeFromGroup 2"}},
        {kQDServerActionMakeNewConnection, withUid(), {"makeNewConnection Desk"}},
        // Missing parameters and the layout marks do nothing.
        {kQDServerActionObserve, nullptr, {}},
        {kQDServerActionMultiView, withUid(), {}},
        {kQDServerActionChat, withUid(), {}},
        {kQDServerActionHubReports, machineOnly, {}},  // no cloud computer with that machine
        {kQDServerActionRemove, withUid(), {}},
        {kQDServerActionFlex, withUid(), {}},
        {kQDServerActionSeparator, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.identifier) + (c.info ? str(c.info->description().get()) : ""));
        target.calls.clear();
        QDServerActions::performAction(nnew<QDServerAction>(c.identifier, c.info.get()).get());
        EXPECT_EQ(target.calls, c.calls);
    }
    target.calls.clear();
    QDServerActions::performAction(nullptr);
    EXPECT_TRUE(target.calls.empty());
    QDServerActions::setTarget(nullptr);
}

}  // namespace
