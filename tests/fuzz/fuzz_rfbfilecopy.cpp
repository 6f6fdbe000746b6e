// The Apple file transfer's reading side: FileCopy payloads from a server handed to the payload
// parsers and to a receiving session that rebuilds the item in a temporary folder. Nothing may crash,
// hang, touch memory it does not own, or create anything outside that folder.
//
// Input: messages one after the other, each a U16 command, a U16 payload length and the payload
// (a shorter tail is the last payload as far as it goes).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzDestinationFolder.h"

#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"
#include "net/NetStartup.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBStartup.h"
#include "rfb/filetransfer/RFBAppleFileCopy.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"

namespace {

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRFB);
    catalog.include(nstartupOfferNet);
}

void parseAll(uint16_t command, const uint8_t* p, uint64_t n) {
    RFBFileCopySessionInfo info;
    RFBFileCopyItem item;
    RFBFileCopyCompressedChunk chunk;
    RFBFileCopyPathRequest request;
    const uint8_t* data = nullptr;
    uint32_t count = 0;
    uint16_t code = 0;
    std::string name;
    double progress = 0;
    // Each answers a status for what it read; only that nothing goes wrong while reading matters here.
    (void)rfbFileCopyParseSessionInfo(p, n, &info);
    (void)rfbFileCopyParseItem(p, n, &item);
    const bool fileData = !rfbFileCopyParseFileData(p, n, &data, &count).failed();
    (void)rfbFileCopyParseCompressedChunk(p, n, &chunk);
    (void)rfbFileCopyParseEndStatus(p, n, &code, &name);
    (void)rfbFileCopyParseReceiverStatus(p, n, &progress);
    (void)rfbFileCopyParsePathRequest(p, n, &request);
    // Accepted file data lies inside the payload.
    if (fileData && count > 0 && (data < p || data + count > p + n)) abort();
    (void)command;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"AFTSession", "AFTManager", "RFBNetworkDest", "FileManager"})
        logger->muteModule(tag);
    FuzzDestinationFolder::create("rfbfilecopy");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NMutableData> written = NMutableData::data();
    NRef<RFBNetworkDest> dest =
        RFBNetworkDest::destWithStream(NDataOutputStream::streamWithData(written.get()).get());
    NRef<RFBAppleFileTransferManager> manager = nnew<RFBAppleFileTransferManager>(dest.get(), NSTR("fuzz"));
    NRef<NString> folder = NString::stringWithUTF8String(FuzzDestinationFolder::folder().c_str());
    manager->retrieveFiles(NArray::arrayWithObject(NSTR("/server/item.txt")).get(), folder.get());
    size_t at = 0;
    while (at + 4 <= size) {
        const uint16_t command = uint16_t(bytes[at] << 8 | bytes[at + 1]);
        size_t length = size_t(bytes[at + 2] << 8 | bytes[at + 3]);
        at += 4;
        if (length > size - at) length = size - at;
        parseAll(command, bytes + at, length);
        manager->dispatchCommand(0, command, NData::dataWithBytes(bytes + at, length).get());
        at += length;
    }
    manager->cancelAllOperations();
    // Whatever was received stays inside the destination, which is emptied for the next input.
    if (!FuzzDestinationFolder::parentHoldsOnlyTheDestination()) abort();
    NRef<NArray> left = NFileManager::defaultManager()->contentsOfDirectoryAtPath(folder.get());
    for (uint64_t i = 0; left && i < left->count(); ++i) {
        NString* name = ncast<NString>(left->objectAtIndexNoRetain(i));
        if (name)
            (void)NFileManager::defaultManager()->removeItemAtPath(
                folder->stringByAppendingPathComponent(name).get());
    }
    return 0;
}
