// The FILE channel client's receiving side: a channel stream from a server ([varint length][message]
// repeated) handed to a client with a receive session into a temporary folder and a read job with a
// small buffer. Nothing may crash, hang, touch memory it does not own, write past the read job's
// buffer, or create anything outside the destination folder.
#include <dirent.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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

std::string gParent;  // holds only the destination folder
std::string gFolder;

int entryCount(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") ++count;
    }
    closedir(dir);
    return count;
}

void removeParent() {
    (void)NFileManager::defaultManager()->removeItemAtPath(
        NString::stringWithUTF8String(gParent.c_str()).get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&nstartupOfferQDP);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"QDPFileClient", "QDPClientModule", "FileManager"}) logger->muteModule(tag);
    char pattern[] = "/tmp/fuzz-qdpfilesession-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gParent = pattern;
    atexit(&removeParent);
    gFolder = gParent + "/dest";
    if (NFileManager::defaultManager()
            ->createDirectory(NString::stringWithUTF8String(gFolder.c_str()).get(), false)
            .failed())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<QDPFileClient> client = nnew<QDPFileClient>();
    NRef<NString> folder = NString::stringWithUTF8String(gFolder.c_str());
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
    if (entryCount(gParent) != 1) abort();
    NRef<NArray> left = NFileManager::defaultManager()->contentsOfDirectoryAtPath(folder.get());
    for (uint64_t i = 0; left && i < left->count(); ++i) {
        NString* name = ncast<NString>(left->objectAtIndexNoRetain(i));
        if (name)
            (void)NFileManager::defaultManager()->removeItemAtPath(
                QDPFileClient::joinPath(folder.get(), name).get());
    }
    return 0;
}
