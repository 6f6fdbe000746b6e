// The command line's first reading: "--help" and switches nobody reads, before the program starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/QDCommandLineHelp.h"
#include "support/TestFiles.h"

namespace {

TEST(CommandLineHelp, ReadsHelpUnknownSwitchesAndEverythingTheProgramTakes) {
    struct Case {
        std::vector<std::string> arguments;
        QDCommandLineRequest request;
        const char* option;  // the unknown one
    };
    const Case cases[] = {
        {{}, QDCommandLineRequest::kRun, ""},
        {{"vnc://127.0.0.1:5901", "/home/me/Office.rdp", "activate", "127.0.0.1 VNC 5901"},
         QDCommandLineRequest::kRun,
         ""},
        {{"--managed", "--gl:auto", "--gl:desktop", "--gl:angle", "--disable-context", "--enable-context"},
         QDCommandLineRequest::kRun,
         ""},
        {{"--appcast=http://127.0.0.1:9/feed.xml", "--appcast", "--appcast:x"},
         QDCommandLineRequest::kRun,
         ""},
        {{"--nloglevel=debug", "--nlogfile=info,/tmp/q.log", "--nlog:stderr=warn", "--nlog:stdout=none",
          "--nlog:mutemodule=HTTP", "--nloglevel"},
         QDCommandLineRequest::kRun,
         ""},
        {{"--managed", "--prepare-common-settings"}, QDCommandLineRequest::kRun, ""},
        // Qt's options, with one or two dashes; a value in the next argument is not read as a switch.
        {{"-platform", "offscreen", "--style=fusion", "-geometry", "-0+0", "-reverse", "-qwindowtitle", "-x"},
         QDCommandLineRequest::kRun,
         ""},
        {{"--webEngineArgs", "--remote-debugging-port=9222"}, QDCommandLineRequest::kRun, ""},
        {{"--help"}, QDCommandLineRequest::kHelp, ""},
        {{"vnc://host", "-h", "--bogus"}, QDCommandLineRequest::kHelp, ""},
        {{"--bogus", "--help"}, QDCommandLineRequest::kUnknownOption, "--bogus"},
        {{"--managedx"}, QDCommandLineRequest::kUnknownOption, "--managedx"},
        {{"--gl:auto=1"}, QDCommandLineRequest::kUnknownOption, "--gl:auto=1"},
        {{"--nloglevelx=debug"}, QDCommandLineRequest::kUnknownOption, "--nloglevelx=debug"},
        {{"-platformx"}, QDCommandLineRequest::kUnknownOption, "-platformx"},
        {{"-"}, QDCommandLineRequest::kUnknownOption, "-"},
        {{"  -v"}, QDCommandLineRequest::kUnknownOption, "  -v"},
        {{"--remote-debugging-port=9222"},
         QDCommandLineRequest::kUnknownOption,
         "--remote-debugging-port=9222"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments) joined += "[" + argument + "]";
        SCOPED_TRACE(joined);
        QDCommandLineReading reading = qdReadCommandLine(c.arguments);
        EXPECT_EQ(reading.request, c.request);
        EXPECT_EQ(reading.option, c.option);
    }
}

// What the program prints and answers: the help on standard output with 0, an unknown switch as one
// line on standard error with 2, nothing (and -1) for a command line that starts the program.
TEST(CommandLineHelp, PrintsTheHelpOrOneLineAndAnswersTheExitStatus) {
    TempFolder folder("command-line-help");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> out;  // parts of standard output
        std::string err;               // standard error
    };
    const Case cases[] = {
        {{"--help"},
         0,
         {"Usage: quendal [OPTION]... [LINK | FILE]...", "vnc://HOST[:PORT]", "quendal://stored?byName=NAME",
          "NAME.rdp, NAME.vncloc", "HOST VNC|RDP|TARN [PORT]", "--managed", "--gl:auto", "--appcast=URL",
          "--nloglevel=LEVEL", "--nlog:mutemodule=TAG", "port 5900 of this computer"},
         ""},
        {{"-h"}, 0, {"Usage: quendal "}, ""},
        {{"--frobnicate=1"},
         2,
         {},
         "quendal: unknown option '--frobnicate=1'; 'quendal --help' lists the options.\n"},
        {{"vnc://127.0.0.1:5901"}, -1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const std::string outPath = folder.file("out.txt"), errPath = folder.file("err.txt");
        std::FILE* out = std::fopen(outPath.c_str(), "w");
        std::FILE* err = std::fopen(errPath.c_str(), "w");
        ASSERT_TRUE(out && err);
        EXPECT_EQ(qdAnswerCommandLine(c.arguments, "/usr/local/bin/quendal", out, err), c.status);
        std::fclose(out);
        std::fclose(err);
        const std::string printed = readFile(outPath);
        for (const std::string& part : c.out) EXPECT_NE(printed.find(part), std::string::npos) << part;
        if (c.out.empty()) {
            EXPECT_EQ(printed, "");
        }
        EXPECT_EQ(readFile(errPath), c.err);
    }
}

}  // namespace
