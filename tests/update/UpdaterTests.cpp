// The updater against the feed fake: the whole path from check to install listener, one case per error
// code, silent checks, skipped builds and the query of the feed request. A scripted controller records
// every call; nothing is installed or run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "UpdateTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NClock.h"
#include "foundation/thread/NRunLoop.h"
#include "peers/PeerProcess.h"
#include "support/Waiting.h"
#include "update/NUpdater.h"
#include "update/NUpdaterDesktopHandOver.h"
#include "update/NUpdaterUIController.h"

namespace {

using updatetest::feed;
using updatetest::ns;
using updatetest::sv;

class ScriptedController : public NObject, public NUpdaterUIController {
    N_OBJECT(ScriptedController)
public:
    std::vector<std::string> calls;
    int32_t skipped = 0;

    void* cast(const char* token) override {
        N_CAST_AS(ScriptedController)
        N_CAST_AS(NUpdaterUIController)
        return NObject::cast(token);
    }
    void present() override { calls.push_back("present"); }
    void close() override { calls.push_back("close"); }
    void showError(int32_t code, bool manual) override {
        calls.push_back("error " + std::to_string(code) + (manual ? " manual" : ""));
    }
    void showChecking() override { calls.push_back("checking"); }
    void showUpToDate(NString* version) override { calls.push_back("uptodate " + sv(version)); }
    void showDownloading() override { calls.push_back("downloading"); }
    void setProgress(uint64_t received, uint64_t total) override {
        calls.push_back("progress " + std::to_string(received) + "/" + std::to_string(total));
    }
    void showReadyToInstall(bool quitOnly) override { calls.push_back(quitOnly ? "ready quit" : "ready"); }
    void showUpdateAvailable(NString* newVersion, NString* current, bool canDownload) override {
        calls.push_back("available " + sv(newVersion) + " over " + sv(current) +
                        (canDownload ? "" : " nodownload"));
    }
    void notifyUpdateAvailable(NString*, NString*) override { calls.push_back("notify"); }
    void setReleaseNotes(NString* text) override { calls.push_back("notes " + sv(text)); }
    void openURL(NString* url) override { calls.push_back("open " + sv(url)); }
    void setSkippedVersion(int32_t build) override {
        calls.push_back("skip " + std::to_string(build));
        skipped = build;
    }
    int32_t skippedVersion() override { return skipped; }
    void setModal(bool modal) override { calls.push_back(modal ? "modal" : "modeless"); }

    bool has(const std::string& prefix) const {
        for (const std::string& c : calls) {
            if (c.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    std::string joined() const {
        std::string text;
        for (const std::string& c : calls) text += c + "\n";
        return text;
    }
};

// Records the files handed to the install listeners; installs nothing.
class InstallRecorder : public NObject {
    N_OBJECT(InstallRecorder)
public:
    std::vector<std::string> files;
    void* cast(const char* token) override {
        N_CAST_AS(InstallRecorder)
        return NObject::cast(token);
    }
    void install(NRef<NString> file) { files.push_back(sv(file.get())); }
};

std::vector<std::string> folderEntriesForTest(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

struct UpdaterFixture {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NUpdater> updater = nnew<NUpdater>();
    NRef<ScriptedController> ui = nnew<ScriptedController>();
    NRef<InstallRecorder> installed = nnew<InstallRecorder>();

    explicit UpdaterFixture(const std::string& feedCase = std::string("setup")) {
        updater->setUIController(ui.get());
        updater->setRunLoop(loop.get());
        updater->setApplicationInfo(NSTR("com.quendal.client"), NSTR("1.0.0"), 100);
        updater->setUIDOverride(NSTR("TEST-UID"));
        updater->setTrustAnchors(ns(feed().file("ca.crt")).get(), ns(feed().file("crl.pem")).get());
        updater->installListeners().addMethod(installed.get(), &InstallRecorder::install);
        setFeed(feedCase);
        ui->calls.clear();
    }
    ~UpdaterFixture() {
        updater->cancelAll();
        loop->stop();
    }
    void setFeed(const std::string& feedCase) {
        updater->setAppcastURL(ns(feed().url("/appcast/" + feedCase + ".xml")).get());
    }
    bool runUntil(const std::function<bool()>& condition) {
        return waitUntil(
            [&] {
                (void)loop->runForTimeInterval(0.01);
                return condition();
            },
            120.0);
    }
    // Checks and waits for the offer (with its release notes) or the check's end.
    bool check(bool silent) {
        updater->checkForUpdates(silent);
        return runUntil([&] {
            const int32_t state = updater->state();
            return state == kNUpdaterStateIdle || (state == kNUpdaterStateOffered && ui->has("notes "));
        });
    }
    // Downloads the offered installer and waits for the outcome.
    bool download() {
        updater->proceedWithUpdateDownload();
        return runUntil([&] { return updater->state() != kNUpdaterStateDownloading; });
    }
};

TEST(Updater, CheckOfferDownloadVerifyInstall) {
    UpdaterFixture f;
    ASSERT_TRUE(f.check(false));
    ASSERT_EQ(f.updater->state(), kNUpdaterStateOffered) << f.ui->joined();
    EXPECT_EQ(f.ui->calls.front(), "checking");
    EXPECT_TRUE(f.ui->has("available 2.0.0 (200) over 1.0.0 (100)")) << f.ui->joined();
    EXPECT_TRUE(f.ui->has("notes <h1>What is new</h1>")) << f.ui->joined();
    ASSERT_TRUE(f.download());
    ASSERT_EQ(f.updater->state(), kNUpdaterStateVerified) << f.ui->joined();
    EXPECT_TRUE(f.ui->has("downloading"));
    EXPECT_TRUE(f.ui->has("progress 300000/300000")) << f.ui->joined();
    EXPECT_EQ(f.ui->calls.back(), "ready");
    EXPECT_TRUE(f.installed->files.empty());

    // The installer sits alone (with its signature) in a folder only this user may enter.
    const std::string folder = f.updater->privateFolder();
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(folder + "/Setup.exe", sv(f.updater->updateFile()));
    ASSERT_EQ(::stat((folder + "/Setup.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    f.updater->proceedWithUpdateApply();
    EXPECT_EQ(f.updater->state(), kNUpdaterStateIdle);
    ASSERT_EQ(f.installed->files, std::vector<std::string>{folder + "/Setup.exe"});
    EXPECT_EQ(peers::readFile(folder + "/Setup.exe"), peers::readFile(feed().file("files/Setup.exe")));
    // The recorder installed nothing; clean up what was handed over.
    for (const std::string& name : folderEntriesForTest(folder)) ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

TEST(Updater, InstallerWithEmbeddedSignatureAndPinnedKey) {
    struct Case {
        const char* feedCase;
        const char* pin;  // file of the pinned key, or none
        bool verified;
    } cases[] = {
        {"pesetup", nullptr, true},
        {"pesetup", "good.pin", true},
        {"pesetup", "revoked.pin", false},
        {"setup", "revoked.pin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.feedCase) + " " + (c.pin ? c.pin : "-"));
        UpdaterFixture f(c.feedCase);
        if (c.pin) f.updater->setPinnedSignerKey(ns(peers::readFile(feed().file(c.pin))).get());
        ASSERT_TRUE(f.check(false));
        ASSERT_EQ(f.updater->state(), kNUpdaterStateOffered) << f.ui->joined();
        const size_t before = feed().requests().size();
        ASSERT_TRUE(f.download());
        EXPECT_EQ(f.updater->state(), c.verified ? kNUpdaterStateVerified : kNUpdaterStateIdle)
            << f.ui->joined();
        EXPECT_EQ(f.ui->has("error 2006"), !c.verified) << f.ui->joined();
        // A PE image carries its own signature: no detached one is fetched for it.
        bool fetchedSignature = false;
        const std::vector<std::string> requests = feed().requests();
        for (size_t i = before; i < requests.size(); ++i) {
            if (requests[i].find(".p7s") != std::string::npos) fetchedSignature = true;
        }
        EXPECT_EQ(fetchedSignature, std::string(c.feedCase) == "setup");
        f.updater->cancelAll();
        EXPECT_TRUE(folderEntriesForTest(f.updater->privateFolder()).empty());
    }
}

TEST(Updater, EveryErrorCode) {
    struct Case {
        const char* feedCase;
        int32_t code;
        bool duringDownload;
    } cases[] = {
        {"nope", kNUpdaterErrorAppcastDownload, false},
        {"malformed", kNUpdaterErrorAppcastMalformed, false},
        {"noitem", kNUpdaterErrorAppcastNoItem, false},
        {"noenclosure", kNUpdaterErrorBadEnclosure, false},
        {"zerolength", kNUpdaterErrorBadEnclosure, false},
        {"cut", kNUpdaterErrorDownload, true},
        {"wronglength", kNUpdaterErrorDownload, true},
        {"toolong", kNUpdaterErrorDownload, true},  // stopped once the body passes the announced length
        {"unsigned", kNUpdaterErrorSignature, true},
        {"unknownca", kNUpdaterErrorSignature, true},
        {"wrong", kNUpdaterErrorSignature, true},
        {"lookalike", kNUpdaterErrorSignature, true},
        {"lowercase", kNUpdaterErrorSignature, true},
        {"revoked", kNUpdaterErrorSignature, true},
        {"tampered", kNUpdaterErrorSignature, true},
        {"peunsigned", kNUpdaterErrorSignature, true},
        {"petampered", kNUpdaterErrorSignature, true},
        {"pewrong", kNUpdaterErrorSignature, true},
        {"perevoked", kNUpdaterErrorSignature, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feedCase);
        UpdaterFixture f(c.feedCase);
        ASSERT_TRUE(f.check(false));
        if (c.duringDownload) {
            ASSERT_EQ(f.updater->state(), kNUpdaterStateOffered) << f.ui->joined();
            ASSERT_TRUE(f.download());
        }
        EXPECT_EQ(f.updater->state(), kNUpdaterStateIdle);
        EXPECT_TRUE(f.ui->has("error " + std::to_string(c.code))) << f.ui->joined();
        EXPECT_FALSE(f.ui->has("ready"));
        // Nothing of a refused download is left behind.
        if (c.duringDownload) {
            EXPECT_TRUE(folderEntriesForTest(f.updater->privateFolder()).empty());
        }
        EXPECT_TRUE(f.installed->files.empty());
    }
    // The installer could not be started: reported by the application.
    UpdaterFixture f;
    f.updater->failUpdate();
    EXPECT_TRUE(f.ui->has("error 2007")) << f.ui->joined();
}

TEST(Updater, SilentChecksStayQuietAboutTheFeedAndNothingNewer) {
    struct Case {
        const char* feedCase;
        bool speaks;  // a malformed item is reported even to a silent check
    } cases[] = {{"nope", false},     {"malformed", false},  {"noitem", false},
                 {"uptodate", false}, {"noenclosure", true}, {"secondchannel", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feedCase);
        UpdaterFixture f(c.feedCase);
        ASSERT_TRUE(f.check(true));
        EXPECT_EQ(f.ui->calls.empty(), !c.speaks) << f.ui->joined();
    }
    // A check the user started says it is up to date.
    UpdaterFixture f("uptodate");
    ASSERT_TRUE(f.check(false));
    EXPECT_EQ(f.ui->calls.back(), "uptodate 1.0.0 (100)");
}

// A check the user asks for ends in the window: also when it comes while a scheduled (silent) check
// runs, which it then takes over, and when there is no feed to ask.
TEST(Updater, ACheckTheUserAsksForAlwaysEndsInTheWindow) {
    {
        UpdaterFixture f("uptodate");
        f.updater->checkForUpdates(true);
        ASSERT_EQ(f.updater->state(), kNUpdaterStateChecking);
        EXPECT_TRUE(f.ui->calls.empty()) << f.ui->joined();
        f.updater->checkForUpdates(false);
        EXPECT_EQ(f.ui->calls, (std::vector<std::string>{"checking", "present"}));
        ASSERT_TRUE(f.runUntil([&] { return f.updater->state() == kNUpdaterStateIdle; }));
        EXPECT_EQ(f.ui->calls.back(), "uptodate 1.0.0 (100)") << f.ui->joined();
    }
    {
        UpdaterFixture f;
        f.updater->setAppcastURL(NSTR(""));
        f.ui->calls.clear();
        f.updater->checkForUpdates(true);
        EXPECT_TRUE(f.ui->calls.empty()) << f.ui->joined();
        f.updater->checkForUpdates(false);
        EXPECT_EQ(f.ui->calls, (std::vector<std::string>{"error 2000", "present"}));
        EXPECT_EQ(f.updater->state(), kNUpdaterStateIdle);
    }
}

TEST(Updater, SkippedBuildIsIgnoredBySilentChecksOnly) {
    UpdaterFixture f;
    ASSERT_TRUE(f.check(true));
    ASSERT_EQ(f.updater->state(), kNUpdaterStateOffered);
    f.updater->skipVersion();
    EXPECT_EQ(f.ui->skipped, 200);
    EXPECT_EQ(f.updater->state(), kNUpdaterStateIdle);
    f.ui->calls.clear();
    ASSERT_TRUE(f.check(true));
    EXPECT_EQ(f.updater->state(), kNUpdaterStateIdle);
    EXPECT_TRUE(f.ui->calls.empty()) << f.ui->joined();
    ASSERT_TRUE(f.check(false));
    EXPECT_EQ(f.updater->state(), kNUpdaterStateOffered);
    // A second check while one runs only brings the window forward.
    f.ui->calls.clear();
    f.updater->checkForUpdates(false);
    EXPECT_EQ(f.ui->calls, std::vector<std::string>{"present"});
}

TEST(Updater, QueryOfTheFeedRequest) {
    UpdaterFixture f("uptodate");
    f.updater->setSiParameter(NSTR("Linux 6.1"));
    f.updater->setDarkAppearance(true);
    NRef<NMutableDictionary> extra = NMutableDictionary::dictionary();
    extra->setObjectForKey(NSTR("a b&c"), NSTR("extra"));
    f.updater->addQueryParameters(extra.get());
    const size_t before = feed().requests().size();
    const double now = double(std::time(nullptr)) - kNTimeIntervalSince1970To2001;
    ASSERT_TRUE(f.check(true));
    std::vector<std::string> requests = feed().requests();
    ASSERT_GT(requests.size(), before);
    const std::string& record = requests.back();
    for (const char* part :
         {"\"uid\": [\"TEST-UID\"]", "\"bt\": [\"64\"]", "\"a\": [\"com.quendal.client:1.0.0:100\"]",
          "\"si\": [\"Linux 6.1\"]", "\"f\": [\"dark\"]", "\"extra\": [\"a b&c\"]", "\"ca\": [\""})
        EXPECT_NE(record.find(part), std::string::npos) << part << " in " << record;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(record, match, std::regex("\"ts\": \\[\"([0-9]+)\"\\]"))) << record;
    EXPECT_NEAR(std::stod(match[1].str()), now, 600.0);
    // Turning the dark appearance off removes "f".
    f.updater->setDarkAppearance(false);
    ASSERT_TRUE(f.check(true));
    EXPECT_EQ(feed().requests().back().find("\"f\""), std::string::npos);
}

TEST(Updater, FileNamesFromEnclosureURLs) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://h/d/Setup-2.0.exe", "Setup-2.0.exe"},
        {"https://h/d/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"https://h/d/..", "update"},
        {"https://h/d/.hidden", "hidden"},
        {"https://h/d/a%20b;c", "a_b_c"},
        {"https://h/", "update"},
        {"not a url", "update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string name = NUpdater::sanitisedFileName(ns(c.url).get());
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}

}  // namespace

namespace {

TEST(UpdaterDesktopHandOver, RevealsTheFolderAndNeverRunsTheFile) {
    peers::TempDir work;
    ASSERT_TRUE(work.valid());
    const std::string record = work.file("opened");
    const std::string opener = work.file("opener.sh");
    ASSERT_TRUE(peers::writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + "'\n"));
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    struct Case {
        std::string opener;
        bool fails;
    } cases[] = {{opener, false}, {"/bin/false", true}, {work.file("missing-opener"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        UpdaterFixture f;
        NRef<NUpdaterDesktopHandOver> handOver = nnew<NUpdaterDesktopHandOver>(f.updater.get(), c.opener);
        handOver->attach();
        ASSERT_TRUE(f.check(false));
        ASSERT_TRUE(f.download());
        ASSERT_EQ(f.updater->state(), kNUpdaterStateVerified) << f.ui->joined();
        const std::string folder = f.updater->privateFolder();
        f.updater->proceedWithUpdateApply();
        EXPECT_EQ(f.ui->has("error 2007"), c.fails) << f.ui->joined();
        if (!c.fails) {
            EXPECT_EQ(peers::readFile(record), "1\n" + folder + "\n");
        }
        // The installer is still there, untouched and not executable.
        struct stat info {};
        ASSERT_EQ(::stat((folder + "/Setup.exe").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0111, 0u);
        for (const std::string& name : folderEntriesForTest(folder)) ::unlink((folder + "/" + name).c_str());
        ::rmdir(folder.c_str());
    }
}

}  // namespace
