// plistconv: converts a property list between the binary and the XML form with the foundation's own
// reader and writer.
//
//     plistconv -i <input> -o <output> [-f xml|bin]
//
// "-" names standard input or output. Without -f the list goes into the other form than it came in.
// The input may be either form (data starting with "bplist0" is binary). The binary form is written
// with equal strings and numbers shared (kNPropertyListWriteUnique); an output file is replaced
// atomically. Exit status: 0 converted (or the help shown), 1 the input could not be read or
// converted (the reason on standard error), 2 bad arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NVector.h"
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"

namespace {

constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

enum class Form { unset, xml, binary };

struct Arguments {
    std::string input;
    std::string output;
    Form form = Form::unset;
};

constexpr char kUsage[] =
    "usage: plistconv -i <input> -o <output> [-f xml|bin]   (\"-\": standard input or output)\n";
// parseArguments's answer when the help was asked for and shown.
constexpr int kHelpShown = -1;

int usage(const char* why) {
    std::fprintf(stderr, "plistconv: %s\n%s", why, kUsage);
    return kExitUsage;
}

// 0, kHelpShown, or the exit status of a usage error.
int parseArguments(int argc, char** argv, Arguments* out) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "-h" || flag == "--help") {
            std::printf("plistconv: converts property lists between the binary and the XML form\n%s", kUsage);
            return kHelpShown;
        }
        if (i + 1 >= argc) return usage(("a value is missing after " + flag).c_str());
        std::string value = argv[++i];
        if (flag == "-i" || flag == "--infile") {
            out->input = value;
        } else if (flag == "-o" || flag == "--outfile") {
            out->output = value;
        } else if (flag == "-f" || flag == "--format") {
            if (value == "xml")
                out->form = Form::xml;
            else if (value == "bin")
                out->form = Form::binary;
            else
                return usage(("unknown form " + value + " (xml or bin)").c_str());
        } else {
            return usage(("unknown option " + flag).c_str());
        }
    }
    if (out->input.empty() || out->output.empty()) return usage("both -i and -o are needed");
    return 0;
}

// The whole of a file or of standard input, in one block of its exact length; null on a read error.
NRef<NData> readAll(const std::string& path) {
    int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    uint64_t length = 0;
    uint64_t capacity = 64 * 1024;
    uint8_t* block = static_cast<uint8_t*>(nmalloc(capacity));
    bool ok = true;
    for (;;) {
        if (length == capacity) {
            capacity *= 2;
            block = static_cast<uint8_t*>(nrealloc(block, capacity));
        }
        ssize_t n = ::read(fd, block + length, capacity - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        length += uint64_t(n);
    }
    if (fd != STDIN_FILENO) ::close(fd);
    if (!ok) {
        nfree(block);
        return nullptr;
    }
    return NData::dataWithOwnedBytes(block, length);
}

bool writeAllToStandardOutput(NData* data) {
    const uint8_t* p = data->bytes();
    uint64_t left = data->length();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= uint64_t(n);
    }
    return true;
}

int convert(const Arguments& arguments) {
    NRef<NData> input = readAll(arguments.input);
    if (!input) {
        std::fprintf(stderr, "plistconv: can't read %s: %s\n", arguments.input.c_str(), std::strerror(errno));
        return kExitFailed;
    }
    bool binaryIn = input->length() >= 7 && std::memcmp(input->bytes(), "bplist0", 7) == 0;
    Form form = arguments.form != Form::unset ? arguments.form : binaryIn ? Form::xml : Form::binary;
    // The reader logs why it refused the input.
    NRef<NObject> graph = NPropertyList::propertyListWithData(input.get());
    if (!graph) {
        std::fprintf(stderr, "plistconv: %s holds no property list\n", arguments.input.c_str());
        return kExitFailed;
    }
    input = nullptr;
    NRef<NData> output = form == Form::xml ? NPropertyList::XMLDataWithPropertyList(graph.get())
                                           : NPropertyList::dataWithPropertyListFlagged(
                                                 graph.get(), kNPropertyListWriteUnique);
    if (!output) {
        std::fprintf(stderr, "plistconv: the list has no %s form\n", form == Form::xml ? "XML" : "binary");
        return kExitFailed;
    }
    bool written =
        arguments.output == "-"
            ? writeAllToStandardOutput(output.get())
            : output->writeToFile(NString::stringWithUTF8String(arguments.output.c_str()).get()) == NResultOK;
    if (!written) {
        std::fprintf(stderr, "plistconv: can't write %s\n", arguments.output.c_str());
        return kExitFailed;
    }
    return kExitConverted;
}

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationIO);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    int status = parseArguments(argc, argv, &arguments);
    if (status == kHelpShown) return kExitConverted;
    if (status != 0) return status;
    nstartup(&offer);
    // The readers' and writers' reasons go to standard error.
    NLogger::sharedLogger()->setStdErrOutput(NLoggerOutputStdErr::create(kNLogLevelInfo).get());
    status = convert(arguments);
    NLogger::sharedLogger()->setStdErrOutput(nullptr);
    nshutdown();
    return status;
}
