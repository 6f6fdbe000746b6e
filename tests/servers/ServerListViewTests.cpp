// The view bridge over a started server list on a real storage folder: one view model per group
// scanner and one for the unified scanner (last); sort and search reach every view model and each
// view model hears of a change once; the list's scanner events reach the view model of their scanner,
// and a scanner without one is logged and dropped until the next rebuild.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerListTestSupport.h"
#include "ServersTestSupport.h"
#include "servers/QDServerListView.h"
#include "support/LogCapture.h"

using namespace serverstest;

namespace {

// What the bridge announces: one letter and the view model's index per event.
class ServerListViewRecorder : public NObject {
    N_OBJECT(ServerListViewRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ServerListViewRecorder)
        return NObject::cast(token);
    }
    void observe(QDServerListView* bridge) {
        bridge->viewsDidReload().addMethod(this, &ServerListViewRecorder::reloaded);
        bridge->viewDidUpdate().addMethod(this, &ServerListViewRecorder::updated);
        bridge->viewDidReset().addMethod(this, &ServerListViewRecorder::reset);
        bridge->viewDidChange().addMethod(this, &ServerListViewRecorder::changed);
    }
    void reloaded(NRef<QDServerListView>) { events.push_back("R"); }
    void updated(NRef<QDServerListView> bridge, NRef<QDNetScannerView> view) { record("U", bridge, view); }
    void reset(NRef<QDServerListView> bridge, NRef<QDNetScannerView> view) { record("S", bridge, view); }
    void changed(NRef<QDServerListView> bridge, NRef<QDNetScannerView> view) { record("C", bridge, view); }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;

private:
    void record(const char* kind, NRef<QDServerListView> bridge, NRef<QDNetScannerView> view) {
        events.push_back(kind + std::to_string(bridge->views()->indexOfObject(view.get())));
    }
};

class ServerListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(writeStorageFolder(root.path(), "present", "binary", &output)) << output;
        list = newServerList(root.path(), keychain.get(), false);
        list->start();
        bridge = QDServerListView::initWithServerList(list.get());
        recorder->observe(bridge.get());
    }
    void TearDown() override {
        bridge = nullptr;
        list->stop();
    }
    // The scanner of each view model, by its uid or type.
    std::vector<std::string> viewScanners() {
        std::vector<std::string> out;
        NFOREACH(QDNetScannerView, view, bridge->views()) {
            NRef<QDNetScanner> scanner = view->scanner();
            NRef<NString> uid = scanner ? scanner->uid() : nullptr;
            out.push_back(uid ? text(uid) : text(scanner ? scanner->scannerType() : nullptr));
        }
        return out;
    }
    std::vector<std::string> searchTexts() {
        std::vector<std::string> out;
        NFOREACH(QDNetScannerView, view, bridge->views()) out.push_back(text(view->searchText()));
        return out;
    }
    // The names a view model shows, in order.
    std::vector<std::string> shownNames(uint64_t index) {
        std::vector<std::string> out;
        NRef<QDNetScannerView> view = ncast<QDNetScannerView>(bridge->views()->objectAtIndex(index));
        NFOREACH(RFBServerSettings, item, view->items()) out.push_back(item ? text(item->name()) : "?");
        return out;
    }

    TempFolder root{"serverlistview"};
    TempKeychain keychain;
    NRef<QDServerList> list;
    NRef<QDServerListView> bridge;
    NRef<ServerListViewRecorder> recorder = nnew<ServerListViewRecorder>();
};

TEST_F(ServerListViewTest, SortAndSearchReachEveryViewOnce) {
    ASSERT_EQ((std::vector<std::string>{"__allServers__", "G-ONE", "__unifiedScanner__"}), viewScanners());
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Future"}), shownNames(0));
    EXPECT_EQ(std::vector<std::string>{"Alpha"}, shownNames(1));

    // Only the view model whose order changed hears of it, and only the first time.
    bridge->setSortMode(0, true);
    EXPECT_EQ(std::vector<std::string>{"U0"}, recorder->take());
    EXPECT_EQ((std::vector<std::string>{"Future", "Alpha"}), shownNames(0));
    bridge->setSortMode(0, true);
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ(0, bridge->sortMode());
    EXPECT_TRUE(bridge->sortDescending());

    // Every view model takes the trimmed text once; the same text without the blanks changes nothing.
    bridge->setSearchString(NSTR(" \talp\r\n"));
    EXPECT_EQ((std::vector<std::string>{"U0", "U1", "U2"}), recorder->take());
    EXPECT_EQ((std::vector<std::string>{"alp", "alp", "alp"}), searchTexts());
    EXPECT_EQ(std::vector<std::string>{"Alpha"}, shownNames(0));
    bridge->setSearchString(NSTR("alp"));
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ("alp", text(bridge->searchString()));

    // A rebuild hands the new view models the same trimmed text, so they show what the old ones
    // showed, and the order.
    bridge->setSearchString(NSTR(" alpha "));
    (void)recorder->take();
    list->scannersReloadedObservers().perform(NRef<QDServerList>(list.get()));
    EXPECT_EQ(std::vector<std::string>{"R"}, recorder->take());
    EXPECT_EQ((std::vector<std::string>{"alpha", "alpha", "alpha"}), searchTexts());
    EXPECT_EQ(" alpha ", text(bridge->searchString()));
    EXPECT_EQ(std::vector<std::string>{"Alpha"}, shownNames(0));
    NRef<QDNetScannerView> first = ncast<QDNetScannerView>(bridge->views()->objectAtIndex(0));
    EXPECT_TRUE(first->sortDescending());
}

TEST_F(ServerListViewTest, ScannerEventsReachTheirViewModelOnce) {
    NRef<QDNetScannerStored> all = list->allServersScanner();
    NRef<QDNetScannerStored> office = list->scannerForCategoryUID(NSTR("G-ONE"));
    NRef<QDNetScannerLocal> unified = list->unifiedScanner();
    ASSERT_TRUE(all && office && unified);
    list->scannerItemsDidChange(NRef<QDNetScanner>(office.get()), nullptr);
    list->scannerDidReset(NRef<QDNetScanner>(all.get()));
    list->scannerDidChange(NRef<QDNetScanner>(unified.get()));
    // A scanner's change is also an update of its items (the list raises both); a reset of a group
    // scanner links its results again, which updates that scanner's items too.
    EXPECT_EQ((std::vector<std::string>{"U1", "S0", "U0", "U2", "C2"}), recorder->take());
    EXPECT_EQ(2u, bridge->views()->indexOfObject(bridge->viewForScanner(unified.get()).get()));

    // A group the list adds has no view model until the list announces its rebuild.
    NRef<NMutableArray> groups = NMutableArray::arrayWithArray(list->storage()->loadCategories().get());
    NRef<NMutableDictionary> added =
        NMutableDictionary::dictionaryWithDictionary(ncast<NDictionary>(groups->objectAtIndex(0)).get());
    added->setObjectForKey(NSTR("G-TWO"), kQDServerStorageGroupUIDKey);
    added->setObjectForKey(NSTR("Lab"), kQDServerStorageGroupNameKey);
    groups->addObject(added.get());
    ASSERT_EQ(NResultOK, list->storage()->writeCategories(groups.get()));
    list->reloadScanners();
    NRef<QDNetScannerStored> lab = list->scannerForCategoryUID(NSTR("G-TWO"));
    ASSERT_TRUE(lab);
    {
        LogCapture log;
        list->scannerItemsDidChange(NRef<QDNetScanner>(lab.get()), nullptr);
        EXPECT_TRUE(log.mentions("View not found for scanner")) << log.text();
    }
    EXPECT_TRUE(recorder->take().empty());
    list->scannersReloadedObservers().perform(NRef<QDServerList>(list.get()));
    EXPECT_EQ(std::vector<std::string>{"R"}, recorder->take());
    ASSERT_EQ((std::vector<std::string>{"__allServers__", "G-ONE", "G-TWO", "__unifiedScanner__"}),
              viewScanners());
    list->scannerItemsDidChange(NRef<QDNetScanner>(lab.get()), nullptr);
    EXPECT_EQ(std::vector<std::string>{"U2"}, recorder->take());
}

TEST_F(ServerListViewTest, ABridgeLeavesTheListWhenItGoes) {
    bridge = nullptr;
    // The list's events reach nobody and nothing breaks.
    list->scannersReloadedObservers().perform(NRef<QDServerList>(list.get()));
    list->scannerItemsDidChange(NRef<QDNetScanner>(list->allServersScanner().get()), nullptr);
    EXPECT_EQ(0u, list->scannersReloadedObservers().count());
    EXPECT_EQ(0u, list->scannerUpdatedObservers().count());
    EXPECT_TRUE(recorder->take().empty());
}

}  // namespace
