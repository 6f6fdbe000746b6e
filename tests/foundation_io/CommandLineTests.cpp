#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/io/NCommandLine.h"
#include "foundation/io/NFileOutputStream.h"
#include "foundation/text/NString.h"
#include "support/Capture.h"
#include "support/TestFiles.h"

namespace {

// A logger of its own, with the debugger output every logger starts with.
NRef<NLogger> freshLogger() {
    return NLogger::create();
}

bool apply(NLogger* logger, std::vector<std::string> arguments, NString* stop = nullptr) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const std::string& a : arguments) array->addObject(NString::stringWithUTF8String(a.c_str()).get());
    return NCommandLine::applyLogOptionsToLogger(array.get(), logger, stop);
}

TEST(CommandLine, IsASingletonKeepingTheArgumentsWithoutTheProgramPath) {
    NRef<NCommandLine> commandLine = NCommandLine::sharedCommandLine();
    ASSERT_TRUE(commandLine);
    EXPECT_EQ(commandLine.get(), NCommandLine::sharedCommandLine().get());
    const char* argv[] = {"/usr/bin/quendal", "--nloglevel=info", "quendal://host", "bad\xff"};
    commandLine->setArguments(4, argv);
    EXPECT_EQ(commandLine->programPath()->stdString(NStringEncodingUTF8), "/usr/bin/quendal");
    NRef<NArray> arguments = commandLine->arguments();
    ASSERT_EQ(arguments->count(), 3u);
    EXPECT_EQ(ncast<NString>(arguments->objectAtIndexNoRetain(1))->stdString(NStringEncodingUTF8),
              "quendal://host");
    // Not UTF-8: kept byte for byte.
    NString* bad = ncast<NString>(arguments->objectAtIndexNoRetain(2));
    ASSERT_EQ(bad->length(), 4u);
    EXPECT_EQ(bad->characterAtIndex(3), u'\xff');
    commandLine->setArguments(1, argv);
    EXPECT_EQ(commandLine->arguments()->count(), 0u);
}

TEST(CommandLine, LogLevelSwitchSetsTheDebuggerOutput) {
    struct Case {
        const char* argument;
        int32_t level;
    } cases[] = {
        {"--nloglevel=debug", 3}, {"--nloglevel=info", 2}, {"--nloglevel=warn", 1}, {"--nloglevel=none", 0}};
    for (const Case& c : cases) {
        NRef<NLogger> logger = freshLogger();
        EXPECT_TRUE(apply(logger.get(), {c.argument}));
        EXPECT_EQ(logger->debugOutput()->maxLevel(), c.level) << c.argument;
    }
}

TEST(CommandLine, MalformedSwitchesPrintTheirUsageAndChangeNothing) {
    struct Case {
        const char* argument;
        const char* message;
    } cases[] = {
        {"--nloglevel=verbose", "Usage: --nloglevel=[debug|info|warn|none]"},
        {"--nloglevel", "Usage: --nloglevel=[debug|info|warn|none]"},
        {"--nloglevel=", "Usage: --nloglevel=[debug|info|warn|none]"},
        {"--nlogfile=debug", "Usage: --nlogfile=[debug|info|warn|none],filename"},
        {"--nlogfile=loud,/tmp/x.log", "Usage: --nlogfile=[debug|info|warn|none],filename"},
        {"--nlogfile=info,", "Usage: --nlogfile=[debug|info|warn|none],filename"},
        {"--nlogfile", "Usage: --nlogfile=[debug|info|warn|none],filename"},
        {"--nlog:stderr", "loglevel expected"},
        {"--nlog:stderr=", "loglevel expected"},
        {"--nlog:stdout=", "loglevel expected"},
        {"--nlog:stderr=3", "bad argument to --nlog:stderr"},
        {"--nlog:stdout=loud", "bad argument to --nlog:stdout"},
        {"--nlog:mutemodule=", "bad argument to --nlog:mutemodule"},
        {"--nlog:mutemodule", "bad argument to --nlog:mutemodule"},
    };
    for (const Case& c : cases) {
        DebugCapture debug;
        NRef<NLogger> logger = freshLogger();
        uint64_t outputs = logger->outputCount();
        EXPECT_FALSE(apply(logger.get(), {c.argument})) << c.argument;
        EXPECT_EQ(debugTexts(debug), std::vector<std::string>{c.message}) << c.argument;
        EXPECT_EQ(logger->outputCount(), outputs);
        EXPECT_EQ(logger->debugOutput()->maxLevel(), kNLogLevelInfo);
    }
}

TEST(CommandLine, OtherArgumentsAreLeftAlone) {
    DebugCapture debug;
    NRef<NLogger> logger = freshLogger();
    EXPECT_FALSE(apply(logger.get(), {"--nloglevelx=debug", "--managed", "quendal://h", "--nlog:other=1"}));
    EXPECT_TRUE(debugTexts(debug).empty());
    EXPECT_EQ(logger->outputCount(), 1u);
}

TEST(CommandLine, FileSwitchAddsAnAppendingFileOutput) {
    TempFolder folder("cmdline");
    std::string path = folder.file("quendal.log");
    { std::ofstream(path) << "earlier\n"; }
    NRef<NLogger> logger = freshLogger();
    EXPECT_TRUE(apply(logger.get(), {"--nlogfile=info," + path}));
    EXPECT_EQ(logger->outputCount(), 2u);
    NLogger::log(logger.get(), kNLogLevelInfo, "File", nullptr, "kept %d", 1);
    NLogger::log(logger.get(), kNLogLevelDebug, "File", nullptr, "skipped %d", 2);
    std::string content = readFile(path);
    EXPECT_EQ(content.substr(0, 8), "earlier\n");  // appended, not truncated
    EXPECT_NE(content.find("] kept 1\n"), std::string::npos);
    EXPECT_EQ(content.find("skipped"), std::string::npos);
    EXPECT_EQ(content.find("[File"), std::string::npos);  // no module below debug
}

TEST(CommandLine, ALogFileIsCreatedForItsOwnerAlone) {
    TempFolder folder("cmdline");
    const std::string made = folder.file("new.log"), kept = folder.file("kept.log");
    { std::ofstream(kept) << "earlier\n"; }
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    // Even where the file-creation mask would let anyone read a new file.
    const mode_t mask = umask(0);
    NRef<NLogger> logger = freshLogger();
    const bool applied = apply(logger.get(), {"--nlogfile=info," + made, "--nlogfile=info," + kept});
    umask(mask);
    EXPECT_TRUE(applied);
    NLogger::log(logger.get(), kNLogLevelInfo, "File", nullptr, "line %d", 1);
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(readFile(made).find("] line 1\n"), std::string::npos);
    // A file that is there keeps the mode its owner gave it.
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(CommandLine, DebugFileOutputShowsThreadAndModule) {
    TempFolder folder("cmdline");
    std::string path = folder.file("debug.log");
    NRef<NLogger> logger = freshLogger();
    EXPECT_TRUE(apply(logger.get(), {"--nlogfile=debug," + path}));
    NLogger::log(logger.get(), kNLogLevelDebug, "File", nullptr, "detail %d", 7);
    std::string content = readFile(path);
    EXPECT_NE(content.find(" [File            ] detail 7\n"), std::string::npos) << content;
}

TEST(CommandLine, AFileThatCannotBeOpenedIsReported) {
    TempFolder folder("cmdline");
    DebugCapture debug;
    NRef<NLogger> logger = freshLogger();
    EXPECT_FALSE(apply(logger.get(), {"--nlogfile=info," + folder.path()}));  // a folder
    EXPECT_FALSE(apply(logger.get(), {"--nlogfile=info," + folder.file("missing/sub/x.log")}));
    EXPECT_EQ(debugTexts(debug),
              (std::vector<std::string>{"Failed to open " + folder.path(),
                                        "Failed to open " + folder.file("missing/sub/x.log")}));
    EXPECT_EQ(logger->outputCount(), 1u);
}

TEST(CommandLine, ConsoleSwitchesInstallThoseOutputs) {
    NRef<NLogger> logger = freshLogger();
    EXPECT_TRUE(apply(logger.get(), {"--nlog:stderr=warn", "--nlog:stdout=debug"}));
    ASSERT_TRUE(logger->stdErrOutput());
    ASSERT_TRUE(logger->stdOutOutput());
    EXPECT_EQ(logger->stdErrOutput()->maxLevel(), kNLogLevelWarn);
    EXPECT_EQ(logger->stdOutOutput()->maxLevel(), kNLogLevelDebug);
    EXPECT_TRUE(ncast<NLoggerOutputStdErr>(logger->stdErrOutput().get()));
    EXPECT_TRUE(ncast<NLoggerOutputStdOut>(logger->stdOutOutput().get()));
    EXPECT_EQ(logger->outputCount(), 3u);
    // A second switch replaces the output of its kind.
    EXPECT_TRUE(apply(logger.get(), {"--nlog:stderr=none"}));
    EXPECT_EQ(logger->stdErrOutput()->maxLevel(), kNLogLevelNone);
    EXPECT_EQ(logger->outputCount(), 3u);
}

TEST(CommandLine, MuteSwitchMutesATag) {
    NRef<NLogger> logger = freshLogger();
    NRef<NCaptureStream> stream = nnew<NCaptureStream>();
    NRef<NLoggerOutputStream> output = NLogger::createStreamOutput(kNLogLevelDebug, stream.get());
    output->setShowsTime(false);
    EXPECT_EQ(logger->addOutput(output.get()), NResultOK);
    EXPECT_TRUE(apply(logger.get(), {"--nlog:mutemodule=Noisy"}));
    NLogger::log(logger.get(), kNLogLevelWarn, "Noisy", nullptr, "no %d", 1);
    NLogger::log(logger.get(), kNLogLevelWarn, "Quiet", nullptr, "yes %d", 2);
    EXPECT_EQ(stream->text(), "yes 2\n");
}

TEST(CommandLine, TheStopArgumentEndsTheSwitches) {
    NRef<NLogger> logger = freshLogger();
    EXPECT_TRUE(apply(logger.get(), {"--nloglevel=warn", "--", "--nloglevel=debug"}, NSTR("--")));
    EXPECT_EQ(logger->debugOutput()->maxLevel(), kNLogLevelWarn);
    EXPECT_FALSE(apply(logger.get(), {"--", "--nloglevel=debug"}, NSTR("--")));
    EXPECT_EQ(logger->debugOutput()->maxLevel(), kNLogLevelWarn);
}

TEST(CommandLine, AppliesItsOwnArguments) {
    NRef<NCommandLine> commandLine = NCommandLine::sharedCommandLine();
    const char* argv[] = {"quendal", "--nloglevel=none"};
    commandLine->setArguments(2, argv);
    NRef<NLogger> logger = freshLogger();
    EXPECT_TRUE(commandLine->applyLogOptions(logger.get()));
    EXPECT_EQ(logger->debugOutput()->maxLevel(), kNLogLevelNone);
    commandLine->setArguments(0, nullptr);
}

TEST(LoggerFiles, CreateFileOutputCreatesAMissingFile) {
    TempFolder folder("cmdline");
    std::string path = folder.file("new.log");
    NRef<NLoggerOutputStream> output =
        NLogger::createFileOutput(kNLogLevelInfo, NString::stringWithUTF8String(path.c_str()).get());
    ASSERT_TRUE(output);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(output->showsTime());
    EXPECT_FALSE(output->showsModule());
    EXPECT_FALSE(NLogger::createFileOutput(kNLogLevelInfo, nullptr));
}

}  // namespace
