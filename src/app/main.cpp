// The program's entry point. For now it starts as a console program that exercises its foundation.
#include <unistd.h>

#include "foundation/NLogger.h"
#include "foundation/NRCParser.h"
#include "foundation/NStartup.h"
#include "foundation/io/FoundationIOStartup.h"
#include "foundation/io/NCommandLine.h"
#include "foundation/io/NFileOutputStream.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/text/MTextOutput.h"
#include "foundation/text/NString.h"
#include "net/NetStartup.h"
#include "settings/SettingsStartup.h"
#include "ui/mainwindow/MainWindowStartup.h"

namespace {

// The libraries the program is built from offer their classes to the start-up registrations.
void offerProgramLibraries(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);  // the user's collation, translations and date formats
    catalog.include(nstartupOfferFoundationIO);
    catalog.include(nstartupOfferNet);
    catalog.include(nstartupOfferSettings);  // the policy service is always there
    catalog.include(nstartupOfferMainWindow);
}

// The program's body; every reference it holds is gone before the end of the process.
int run(int argc, char** argv) {
    NRef<NCommandLine> commandLine = NCommandLine::sharedCommandLine();
    commandLine->setArguments(argc, argv);
    NRef<NLogger> logger = NLogger::sharedLogger();
    commandLine->applyLogOptions(logger.get());
    logger->setMemoryOutputCapacity(200);
    // The program's names and version come from its version information.
    NRef<NRCParser> versionInfo = NRCParser::shared();
    NRef<NString> productName = versionInfo ? versionInfo->productName() : nullptr;
    NRef<NString> version = versionInfo ? versionInfo->valueForKey(NSTR("ProductVersion")) : nullptr;
    if (!productName) productName = NString::constantString("");
    if (!version) version = NString::constantString("");
    // The arguments themselves are not logged: URLs on the command line may carry passwords or tokens.
    nlog("MAIN", nullptr, kNLogLevelInfo, "starting [%N] version [%N] pid [%d].", productName.get(),
         version.get(), int(getpid()));
    nlog("MAIN", nullptr, kNLogLevelDebug, "command line with [%d] arguments.", argc - 1);

    NRef<NFileOutputStream> standardOutput = NFileOutputStream::outputStreamWithStandardOutput();
    NRef<NTextToStream> console = nnew<NTextToStream>();
    (void)console->setStream(standardOutput.get());  // always succeeds

    NRef<NObject> object = nnew<NObject>();
    // Best effort: a console that cannot be written has nobody to tell.
    (void)console->writeFormat(NSTR("%N %N \xE2\x80\x94 foundation ready\n"), productName.get(),
                               version.get());
    (void)console->writeFormat(NSTR("object: %N at %p\n"), object.get(), static_cast<void*>(object.get()));
    NString* street = NSTR(
        "Stra\xC3\x9F"
        "e");
    (void)console->writeFormat(NSTR("string: %N (%llu units, hash %llu)\n"), street,
                               static_cast<unsigned long long>(street->length()),
                               static_cast<unsigned long long>(street->hash()));
    (void)console->writeFormat(NSTR("arguments: %d\n"), argc - 1);

    nlog("MAIN", nullptr, kNLogLevelInfo, "exiting.");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    nstartup(&offerProgramLibraries);
    int status = run(argc, argv);
    nshutdown();
    return status;
}
