// The cloud storage's readers of outside input. The first byte picks the reader, the rest is its input:
// - 0-2: an API answer as it arrives (upload, download result header, call), its service status in
//   both dialects, and every entry of a listing page through the entry reader and the path check;
// - 3: the state file, whose accepted paths must all be sound and must survive writing and reading;
// - 4: the path check on its own, and the local path of an accepted path in a temporary folder, which
//   must stay inside that folder.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "cloud/CloudStartup.h"
#include "cloud/NCloudDropboxEntry.h"
#include "cloud/NCloudPath.h"
#include "cloud/NDropboxLocalState.h"
#include "cloud/NHTTPJSONMessage.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"

namespace {

std::string fuzzCloudFolder;

void offerForCloudFuzz(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferCloud);
}

// No component of a sound path climbs, is empty or names a drive; it holds no backslash.
void checkSoundPath(NString* path) {
    FUZZ_CHECK(path && path->length() > 0);
    std::string text;
    if (!path->encodedBytes(NStringEncodingUTF8, &text)) return;  // (a lone surrogate has no UTF-8)
    const std::string wrapped = "/" + text + "/";
    FUZZ_CHECK(wrapped.find("/../") == std::string::npos);
    FUZZ_CHECK(wrapped.find("/./") == std::string::npos);
    FUZZ_CHECK(wrapped.find("//") == std::string::npos);
    FUZZ_CHECK(text.find('\\') == std::string::npos);
    FUZZ_CHECK(text.find(':') != 1 || !std::isalpha(static_cast<unsigned char>(text[0])));
}

// An accepted path's local form lies in the folder.
void checkLocalPath(NString* relative) {
    NRef<NString> folder = NString::stringWithStdString(fuzzCloudFolder, NStringEncodingUTF8);
    NRef<NString> local;
    if (ncloudpath::localPathInFolder(folder.get(), relative, &local).failed()) return;
    std::string text;
    FUZZ_CHECK(local && local->encodedBytes(NStringEncodingUTF8, &text));
    FUZZ_CHECK(text.compare(0, fuzzCloudFolder.size() + 1, fuzzCloudFolder + "/") == 0);
    // The link "out" leads out of the folder: nothing through it is taken.
    const std::string link = fuzzCloudFolder + "/out";
    FUZZ_CHECK(text != link && text.compare(0, link.size() + 1, link + "/") != 0);
}

void checkCloudPath(NString* cloudPath) {
    NRef<NString> relative;
    if (ncloudpath::relativePathOfCloudPath(cloudPath, &relative).failed()) {
        FUZZ_CHECK(!relative);
        return;
    }
    checkSoundPath(relative.get());
    FUZZ_CHECK(ncloudpath::isSoundRelativePath(relative.get()));
    checkLocalPath(relative.get());
}

void fuzzAnswer(int32_t kind, const uint8_t* bytes, size_t size) {
    NRef<NData> body = NData::dataWithBytes(bytes, size);
    NRef<NString> text = NString::stringWithBytes(bytes, size, NStringEncodingUTF8);
    int32_t transportStatus = 0;
    NRef<NObject> reply =
        NHTTPJSONMessage::readReply(kind, NSTR("application/json"), text.get(), body.get(), &transportStatus);
    FUZZ_CHECK(transportStatus == 0 || !reply);
    for (int32_t httpStatus : {200, 409, 500}) {
        const int32_t own = NHTTPJSONMessage::serviceStatusOf(true, reply.get(), httpStatus);
        // An error page never passes for success unless the answer itself says so.
        NDictionary* dictionary = ncast<NDictionary>(reply.get());
        if (httpStatus != 200 && !(dictionary && dictionary->numberForKey(NSTR("status"))))
            FUZZ_CHECK(own != 0);
        (void)NHTTPJSONMessage::serviceStatusOf(false, reply.get(), httpStatus);
    }
    // Other content types take the same bytes without trouble.
    for (NString* type : {NSTR("application/x-plist"), NSTR("text/plain"), static_cast<NString*>(nullptr)})
        (void)NHTTPJSONMessage::readReply(kNHTTPJSONMessageCall, type, nullptr, body.get(), &transportStatus);
    NDictionary* page = ncast<NDictionary>(reply.get());
    if (!page) {
        NRef<NCloudDropboxEntry> entry = NCloudDropboxEntry::entryWithObject(reply.get());
        FUZZ_CHECK(!entry);
        return;
    }
    NRef<NArray> entries = page->arrayForKey(NSTR("entries"));
    const uint64_t count = entries ? entries->count() : 0;
    for (uint64_t i = 0; i < count && i < 64; ++i) {
        NRef<NCloudDropboxEntry> entry =
            NCloudDropboxEntry::entryWithObject(entries->objectAtIndexNoRetain(i));
        if (!entry) continue;
        (void)entry->isFolder();
        (void)entry->isDeleted();
        (void)entry->contentHash();
        (void)entry->rev();
        (void)entry->clientModified();
        (void)entry->modified();
        (void)entry->description();
        if (NRef<NString> path = entry->pathDisplay()) checkCloudPath(path.get());
    }
    // A download's result is one entry.
    NRef<NCloudDropboxEntry> result = NCloudDropboxEntry::entryWithObject(reply.get());
    FUZZ_CHECK(result);
    if (NRef<NString> path = result->pathDisplay()) checkCloudPath(path.get());
}

bool samePaths(NArray* a, NArray* b) {
    if (a->count() != b->count()) return false;
    for (uint64_t i = 0; i < a->count(); ++i)
        if (!ncast<NString>(a->objectAtIndexNoRetain(i))->isEqual(b->objectAtIndexNoRetain(i))) return false;
    return true;
}

void fuzzStateFile(const uint8_t* bytes, size_t size) {
    NRef<NDropboxLocalState> state = nnew<NDropboxLocalState>();
    NRef<NData> data = NData::dataWithBytes(bytes, size);
    state->importState(data.get());
    for (NArray* list : {static_cast<NArray*>(state->pendingModifications()),
                         static_cast<NArray*>(state->pendingDeletions())}) {
        FUZZ_CHECK(list);
        for (uint64_t i = 0; i < list->count(); ++i) {
            NString* path = ncast<NString>(list->objectAtIndexNoRetain(i));
            FUZZ_CHECK(path);
            FUZZ_CHECK(ncloudpath::isSoundRelativePath(path));
            checkSoundPath(path);
        }
    }
    NRef<NData> written = state->exportState();
    FUZZ_CHECK(written);
    NRef<NDropboxLocalState> again = nnew<NDropboxLocalState>();
    again->importState(written.get());
    FUZZ_CHECK(samePaths(state->pendingModifications(), again->pendingModifications()));
    FUZZ_CHECK(samePaths(state->pendingDeletions(), again->pendingDeletions()));
}

void fuzzPath(const uint8_t* bytes, size_t size) {
    NRef<NString> path = NString::stringWithBytes(bytes, size, NStringEncodingUTF8);
    if (!path) return;
    if (ncloudpath::isSoundRelativePath(path.get())) {
        checkSoundPath(path.get());
        checkLocalPath(path.get());
        NRef<NString> relative;
        FUZZ_CHECK(ncloudpath::relativePathOfCloudPath(ncloudpath::cloudPathOfRelativePath(path.get()).get(),
                                                       &relative)
                       .isOK());
        FUZZ_CHECK(relative && relative->isEqual(path.get()));
    }
    checkCloudPath(path.get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offerForCloudFuzz);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"NPropertyList", "NJSON", "NHTTPJSONMessage", "NDropboxLocalState",
                            "NCloudDropboxEntry", "NCloudFileStorageDropbox", "FileManager"})
        logger->muteModule(tag);
    // A folder with one sub-folder and a link that leads out of it, for the local path check.
    char pattern[] = "/tmp/fuzz_cloud.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    char* resolved = ::realpath(made, nullptr);
    if (!resolved) std::abort();
    fuzzCloudFolder = resolved;
    ::free(resolved);
    (void)::mkdir((fuzzCloudFolder + "/a").c_str(), 0700);
    (void)::symlink("/tmp", (fuzzCloudFolder + "/out").c_str());
    std::atexit([] {
        (void)::unlink((fuzzCloudFolder + "/out").c_str());
        (void)::rmdir((fuzzCloudFolder + "/a").c_str());
        (void)::rmdir(fuzzCloudFolder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = bytes[0] % 5;
    ++bytes;
    --size;
    switch (mode) {
        case 0:
            fuzzAnswer(kNHTTPJSONMessageUpload, bytes, size);
            break;
        case 1:
            fuzzAnswer(kNHTTPJSONMessageDownload, bytes, size);
            break;
        case 2:
            fuzzAnswer(kNHTTPJSONMessageCall, bytes, size);
            break;
        case 3:
            fuzzStateFile(bytes, size);
            break;
        default:
            fuzzPath(bytes, size);
            break;
    }
    return 0;
}
