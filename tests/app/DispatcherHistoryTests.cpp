// The Connect menus' history items and the multi-viewer start (fake multi-viewers, see
// DispatcherTestSupport.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DispatcherTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "settings/QDConnectionTypes.h"

namespace {

using namespace dispatchertest;

class DispatcherHistory : public DispatcherFixture {
protected:
    void setHistory(const std::vector<std::string>& entries) {
        ASSERT_EQ(storage_->clearHistory(), NResultOK);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            ASSERT_EQ(storage_->addHistoryEntry(str(*it).get()), NResultOK);
    }
    // "name|live" per item, "--" for the separator.
    std::vector<std::string> menu() {
        std::vector<std::string> out;
        NRef<NMutableArray> items = dispatcher_->connectionHistoryMenu();
        for (uint64_t i = 0; i < items->count(); ++i) {
            NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
            NRef<NString> name = item->objectOfClassForKey<NString>(kQDHistoryItemName);
            NRef<NNumber> live = item->objectOfClassForKey<NNumber>(kQDHistoryItemIsLive);
            NRef<NString> uid = item->objectOfClassForKey<NString>(kQDHistoryItemServerUID);
            if (text(name) == "%%__SEPARATOR__%%") {
                EXPECT_FALSE(uid);
                EXPECT_FALSE(live->boolValue());
                out.push_back("--");
                continue;
            }
            EXPECT_TRUE(uid);
            out.push_back(text(name) + "|" + (live->boolValue() ? "live" : "-"));
        }
        return out;
    }
};

TEST_F(DispatcherHistory, MenuForHistories) {
    setMode(1);
    dispatcher_->connect(stored(kDeltaUid).get(), false, false);  // Delta has a session
    struct Case {
        std::vector<std::string> history;
        std::vector<std::string> menu;
    };
    const Case cases[] = {
        {{}, {"--"}},
        {{kAlphaUid, kDeltaUid}, {"Delta (10.0.0.4)|live", "--", "Alpha (10.0.0.1)|-"}},
        // The program's history keeps an own-protocol text always; a text of another protocol only
        // while its cloud computer is listed (DispatcherCloudTests.cpp), so these leave the menu.
        {{"RELAY-1 TARN", "10.1.1.1 VNC", "10.1.1.2 VNC 5901", "10.1.1.3 RDP 3390", "gone", "10.1.1.4 RDP"},
         {"--", "Ready Relay (RELAY-1) - TARN"}},
        {{kTarnUid, "UNKNOWN-UID"}, {"--", "Tarn box (10.0.0.5)|-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.history.size()));
        setHistory(c.history);
        std::vector<std::string> expected;
        for (const std::string& item : c.menu)
            expected.push_back(item == "--" || item.find('|') != std::string::npos ? item : item + "|-");
        EXPECT_EQ(menu(), expected);
    }
    dispatcher_->clearConnectionHistory();
    EXPECT_EQ(menu(), std::vector<std::string>{"--"});
}

TEST_F(DispatcherHistory, MultiViewerTakesStoredTwinsAndKeepsStartedControllers) {
    NRef<RFBServerSettings> scanned = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, str("Alpha").get(), str("10.0.0.1").get(), keychain_.get());
    scanned->setServerUid(str("S-1").get());
    NRef<QDServerInfoConnection> found = QDServerInfoConnection::initWithType(kQDConnectionTypeVNC, 5900);
    found->setStoredServerUid(str(kAlphaUid).get());
    scanned->setScannedServerInfoConnection(found.get());
    NRef<RFBServerSettings> lone = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, str("Lone").get(), str("10.0.0.77").get(), keychain_.get());
    NRef<NMutableArray> items = NMutableArray::array();
    items->addObject(scanned.get());
    items->addObject(str("not a computer").get());
    items->addObject(lone.get());
    items->addObject(stored(kTarnUid).get());

    dispatcher_->openMultiViewer(items.get());
    ASSERT_EQ(FakeMultiViewer::started().size(), 1u);
    NArray* list = FakeMultiViewer::started()[0].get();
    ASSERT_EQ(list->count(), 3u);
    EXPECT_EQ(list->objectAtIndexNoRetain(0), stored(kAlphaUid).get());
    EXPECT_EQ(list->objectAtIndexNoRetain(1), lone.get());
    EXPECT_EQ(list->objectAtIndexNoRetain(2), stored(kTarnUid).get());
    ASSERT_EQ(dispatcher_->multiViewerControllers()->count(), 1u);

    FakeMultiViewer::startSucceeds() = false;
    dispatcher_->startMultiViewer(items.get());
    EXPECT_EQ(dispatcher_->multiViewerControllers()->count(), 1u);  // a failed start is not kept

    NRef<NObject> first = dispatcher_->multiViewerControllers()->objectAtIndex(0);
    QDMultiViewerLauncher* launcher = ncast<QDMultiViewerLauncher>(first.get());
    dispatcher_->setTerminating(true);
    dispatcher_->removeMultiViewerController(launcher);  // the end of the program empties the list itself
    EXPECT_EQ(dispatcher_->multiViewerControllers()->count(), 1u);
    dispatcher_->setTerminating(false);
    dispatcher_->removeMultiViewerController(launcher);
    EXPECT_EQ(dispatcher_->multiViewerControllers()->count(), 0u);
    dispatcher_->removeMultiViewerController(launcher);  // not in the list: nothing
}

}  // namespace
