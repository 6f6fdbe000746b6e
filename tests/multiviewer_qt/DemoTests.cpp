// The multi-viewer watching nine real desktops: nine Xtigervnc servers (VNC password, 127.0.0.1 only),
// each showing a desktop of its own colour. Every computer asks for its password; one answer in the
// authentication dialog with "use these credentials" on reaches them all. The screen of the private
// display is then read back: the nine colours stand in a 3 x 3 grid in the order of the computers. A
// click on a tile selects it, and the toolbar's observe button hands that computer to a full viewer
// (the host's connect, as the program's Dispatcher receives it).
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MultiViewerQtSupport.h"
#include "connection/QDRemoteConnection.h"
#include "dialogs/QDPasswordRequester.h"
#include "foundation/text/NString.h"
#include "multiviewer/qt/QDMVAuthDialogController.h"
#include "multiviewer/qt/QDMVRendererView.h"
#include "peers/PeerProcess.h"
#include "peers/VNCPeers.h"
#include "rfb/RFBConnection.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBSettings.h"
#include "support/Waiting.h"
#include "widgets/QDTextCutting.h"

namespace mvqt {
namespace {

constexpr char kPassword[] = "grid-9x";
constexpr int kComputers = 9;
constexpr double kPeerWait = 120.0;
// Desktop colours, one per computer (0xRRGGBB): far apart, so no blend of two is taken for a third.
constexpr uint32_t kColours[kComputers] = {0xE02020, 0x20B020, 0x2040E0, 0xE0C020, 0xC020C0,
                                           0x20C0C0, 0x804000, 0x8080FF, 0xFF8080};
// A colour's patch must cover at least this many pixels of the screen to count as shown.
constexpr int kMinimumPatch = 2000;

struct Patch {
    int pixels = 0;
    double x = 0, y = 0;  // centroid
};

class NineDesktops : public MultiViewerWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(peers::writeVNCPasswordFile(folder.file("vncpasswd"), kPassword));
        for (int i = 0; i < kComputers; ++i) {
            servers.push_back(std::make_unique<peers::TigerVNCServer>());
            peers::TigerVNCOptions options;
            options.securityTypes = "VncAuth";
            options.passwordFile = folder.file("vncpasswd");
            options.width = 320;
            options.height = 240;
            ASSERT_TRUE(servers.back()->start(folder.path(), options)) << servers.back()->log();
            char colour[16];
            snprintf(colour, sizeof colour, "#%06X", kColours[i]);
            ASSERT_TRUE(peers::runOnDisplay(servers.back()->display(), {"xsetroot", "-solid", colour}).ok());
        }
        // The grid at its smallest tiles, so all nine share the first page.
        app->setDoubleForKey(0.0, NSTR("multiViewerGridItemWidth"));
    }
    void TearDown() override {
        std::vector<NRef<QDRemoteConnection>> sessions;
        for (uint64_t i = 0; controller && i < controller->connections()->count(); ++i)
            if (NRef<QDRemoteConnection> s = controller->connectionAtIndex(int32_t(i))->connection())
                sessions.push_back(s);
        MultiViewerWindowTest::TearDown();
        for (const NRef<QDRemoteConnection>& s : sessions) {
            if (RFBConnection* rfb = ncast<RFBConnection>(s.get())) {
                EXPECT_TRUE(waitUntil([&] { return rfb->isThreadFinished(); }, kPeerWait));
            }
        }
    }

    NRef<RFBServerSettings> computer(int i) {
        NRef<NString> name = NString::stringWithUTF8String(("desk" + std::to_string(i)).c_str());
        NRef<RFBServerSettings> s = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, name.get(), NSTR("127.0.0.1"), nullptr);
        RFBSettings* vnc = ncast<RFBSettings>(s.get());
        vnc->setPort(servers[size_t(i)]->port());
        vnc->setSecurityType(kRFBSecurityVNCPassword);  // no password stored: the session asks
        return s;
    }

    bool allConnected() {
        for (int i = 0; i < kComputers; ++i)
            if (controller->itemAction(i) != kQDMVActionConnected) return false;
        return true;
    }

    // Answers a shown password page with the password for every computer that waits.
    void answerShownRequest() {
        QDMVAuthDialogController* auth = windowController()->authDialogController();
        auto* page = auth ? qobject_cast<QDPasswordRequester*>(auth->page()) : nullptr;
        if (!page || !auth->dialog()->isVisible() || !auth->connectButton()->isEnabled()) return;
        ASSERT_TRUE(page->passwordField());
        page->passwordField()->setText(QString::fromLatin1(kPassword));
        if (page->useTheseSwitch()) page->useTheseSwitch()->setChecked(true);
        ++answers;
        auth->connectButton()->click();
    }

    // The patch of each colour on the screen.
    static std::vector<Patch> patches(const peers::XvfbDisplay::Screenshot& shot) {
        std::vector<Patch> found(kComputers);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const uint32_t pixel = shot.pixel(x, y) & 0xFFFFFF;
                for (int i = 0; i < kComputers; ++i)
                    if (pixel == kColours[i]) {
                        Patch& p = found[size_t(i)];
                        p.x += x;
                        p.y += y;
                        ++p.pixels;
                    }
            }
        for (Patch& p : found)
            if (p.pixels) {
                p.x /= p.pixels;
                p.y /= p.pixels;
            }
        return found;
    }

    // All nine colours show, in rows one below the other, each row's tiles left to right, in the order of
    // the computers.
    static bool showsGrid(const std::vector<Patch>& found, std::string* why) {
        for (int i = 0; i < kComputers; ++i)
            if (found[size_t(i)].pixels < kMinimumPatch) {
                *why = "colour " + std::to_string(i) + " covers " + std::to_string(found[size_t(i)].pixels);
                return false;
            }
        int rows = 1;
        for (int i = 1; i < kComputers; ++i) {
            const Patch& p = found[size_t(i)];
            const Patch& before = found[size_t(i - 1)];
            if (std::fabs(p.y - before.y) <= 4) {
                if (p.x <= before.x + 50) {
                    *why = "tile " + std::to_string(i) + " is not right of the one before it";
                    return false;
                }
            } else if (p.y > before.y + 50 && p.x < before.x) {
                ++rows;  // the next row starts at the left
            } else {
                *why = "tile " + std::to_string(i) + " is neither in the row nor below it";
                return false;
            }
        }
        if (rows < 2) {
            *why = "one row only";
            return false;
        }
        return true;
    }

    // What the screen and the sessions were when the grid did not show: the screen's commonest
    // colours, then each computer's state and whether its server still runs.
    std::string describe(const peers::XvfbDisplay::Screenshot& shot) {
        std::map<uint32_t, int> counts;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) ++counts[shot.pixel(x, y) & 0xFFFFFF];
        std::vector<std::pair<int, uint32_t>> byCount;
        for (const auto& [colour, count] : counts) byCount.emplace_back(count, colour);
        std::sort(byCount.rbegin(), byCount.rend());
        std::string text = "; commonest colours:";
        char item[48];
        for (size_t i = 0; i < byCount.size() && i < 12; ++i) {
            snprintf(item, sizeof item, " #%06X %d", byCount[i].second, byCount[i].first);
            text += item;
        }
        text += "; computers:";
        for (int i = 0; i < kComputers; ++i)
            text += " " + std::to_string(i) + " action " + std::to_string(controller->itemAction(i)) +
                    (servers[size_t(i)]->running() ? " server up," : " server gone,");
        return text;
    }

    peers::TempDir folder;
    std::vector<std::unique_ptr<peers::TigerVNCServer>> servers;
    int answers = 0;
};

TEST_F(NineDesktops, OneAnswerConnectsAllNineTheGridShowsThemInOrderAndATileHandsOver) {
    std::vector<NRef<RFBServerSettings>> computers;
    for (int i = 0; i < kComputers; ++i) computers.push_back(computer(i));
    ASSERT_TRUE(open(computers));
    // A window large enough for the nine tiles on one page.
    windowController()->window()->resize(1200, 900);
    ASSERT_TRUE(pumpUntil(
        [&] {
            answerShownRequest();
            return allConnected();
        },
        kPeerWait));
    EXPECT_GE(answers, 1);
    // Requests that arrived after an answer ask again; nine answers would mean "use these" did nothing.
    EXPECT_LT(answers, kComputers);

    peers::XvfbDisplay::Screenshot shot;
    std::vector<Patch> found;
    std::string why;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!display()->screenshot(&shot)) return false;
            found = patches(shot);
            return showsGrid(found, &why);
        },
        kPeerWait))
        << why << describe(shot);
    // A click on the fifth tile selects it; the toolbar's observe button hands it over.
    QDMVRendererView* view = windowController()->rendererView();
    const Patch& fifth = found[4];
    ASSERT_TRUE(
        peers::runOnDisplay(display()->display(), {"xdotool", "mousemove", std::to_string(int(fifth.x)),
                                                   std::to_string(int(fifth.y)), "click", "1"})
            .ok());
    ASSERT_TRUE(pumpUntil([&] { return view->selectedItemIndex() == 4; }, kPeerWait));
    view->performToolbarAction(kQDMVToolbarObserve);
    ASSERT_EQ(host->connects.size(), 1u);
    EXPECT_TRUE(host->connects[0].observe);
    EXPECT_FALSE(host->connects[0].curtain);
    NRef<NString> name = host->connects[0].settings->name();
    EXPECT_STREQ(name ? name->UTF8String() : "", "desk4");
}

}  // namespace
}  // namespace mvqt
