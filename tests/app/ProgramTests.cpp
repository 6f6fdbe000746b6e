// The whole program, started as a user starts it: a fresh home and runtime folder per test, Qt's
// headless platform, alerts answered by script. Its log file, settings file, exit codes and the
// hand-over between two starts are what the tests look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "support/ProgramEnvironment.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace {

// One user's world: home, runtime folder, machine-wide folders; and the program's processes in it.
class ProgramWorld {
public:
    ProgramWorld() : folder_("program") { EXPECT_TRUE(makeProgramWorld(folder_)); }

    std::string settingsFolder() const { return folder_.file("home/.config/Quendal"); }
    std::string logText() const { return readFile(settingsFolder() + "/logs/Quendal.log"); }
    std::string path(const char* name) const { return folder_.file(name); }

    // Starts the program with the arguments; the update feed is a closed port on this machine.
    std::unique_ptr<QProcess> start(QStringList arguments, const char* alertAnswers = "0",
                                    const std::string& crashReportURL = "http://127.0.0.1:9/") const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = programEnvironment(folder_, alertAnswers, crashReportURL);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        arguments.prepend(QStringLiteral("--appcast=http://127.0.0.1:9/appcast.xml"));
        process->start(QStringLiteral(QUENDAL_PROGRAM_PATH), arguments);
        EXPECT_TRUE(process->waitForStarted(60000));
        return process;
    }

    // The exit code once the process ended by itself, or -1000.
    static int exitCodeOf(QProcess* process) {
        if (!pumpUntil([&] { return process->state() == QProcess::NotRunning; }, 180.0)) return -1000;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1000;
    }

    // True once the process died of the signal.
    static bool diedOf(QProcess* process) {
        return pumpUntil([&] { return process->state() == QProcess::NotRunning; }, 180.0) &&
               process->exitStatus() == QProcess::CrashExit;
    }

    static int quit(QProcess* process) {
        signalProgram(*process, SIGTERM);
        return exitCodeOf(process);
    }

    bool waitForLog(const std::string& text, size_t count = 1) const {
        return pumpUntil(
            [&] {
                std::string log = logText();
                size_t found = 0;
                for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                    ++found;
                return found >= count;
            },
            180.0);
    }

private:
    TempFolder folder_;
};

TEST(Program, FirstStartStoresDefaultsSecondStartsHandOverAndQuitEndsWithZero) {
    ProgramWorld world;
    std::unique_ptr<QProcess> first = world.start({});
    ASSERT_TRUE(world.waitForLog("accepting requests of other starts."));
    EXPECT_NE(world.logText().find("******** STARTING "), std::string::npos);

    std::unique_ptr<QProcess> second =
        world.start({QStringLiteral("quendal://a \"b\""), QStringLiteral("x\\y\nz \xC3\xA9")});
    EXPECT_EQ(ProgramWorld::exitCodeOf(second.get()), 0);
    EXPECT_TRUE(world.waitForLog("queued a request of [3] arguments."));  // with the feed switch

    // "--managed" skips the check: a second instance starts beside the first.
    std::unique_ptr<QProcess> managed = world.start({QStringLiteral("--managed")});
    ASSERT_TRUE(world.waitForLog("accepting requests of other starts.", 2));
    EXPECT_EQ(ProgramWorld::quit(managed.get()), 0);

    EXPECT_EQ(ProgramWorld::quit(first.get()), 0);
    std::string log = world.logText();
    EXPECT_NE(log.find("******** SHUTTING DOWN ********"), std::string::npos);
    EXPECT_NE(log.find("******** FINISHED ********"), std::string::npos);
    EXPECT_EQ(log.find("x\\y"), std::string::npos);  // arguments never reach the log

    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    ASSERT_TRUE(
        settings
            ->loadFromPath(
                NString::stringWithUTF8String((world.settingsFolder() + "/appsettings.plist").c_str()).get())
            .isOK());
    EXPECT_EQ(std::string(settings->stringForKey(NSTR("syncMethod"))->UTF8String()), "sync.folder");
    EXPECT_EQ(settings->intForKey(NSTR("webapi.port")), 8181);
    EXPECT_TRUE(settings->boolForKey(NSTR("isUsingLogRotate")));
}

// Links reach the Dispatcher from the first start's command line (queued, run once the main window is
// up) and from a later start's hand-over; their errors are shown (here: logged by the scripted
// alerts), in order, and their secrets never reach the log.
TEST(Program, LinksOfTheCommandLineAndOfLaterStartsReachTheDispatcher) {
    ProgramWorld world;
    std::unique_ptr<QProcess> first =
        world.start({QStringLiteral("quendal://stored?byName=Nobody&password=hunter2")}, "0,0,0");
    ASSERT_TRUE(world.waitForLog("accepting requests of other starts."));
    ASSERT_TRUE(world.waitForLog("alert [URL error]: [The server 'Nobody' was not found.] answered"));

    std::unique_ptr<QProcess> second =
        world.start({QStringLiteral("quendal://stored?fullscreen=yes"),
                     QStringLiteral("quendal://office.example?type=fax&token=t0k3n")});
    EXPECT_EQ(ProgramWorld::exitCodeOf(second.get()), 0);
    ASSERT_TRUE(world.waitForLog("alert [URL error]: [Unknown connection type 'fax'] answered"));
    EXPECT_EQ(ProgramWorld::quit(first.get()), 0);

    std::string log = world.logText();
    size_t byName = log.find("alert [URL error]: [Specify the 'byName' parameter.] answered");
    size_t fax = log.find("alert [URL error]: [Unknown connection type 'fax'] answered");
    ASSERT_NE(byName, std::string::npos);
    EXPECT_LT(byName, fax);
    size_t nobody = log.find("The server 'Nobody' was not found.");
    EXPECT_EQ(log.find("The server 'Nobody' was not found.", nobody + 1), std::string::npos);  // run once
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("t0k3n"), std::string::npos);
}

TEST(Program, DamagedKeychainIsReportedAndEndsWithMinusOne) {
    ProgramWorld world;
    ASSERT_EQ(system(("mkdir -p '" + world.settingsFolder() + "'").c_str()), 0);
    ASSERT_TRUE(writeFile(world.settingsFolder() + "/keychain.plist", "bplist00 this is not a keychain"));
    std::unique_ptr<QProcess> program = world.start({});
    EXPECT_EQ(ProgramWorld::exitCodeOf(program.get()), 255);
    EXPECT_NE(world.logText().find("alert [Quendal]: [Keychain file is corrupted.] answered 0."),
              std::string::npos);
}

// A receiver of crash reports on this machine: writes each POST body to a file of its own.
class CrashReportReceiver {
public:
    explicit CrashReportReceiver(const std::string& folder) : folder_(folder) {
        std::string script =
            "import http.server,sys,os\n"
            "folder=sys.argv[1]\n"
            "class H(http.server.BaseHTTPRequestHandler):\n"
            "    def do_POST(self):\n"
            "        body=self.rfile.read(int(self.headers.get('Content-Length','0')))\n"
            "        n=len(os.listdir(folder))\n"
            "        open(os.path.join(folder,'report-%d'%n),'wb').write(body)\n"
            "        self.send_response(200); self.end_headers()\n"
            "    def log_message(self,*a): pass\n"
            "s=http.server.HTTPServer(('127.0.0.1',0),H)\n"
            "print(s.server_address[1],flush=True)\n"
            "s.serve_forever()\n";
        process_.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromStdString(script),
                                                   QString::fromStdString(folder)});
        EXPECT_TRUE(process_.waitForStarted(60000));
        EXPECT_TRUE(pumpUntil([&] { return process_.canReadLine(); }, 120.0));
        port_ = process_.readLine().trimmed().toStdString();
    }
    ~CrashReportReceiver() {
        process_.kill();
        process_.waitForFinished(60000);
    }
    std::string url() const { return "http://127.0.0.1:" + port_ + "/reports"; }
    std::string received(int index) const { return readFile(folder_ + "/report-" + std::to_string(index)); }

private:
    std::string folder_;
    QProcess process_;
    std::string port_;
};

TEST(Program, CrashLeavesAReportThatIsSentOnlyWithConsent) {
    ProgramWorld world;
    TempFolder inbox("reports");
    CrashReportReceiver receiver(inbox.path());
    std::string crashes = world.settingsFolder() + "/crashes";
    size_t starts = 0;  // every start writes the line once more into the same log
    auto crashOnce = [&] {
        std::unique_ptr<QProcess> program = world.start({}, "0", receiver.url());
        EXPECT_TRUE(world.waitForLog("accepting requests of other starts.", ++starts));
        // A later line: the file gets each line before the crash reporter's copy does, so only once
        // the next line is in the file is the awaited one surely in the report too.
        EXPECT_TRUE(world.waitForLog("processing delayed command line arguments.", starts));
        // The device's description is read beside the start (a first start writes its identifiers
        // to the disk meanwhile); a crash before it is there writes a report without it.
        EXPECT_TRUE(world.waitForLog("device described for crash reports.", starts));
        EXPECT_TRUE(signalProgram(*program, SIGSEGV));
        EXPECT_TRUE(ProgramWorld::diedOf(program.get()));
    };
    auto onlyReport = [&] {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(crashes))
            if (entry.file_size() > 0) text += readFile(entry.path().string());
        return text;
    };

    crashOnce();
    std::string report = onlyReport();
    EXPECT_NE(report.find("Crash report\nIdentifier: com.vostrel.quendallinux\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos);
    EXPECT_NE(report.find("Device: "), std::string::npos);
    EXPECT_NE(report.find("Stack:\n"), std::string::npos);
    size_t log = report.find("\nLog:\n");
    ASSERT_NE(log, std::string::npos);
    // The report keeps the log's last lines: one awaited before a later one was in the file is
    // among them.
    EXPECT_NE(report.find("processing delayed command line arguments.", log), std::string::npos);

    // Declined: nothing leaves the machine and the report is gone.
    std::unique_ptr<QProcess> declined = world.start({}, "1", receiver.url());
    ASSERT_TRUE(world.waitForLog("crash report not sent: removed."));
    ASSERT_TRUE(world.waitForLog("accepting requests of other starts.", ++starts));
    EXPECT_EQ(ProgramWorld::quit(declined.get()), 0);
    EXPECT_TRUE(onlyReport().empty());
    EXPECT_TRUE(receiver.received(0).empty());

    // Agreed: the receiver gets the report as it was written.
    crashOnce();
    report = onlyReport();
    std::unique_ptr<QProcess> agreed = world.start({}, "0", receiver.url());
    ASSERT_TRUE(world.waitForLog("crash report sent."));
    ASSERT_TRUE(world.waitForLog("accepting requests of other starts.", ++starts));
    EXPECT_EQ(ProgramWorld::quit(agreed.get()), 0);
    EXPECT_EQ(receiver.received(0), report);
    EXPECT_TRUE(onlyReport().empty());
}

TEST(Program, MachinePolicyMovesTheSettingsToTheMachineWideFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "the machine-wide folder is made by root";
    ProgramWorld world;
    std::string policies = world.path("registry/HKEY_LOCAL_MACHINE/Software/Policies/Vostrel/Quendal");
    ASSERT_EQ(system(("mkdir -p '" + policies + "'").c_str()), 0);
    ASSERT_TRUE(writeFile(policies + "/values.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>UseCommonSettings</key><dict><key>type</key><string>REG_DWORD</"
                          "string><key>data</key><integer>1</integer></dict>"
                          "</dict></plist>"));
    std::unique_ptr<QProcess> program = world.start({QStringLiteral("--managed")});
    std::string common = world.path("machine/Quendal");
    ASSERT_TRUE(pumpUntil([&] { return !readFile(common + "/logs/Quendal.log").empty(); }, 180.0));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return readFile(common + "/logs/Quendal.log").find("accepting requests") != std::string::npos;
        },
        180.0));
    EXPECT_EQ(ProgramWorld::quit(program.get()), 0);
    struct stat info {};
    ASSERT_EQ(stat(common.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 02770u);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_FALSE(readFile(common + "/appsettings.plist").empty());
    ASSERT_EQ(stat((common + "/appsettings.plist").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);  // shared with the folder's group
    // The user's own folder holds the user's keychain, not the settings.
    EXPECT_TRUE(readFile(world.settingsFolder() + "/appsettings.plist").empty());
    EXPECT_FALSE(readFile(world.settingsFolder() + "/keychain.plist.key").empty());
    EXPECT_TRUE(readFile(common + "/keychain.plist.key").empty());
}

}  // namespace
