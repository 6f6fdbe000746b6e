// The FILE channel client's receiving side: a channel stream from a server ([varint length][message]
// repeated) handed to a client with a receive session into a temporary folder and a read job with a
// small buffer. Nothing may crash, hang, touch memory it does not own, write past the read job's
// buffer, or create anything outside the destination folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzDestinationFolder.h"

#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"
#include "qdp/QDPStartup.h"
#include "qdp/channels/QDPFileClient.h"

namespace {

constexpr uint32_t kReadLength = 16;
constexpr uint8_t kGuard = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&nstartupOfferQDP);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"QDPFileClient", "QDPClientModule", "FileManager"}) logger->muteModule(tag);
    FuzzDestinationFolder::create("qdpfilesession");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<QDPFileClient> client = nnew<QDPFileClient>();
    NRef<NString> folder = NString::stringWithUTF8String(FuzzDestinationFolder::folder().c_str());
    // Job 0: the receive session; job 1: a read of 16 bytes into a guarded buffer.
    NRef<MQDPFileJobSession> session =
        client->receiveSession(NArray::arrayWithObject(NSTR("/server/tree")).get(), folder.get());
    session->start();
    uint8_t buffer[kReadLength + 8];
    std::memset(buffer, kGuard, sizeof buffer);
    NRef<MQDPFileJobRead> read = client->read(1, 0, buffer, kReadLength);
    read->start();
    (void)client->didReceiveChannelData(1, bytes, size);  // a failure is the channel's to report
    client->stop();
    for (size_t i = kReadLength; i < sizeof buffer; ++i)
        if (buffer[i] != kGuard) abort();
    // Whatever was received stays inside the destination, which is emptied for the next input.
    if (!FuzzDestinationFolder::parentHoldsOnlyTheDestination()) abort();
    NRef<NArray> left = NFileManager::defaultManager()->contentsOfDirectoryAtPath(folder.get());
    for (uint64_t i = 0; left && i < left->count(); ++i) {
        NString* name = ncast<NString>(left->objectAtIndexNoRetain(i));
        if (name)
            (void)NFileManager::defaultManager()->removeItemAtPath(
                QDPFileClient::joinPath(folder.get(), name).get());
    }
    return 0;
}
