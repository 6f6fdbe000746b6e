// The command line as a person reads it: "--help" (or "-h") prints the options, the link forms and the
// files the program opens, and a switch nobody reads is refused with one line that points to
// "--help". Both answer before anything else of the program starts: no window, no settings, no lock,
// no hand-over to a running instance.
//
// The switches read: the program's own ("--managed", the OpenGL choices, "--disable-context",
// "--enable-context", "--appcast", the machine-wide settings run's "--prepare-common-settings"), the
// log switches (foundation/io/NCommandLine.h), and Qt's own options, which the application object
// takes (with one or two leading dashes; those that take a value take the next argument). Everything
// after "--webEngineArgs" belongs to the web engine. Arguments that do not begin with "-" are links,
// files or text for the Dispatcher and are not looked at here.
//
// Plain functions; no state, any thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum class QDCommandLineRequest {
    kRun,            // start as usual
    kHelp,           // "--help" or "-h" came before any unknown switch
    kUnknownOption,  // a switch nobody reads (in `option`)
};

struct QDCommandLineReading {
    QDCommandLineRequest request = QDCommandLineRequest::kRun;
    std::string option;  // the unknown switch
};

// Reads the arguments (without the program path), in order: the first of "--help"/"-h" and an
// unknown switch decides.
QDCommandLineReading qdReadCommandLine(const std::vector<std::string>& arguments);

// The help text for the program's name (the last part of its path).
std::string qdCommandLineHelp(const std::string& programName);

// What the program's entry does first: prints the help to `out` and answers 0, or the error line and
// the hint to `err` and answers 2; -1 when the program starts as usual.
int qdAnswerCommandLine(const std::vector<std::string>& arguments, const std::string& programPath,
                        std::FILE* out, std::FILE* err);
