// The process's command line, kept as a class-factory singleton, and the log switches:
//   --nloglevel=[debug|info|warn|none]               the debugger output's maximum level
//   --nlogfile=[debug|info|warn|none],filename       a file output (thread id and module at debug)
//   --nlog:stderr=LEVEL, --nlog:stdout=LEVEL         standard error or standard output
//   --nlog:mutemodule=TAG                            mutes a module tag
// Malformed switches are reported through the debug printer and change nothing.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NArray;
class NLogger;
class NMutableArray;
class NString;

constexpr char kNLogLevelUsage[] = "Usage: --nloglevel=[debug|info|warn|none]";
constexpr char kNLogFileUsage[] = "Usage: --nlogfile=[debug|info|warn|none],filename";
constexpr char kNLogLevelExpected[] = "loglevel expected";
constexpr char kNLogStdErrBadArgument[] = "bad argument to --nlog:stderr";
constexpr char kNLogStdOutBadArgument[] = "bad argument to --nlog:stdout";
constexpr char kNLogMuteModuleBadArgument[] = "bad argument to --nlog:mutemodule";
constexpr char kNLogFailedToOpen[] = "Failed to open %N";

class NCommandLine : public NObject {
    N_OBJECT(NCommandLine)
public:
    NCommandLine();
    void* cast(const char* token) override;

    // The class-factory singleton (null before the start-up registrations).
    static NRef<NCommandLine> sharedCommandLine();

    // Keeps the first text as the program path and the others, as strings, as the arguments. Texts
    // that are not UTF-8 are taken byte by byte as Latin-1, so no argument is lost.
    void setArguments(int count, const char* const* texts);
    NRef<NString> programPath();
    // The arguments without the program path (an empty array when there are none).
    NRef<NArray> arguments();

    // Applies every log switch of the arguments to the logger, stopping at the stop argument when one
    // is given. True when a switch was applied.
    bool applyLogOptions(NLogger* logger, NString* stopArgument = nullptr);
    // The same over a given argument array.
    static bool applyLogOptionsToLogger(NArray* arguments, NLogger* logger, NString* stopArgument = nullptr);

    // The level of a level name ("debug" 3, "info" 2, "warn" 1, "none" 0), or -1.
    static int32_t logLevelForName(const char* name);

protected:
    ~NCommandLine() override;

private:
    NString* programPath_ = nullptr;      // retained
    NMutableArray* arguments_ = nullptr;  // retained
};
