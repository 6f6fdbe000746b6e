// The system clipboard stand-in over Qt and this OS's clipboard watcher, on a real X display: the
// program starts an Xvfb of its own and runs on a QGuiApplication of the xcb platform; xclip is the
// other program that owns or reads the CLIPBOARD selection. Every wait is on a condition.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/ClipboardStartup.h"
#include "clipboard/QDAgentUserPBHelperPosix.h"
#include "clipboard/QDClipboard.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "peers/PeerProcess.h"
#include "peers/XvfbDisplay.h"
#include "platform/clipboard/NSystemClipboard.h"
#include "platform/clipboard/qt/NSystemClipboardQt.h"
#include "platform/clipboard/qt/SystemClipboardQtStartup.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferClipboard);
    catalog.include(nstartupOfferSystemClipboardQt);
}

namespace {

// One X display and one application for the whole program, made before the first test and gone
// after the last (a process has one QGuiApplication, bound to the display it started on).
class XDisplayApplication : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start()) << "Xvfb did not start (package xvfb)";
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);  // Qt's per-user folder, removed at the end
        static int argc = 1;
        static char name[] = "platform_clipboard_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override {
        application_.reset();
        xvfb_.stop();
    }

private:
    TempFolder runtime_{"xdg-runtime"};
    peers::XvfbDisplay xvfb_;
    std::unique_ptr<QGuiApplication> application_;
};

testing::Environment* const kXDisplay = testing::AddGlobalTestEnvironment(new XDisplayApplication);

int gChanges = 0;
void countChange(NObject*, NRef<QDAgentUserPBHelper>) {
    ++gChanges;
}

// A watcher of the real clipboard, counting the changes it handles.
struct WatchedClipboard {
    NRef<NObject> listener = nnew<NObject>();
    NRef<NSystemClipboard> system = NSystemClipboard::create();
    NRef<QDAgentUserPBHelperPosix> watcher;

    WatchedClipboard() {
        gChanges = 0;
        if (!system) return;
        watcher = nnew<QDAgentUserPBHelperPosix>(system.get());
        watcher->addChangeFunction(listener.get(), &countChange);
    }
    ~WatchedClipboard() {
        if (watcher) watcher->stop();
    }
};

std::string systemBytesOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length())
                : std::string("(null)");
}

// xclip owning the clipboard with the file's bytes under one target, until it is stopped.
bool startOwner(peers::PeerProcess& xclip, TempFolder& dir, const std::string& target,
                const std::string& bytes) {
    std::string file = dir.file("content");
    if (!writeFile(file, bytes)) return false;
    return xclip.start({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file},
                       dir.file("xclip.log"));
}

TEST(SystemClipboard, TheStandInIsRegisteredForThisPlatform) {
    NRef<NSystemClipboard> system = NSystemClipboard::create();
    ASSERT_TRUE(system);
    EXPECT_NE(ncast<NSystemClipboardQt>(system.get()), nullptr);
}

TEST(SystemClipboard, WatcherSeesTextCopiedByXclip) {
    TempFolder dir("xclip");
    WatchedClipboard watched;
    ASSERT_TRUE(watched.watcher);
    uint32_t before = watched.system->sequenceNumber();
    peers::PeerProcess xclip;
    ASSERT_TRUE(startOwner(xclip, dir, "UTF8_STRING", "copied by xclip \xC3\xA9"));
    auto readText = [&] {
        NRef<QDClipboard> current = watched.watcher->currentClipboard();
        NRef<NString> text = current ? current->string() : nullptr;
        return text ? std::string(text->UTF8String()) : std::string();
    };
    EXPECT_TRUE(pumpUntil([&] { return readText() == "copied by xclip \xC3\xA9"; })) << readText();
    EXPECT_GE(gChanges, 1);
    EXPECT_GT(watched.system->sequenceNumber(), before);
    NRef<QDClipboard> current = watched.watcher->currentClipboard();
    EXPECT_TRUE(current->hasString());
    EXPECT_EQ(systemBytesOf(current->dataForType(NSTR("public.utf16-plain-text")).get()).size(), 2u * 17u);
    xclip.stop();
}

// Other formats the watcher reads: each owned by xclip under its MIME type.
TEST(SystemClipboard, WatcherReadsHTMLImagesAndFileLists) {
    struct Case {
        const char* target;
        std::string bytes;
        const char* type;
    };
    const Case cases[] = {
        {"text/html", "<b>bold</b>", "public.html"},
        {"image/png", std::string("\x89PNG\r\n\x1a\n", 8) + "not decoded here", "public.png"},
        {"text/uri-list", "# comment\r\nfile:///tmp/one%20file.txt\r\nfile:///tmp/two.txt\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TempFolder dir("xclip");
        WatchedClipboard watched;
        ASSERT_TRUE(watched.watcher);
        peers::PeerProcess xclip;
        ASSERT_TRUE(startOwner(xclip, dir, c.target, c.bytes));
        if (c.type) {
            EXPECT_TRUE(pumpUntil([&] {
                NRef<QDClipboard> current = watched.watcher->currentClipboard();
                return current &&
                       systemBytesOf(current->dataForType(NString::constantStringNoRetain(c.type)).get()) ==
                           c.bytes;
            }));
        } else {
            EXPECT_TRUE(pumpUntil([&] {
                NRef<QDClipboard> current = watched.watcher->currentClipboard();
                return current && current->fileURLPaths()->count() == 2;
            }));
            NRef<NMutableArray> paths = watched.watcher->currentClipboard()->fileURLPaths();
            EXPECT_STREQ(ncast<NString>(paths->objectAtIndexNoRetain(0))->UTF8String(), "/tmp/one file.txt");
            EXPECT_FALSE(watched.watcher->currentClipboard()->hasFileURL());
        }
        xclip.stop();
    }
}

TEST(SystemClipboard, WrittenContentIsReadByXclipAndNotTakenForALocalChange) {
    TempFolder dir("xclip");
    WatchedClipboard watched;
    ASSERT_TRUE(watched.watcher);
    NRef<QDClipboard> remote = nnew<QDClipboard>();
    (void)remote->setString(NSTR("from the remote side"));
    (void)remote->setHTMLData(NData::dataWithBytes("<i>x</i>", 8).get());
    remote->setFileURLs(NArray::arrayWithObject(NSTR("/tmp/a b.txt")).get());
    uint32_t before = watched.system->sequenceNumber();
    ASSERT_TRUE(watched.watcher->writeClipboard(remote.get()).isOK());
    ASSERT_TRUE(pumpUntil([&] { return watched.system->sequenceNumber() > before; }));
    EXPECT_EQ(gChanges, 0);  // our own write is skipped once

    // xclip asks this process for the selection: keep the event loop turning while it reads.
    const std::pair<const char*, std::string> reads[] = {{"UTF8_STRING", "from the remote side"},
                                                         {"text/html", "<i>x</i>"},
                                                         {"text/uri-list", "file:///tmp/a%20b.txt\r\n"}};
    for (const auto& expected : reads) {
        SCOPED_TRACE(expected.first);
        peers::PeerProcess reader;
        ASSERT_TRUE(reader.start({"xclip", "-selection", "clipboard", "-t", expected.first, "-o"},
                                 dir.file("out.txt")));
        ASSERT_TRUE(pumpUntil([&] { return !reader.running(); }));
        EXPECT_EQ(reader.log(), expected.second);
    }

    // The next change, by another program, is handled again.
    peers::PeerProcess xclip;
    ASSERT_TRUE(startOwner(xclip, dir, "UTF8_STRING", "later"));
    EXPECT_TRUE(pumpUntil([&] { return gChanges >= 1; }));
    xclip.stop();
}

}  // namespace
