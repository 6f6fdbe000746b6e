#include "app/QDCommandLineHelp.h"

#include <cstring>

#include "app/QDMachineSettings.h"

namespace {

// A switch name and whether it may carry "=value" (or, for the "--appcast" family, any text after
// the name).
struct QDCommandLineSwitch {
    const char* name;
    bool takesValue;
};

// The program's own switches and the log switches.
const QDCommandLineSwitch kQDCommandLineOwnSwitches[] = {
    {"--managed", false},    {"--gl:auto", false},         {"--gl:desktop", false},
    {"--gl:angle", false},   {"--disable-context", false}, {"--enable-context", false},
    {"--nloglevel", true},   {"--nlogfile", true},         {"--nlog:stderr", true},
    {"--nlog:stdout", true}, {"--nlog:mutemodule", true},  {kQDPrepareCommonSettingsArgument, false},
};

// Qt's options (QGuiApplication's and QApplication's), written without their leading dash.
struct QDCommandLineQtOption {
    const char* name;
    bool nextIsValue;  // the value is the next argument (also "name=value")
};

const QDCommandLineQtOption kQDCommandLineQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"geometry", true},
    {"style", true},           {"stylesheet", true},
    {"reverse", false},        {"nograb", false},
    {"dograb", false},         {"sync", false},
    {"widgetcount", false},    {"qmljsdebugger", false},
};

// Everything after it goes to the web engine's browser core.
constexpr char kQDCommandLineWebEngineArguments[] = "--webEngineArgs";

bool commandLineIsNamed(const std::string& argument, const char* name, bool takesValue) {
    const size_t length = std::strlen(name);
    if (argument.compare(0, length, name) != 0) return false;
    return argument.size() == length || (takesValue && argument[length] == '=');
}

// True for a Qt option; `skipNext` when its value is the next argument.
bool commandLineIsQtOption(const std::string& argument, bool* skipNext) {
    *skipNext = false;
    size_t dashes = argument.compare(0, 2, "--") == 0 ? 2 : 1;
    const std::string bare = argument.substr(dashes);
    for (const QDCommandLineQtOption& option : kQDCommandLineQtOptions) {
        const size_t length = std::strlen(option.name);
        if (bare.compare(0, length, option.name) != 0) continue;
        if (bare.size() == length) {
            *skipNext = option.nextIsValue;
            return true;
        }
        if (bare[length] == '=') return true;
    }
    return false;
}

bool commandLineIsKnownSwitch(const std::string& argument, bool* skipNext) {
    *skipNext = false;
    for (const QDCommandLineSwitch& known : kQDCommandLineOwnSwitches)
        if (commandLineIsNamed(argument, known.name, known.takesValue)) return true;
    // "--appcast" and any text after it (the tenth character is skipped unseen; alone it is ignored).
    if (argument.compare(0, 9, "--appcast") == 0) return true;
    return commandLineIsQtOption(argument, skipNext);
}

std::string commandLineTrimmed(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

QDCommandLineReading qdReadCommandLine(const std::vector<std::string>& arguments) {
    QDCommandLineReading reading;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The Dispatcher takes an argument that begins with "-" after blanks as a switch as well.
        const std::string argument = commandLineTrimmed(arguments[i]);
        if (argument.empty() || argument[0] != '-') continue;
        if (argument == kQDCommandLineWebEngineArguments) break;
        if (argument == "--help" || argument == "-h") {
            reading.request = QDCommandLineRequest::kHelp;
            return reading;
        }
        bool skipNext = false;
        if (commandLineIsKnownSwitch(argument, &skipNext)) {
            if (skipNext) ++i;
            continue;
        }
        reading.request = QDCommandLineRequest::kUnknownOption;
        reading.option = arguments[i];
        return reading;
    }
    return reading;
}

std::string qdCommandLineHelp(const std::string& programName) {
    std::string text = "Usage: " + programName + " [OPTION]... [LINK | FILE]...\n";
    text += R"(
Opens remote screens. Without a link or a file the main window comes up, with a quick-connect
field. While the program runs, a later start hands its links and files to it and ends.

Links:
  vnc://HOST[:PORT]                  a VNC server (port 5900 when none is given)
  tarn://HOST[:PORT], qdp://...      a computer over TARN, the program's own protocol
  rdp://HOST[:PORT], turbo://...     an RDP computer (port 3389 when none is given)
  ft://HOST[:PORT], qdp_ft://...     the file manager over TARN: this computer's files beside the
                                     remote computer's
  quendal://HOST?type=vnc|tarn|rdp   the program's own links; qarvodesktop://, corvendconnect://
                                     and corvendconnect2:// are the same
  quendal://stored?byName=NAME       a stored computer, by its name
  A link's query may add fullscreen=yes (start in full screen) and the protocol's parameters.
  A VNC server on port 5900 of this computer is this computer's own screen and is refused.

Files:
  NAME.rdp, NAME.vncloc              connection files: the computer is imported and connected
  NAME.qdrec, NAME.trec              session recordings: played back in a viewer window

Quick-connect texts, typed into the main window's field:
  HOST VNC|RDP|TARN [PORT]           single blanks, for example "127.0.0.1 VNC 5901"

Options:
  -h, --help                         print this text and exit
  --managed                          start beside a running instance instead of handing over
  --gl:auto, --gl:desktop, --gl:angle
                                     the OpenGL choice, kept for later starts
  --disable-context, --enable-context
                                     leave out (or again make) the start's OpenGL context check,
                                     kept for later starts
  --appcast=URL                      the update feed to read instead of the built-in one
  --nloglevel=LEVEL                  the debug output's level: debug, info, warn or none
  --nlogfile=LEVEL,FILE              log to FILE as well
  --nlog:stderr=LEVEL, --nlog:stdout=LEVEL
                                     log to standard error or standard output as well
  --nlog:mutemodule=TAG              leave out the lines of one module
  Qt's own options (-platform, -display, -style, -reverse, ...) go to Qt.
)";
    return text;
}

int qdAnswerCommandLine(const std::vector<std::string>& arguments, const std::string& programPath,
                        std::FILE* out, std::FILE* err) {
    const QDCommandLineReading reading = qdReadCommandLine(arguments);
    const size_t slash = programPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    switch (reading.request) {
        case QDCommandLineRequest::kRun:
            return -1;
        case QDCommandLineRequest::kHelp: {
            const std::string text = qdCommandLineHelp(name.empty() ? std::string("quendal") : name);
            std::fputs(text.c_str(), out);
            std::fflush(out);
            return 0;
        }
        case QDCommandLineRequest::kUnknownOption:
            std::fprintf(err, "%s: unknown option '%s'; '%s --help' lists the options.\n", name.c_str(),
                         reading.option.c_str(), name.c_str());
            std::fflush(err);
            return 2;
    }
    return -1;
}
