// The Dispatcher's command-line reader: the input is a list of arguments, one per line. Each argument
// is classified, read as a quick-connect text, redacted for the log and typed into the main window's
// quick-connect field; the whole list gets the start's first reading ("--help", unknown switches),
// then goes through the queue and `processDelayedArguments` of a fresh Dispatcher (no session classes
// are registered here, so nothing opens and no computer is stored). A quick-connect text that is
// taken has an address and a port in range; a typed text is taken or answered with a message; an
// unknown switch is one of the arguments; a list is processed once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/QDCommandLineHelp.h"
#include "app/QDDispatcher.h"
#include "app/QDDispatcherRequests.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"
#include "settings/SettingsStartup.h"

namespace {

void fuzzDispatcherArgsOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSettings);
}

}  // namespace

// The settings classes need their own start-up, so this target does not share FuzzSupport.cpp's.
void fuzzStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    nstartup(&fuzzDispatcherArgsOffer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag :
         {"Dispatcher", "Connection", "QDSettingsFromURL", "RFBServerSettings", "RFBSettings", "RDPSettings",
          "QDPSettings", "RDPFileImport", "VNCLocationImport", "NPropertyList", "NXMLParser", "FileManager"})
        logger->muteModule(tag);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NString> all = NString::stringWithBytes(bytes, size, NStringEncodingUTF8);
    if (!all) return 0;
    NRef<NMutableArray> arguments = all->componentsSeparatedByString(NSTR("\n"));
    NRef<NFileManager> files = NFileManager::defaultManager();
    for (uint64_t i = 0; i < arguments->count(); ++i) {
        NString* argument = ncast<NString>(arguments->objectAtIndexNoRetain(i));
        FUZZ_CHECK(argument);
        QDArgumentKind kind = qdArgumentKind(argument, files.get());
        FUZZ_CHECK(kind == qdArgumentKind(argument, files.get()));
        QDQuickConnectText quick = qdParseQuickConnectString(argument);
        if (quick.status.isOK()) {
            FUZZ_CHECK(quick.address && quick.address->length() > 0);
            FUZZ_CHECK(quick.connection && quick.connection->port() >= 0 &&
                       quick.connection->port() <= 65535);
        } else {
            FUZZ_CHECK(!quick.connection);
        }
    }
    FUZZ_CHECK(qdRedactedArguments(arguments.get()));
    std::vector<std::string> texts;
    for (uint64_t i = 0; i < arguments->count(); ++i)
        texts.push_back(ncast<NString>(arguments->objectAtIndexNoRetain(i))->stdString(NStringEncodingUTF8));
    const QDCommandLineReading reading = qdReadCommandLine(texts);
    if (reading.request == QDCommandLineRequest::kUnknownOption)
        FUZZ_CHECK(std::find(texts.begin(), texts.end(), reading.option) != texts.end());
    else
        FUZZ_CHECK(reading.option.empty());

    NRef<QDDispatcher> dispatcher = nnew<QDDispatcher>();
    int activations = 0;
    QDDispatcher::Hooks hooks;
    hooks.showAlert = [](NString*, NString*, NString*, NString*) { return 0; };
    hooks.activateMainWindow = [&activations] { ++activations; };
    dispatcher->setHooks(hooks);
    for (uint64_t i = 0; i < arguments->count(); ++i) {
        NString* argument = ncast<NString>(arguments->objectAtIndexNoRetain(i));
        NRef<NString> answer = dispatcher->openTypedAddress(argument);
        FUZZ_CHECK(!answer || answer->length() > 0);
    }
    dispatcher->queueArguments(arguments.get());
    FUZZ_CHECK(dispatcher->pendingArgumentListCount() == 1);
    dispatcher->processDelayedArguments();
    FUZZ_CHECK(dispatcher->isStarted() && dispatcher->pendingArgumentListCount() == 0);
    FUZZ_CHECK(activations <= 1);
    FUZZ_CHECK(dispatcher->connections()->count() == 0);
    return 0;
}
