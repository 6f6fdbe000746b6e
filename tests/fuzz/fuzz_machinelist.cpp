// The cloud machine list's update handler, fed a gateway answer as a binary property list (any
// values, any types). Whatever arrives, the list it keeps holds only records with a cloud machine uid,
// never one uid twice, and names without control characters.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "discovery/DiscoveryStartup.h"
#include "discovery/QDNetScannerInet.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "gateway/QDGSConnection.h"
#include "settings/QDServerInfo.h"

namespace {

// One session for every input: it never starts, so it keeps no state an input could leave behind.
QDGSConnection* gFuzzMachineListSession = nullptr;

void offerForMachineListFuzz(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferDiscovery);
}

void checkMachineList(NArray* machines) {
    if (!machines) return;
    for (uint64_t i = 0; i < machines->count(); ++i) {
        QDServerInfo* info = ncast<QDServerInfo>(machines->objectAtIndexNoRetain(i));
        FUZZ_CHECK(info);
        NRef<NString> uid = info->cloudMachineUID();
        FUZZ_CHECK(uid);
        FUZZ_CHECK(QDNetScannerInet::indexOfMachineWithUID(machines, uid.get()) == i);
        if (NRef<NString> name = info->name()) {
            for (uint64_t c = 0; c < name->length(); ++c) FUZZ_CHECK(name->characterAtIndex(c) >= 0x20);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offerForMachineListFuzz);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"NPropertyList", "NetScannerInet", "QDGSConnection"}) logger->muteModule(tag);
    gFuzzMachineListSession = QDGSConnection::newConnection().detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NDictionary> reply = ncast<NDictionary>(NPropertyList::binaryPropertyListWithBytes(bytes, size));
    if (!reply) return 0;
    // A scanner that is not started, over a session that never connects: nothing goes on the wire.
    NRef<QDNetScannerInet> scanner = QDNetScannerInet::scannerWithOwner(nullptr, gFuzzMachineListSession);
    FUZZ_CHECK(scanner);
    // The same answer twice: the second applies its changes onto the list the first left.
    scanner->didReceiveMachineListUpdate(nullptr, reply);
    scanner->didReceiveMachineListUpdate(nullptr, reply);
    checkMachineList(scanner->machines().get());
    FUZZ_CHECK(!scanner->updateMessage());
    return 0;
}
