// RFBAppleFileTransferSession as transmitter: the thread "AFTSession_TX" that counts a local tree and
// sends it item by item, file data in 64 KiB chunks once the manager lets it, and the server's
// EndStatus that ends the session.
#include <algorithm>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "foundation/time/NDate.h"
#include "rfb/filetransfer/RFBAppleFileCopy.h"
#include "rfb/filetransfer/RFBAppleFileTransferSession.h"

namespace {

constexpr char kRFBAppleFileTransferSenderTag[] = "AFTSession";
constexpr double kSendReadyPoll = 0.01;
constexpr uint64_t kAllocationBlock = 4096;

struct AttributeDate {
    NString* key;
    int slot;
};

const char* senderUTF8(NString* text) {
    const char* bytes = text ? text->UTF8String() : nullptr;
    return bytes ? bytes : "";
}

// The number of a text-encoding hint ("charset;number" or a bare number); 0 when there is none.
uint32_t encodingHintNumber(NString* hint) {
    std::string text = senderUTF8(hint);
    size_t semicolon = text.rfind(';');
    if (semicolon != std::string::npos) text = text.substr(semicolon + 1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
        return 0;
    uint64_t value = std::stoull(text);
    return value > UINT32_MAX ? 0 : uint32_t(value);
}

}  // namespace

struct RFBAppleFileTransferSession::Counts {
    uint64_t fileSize = 0;
    uint64_t fileCount = 0;
    uint64_t folderCount = 0;
};

NResult RFBAppleFileTransferSession::startAsTransmitter(NString* localPath, NString* serverFolder) {
    NLockGuard guard(lock_);
    nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug,
         "starting session as transmitter, local path %N, server folder %N.", localPath, serverFolder);
    if (!localPath || !serverFolder || thread_) return NResultInvalidArguments;
    isTransmitter_ = true;
    localPath_ = NRef<NString>(localPath->copyString());
    serverPath_ = NRef<NString>(serverFolder->copyString());
    sendReady_ = false;
    errorCode_ = kRFBFileTransferErrorNone;
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        this, &RFBAppleFileTransferSession::transmitterMain, NRef<RFBAppleFileTransferSession>(this));
    thread_ = NThread::threadWithSelector(body.get(), "AFTSession_TX", true);
    if (!thread_) return NResultFail;
    threadRunning_ = true;
    thread_->start();
    return NResultOK;
}

void RFBAppleFileTransferSession::transmitterMain(RFBAppleFileTransferSession* session,
                                                  NRef<RFBAppleFileTransferSession> keep) {
    (void)keep;  // the session lives until its thread ends
    session->transmit();
    // The thread's body holds the session: the session lets go of the thread so neither outlives use.
    NLockGuard guard(session->lock_);
    session->thread_ = nullptr;
    session->threadRunning_ = false;
    session->threadDone_.signal();
}

bool RFBAppleFileTransferSession::txCancelled() {
    return txCancelled_ || NThread::isCurrentThreadCancelled();
}

void RFBAppleFileTransferSession::transmit() {
    nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "TX: start.");
    {
        NLockGuard guard(lock_);
        if (manager_) manager_->transmitterStarted(sessionID_);
    }
    Counts counts;
    countItems(localPath_.get(), &counts);
    nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug,
         "TX: size %lld, fileCount %lld, forkCount %lld, folderCount %lld.", (long long)counts.fileSize,
         (long long)counts.fileCount, (long long)counts.fileCount, (long long)counts.folderCount);
    {
        NLockGuard guard(lock_);
        transmissionSize_ = counts.fileSize;
        bytesDone_ = 0;
        if (manager_) manager_->transmissionSizeKnown(sessionID_);
    }
    RFBFileCopySessionInfo info;
    info.fileSize = counts.fileSize;
    info.paddedFileSize = (counts.fileSize + kAllocationBlock - 1) / kAllocationBlock * kAllocationBlock;
    info.fileCount = counts.fileCount;
    info.forkCount = counts.fileCount;
    info.folderCount = counts.folderCount;
    NResult r = sendStartFileReceive(serverPath_.get());
    if (!r.failed()) r = sendSessionInfo(info);
    if (!r.failed()) r = sendItem(localPath_.get(), 0);
    if (r.failed() && !txCancelled()) fail(r);
    if (txCancelled()) nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "TX: cancelled.");
    (void)sendSessionEnd();  // the server learns the end from Cancel when this fails too
    nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "TX: done.");
}

void RFBAppleFileTransferSession::countItems(NString* path, Counts* counts) {
    if (txCancelled()) return;
    nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "traversing %N.", path);
    NRef<NFileManager> files = NFileManager::defaultManager();
    bool folder = false;
    if (!files->fileExistsAtPath(path, &folder) || files->isSymbolicLink(path)) return;
    if (folder) {
        NRef<NError> error;
        NRef<NArray> names = files->contentsOfDirectoryAtPath(path, &error);
        if (!names) {
            nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelInfo, "directory reading error: %s",
                 senderUTF8(path));
            return;
        }
        for (uint64_t i = 0; i < names->count() && !txCancelled(); ++i) {
            NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
            if (name) countItems(path->stringByAppendingPathComponent(name).get(), counts);
        }
        counts->folderCount += 1;
        return;
    }
    NRef<NDictionary> attributes = files->attributesOfItemAtPath(path);
    NNumber* size =
        attributes ? ncast<NNumber>(attributes->objectForKeyNoRetain(kNFileManagerFileSize)) : nullptr;
    if (!size) {
        nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "attributes retrieving error: %s",
             senderUTF8(path));
        return;
    }
    counts->fileSize += size->unsignedLongLongValue();
    counts->fileCount += 1;
}

void RFBAppleFileTransferSession::itemAttributes(NString* path, NDictionary* attributes,
                                                 RFBFileCopyItem* item) {
    item->name = senderUTF8(path->lastPathComponent().get());
    if (!attributes) return;
    if (NNumber* mode = ncast<NNumber>(attributes->objectForKeyNoRetain(kNFilePosixPermissions)))
        item->permissions = uint16_t(mode->unsignedIntValue() & 0xFFFF);
    if (NData* info = ncast<NData>(attributes->objectForKeyNoRetain(kNFileManagerMacOSXFinderInfo)))
        std::copy_n(info->bytes(), std::min<uint64_t>(info->length(), 16), item->finderInfo);
    if (NData* info = ncast<NData>(attributes->objectForKeyNoRetain(kNFileManagerMacOSXFinderXInfo)))
        std::copy_n(info->bytes(), std::min<uint64_t>(info->length(), 16), item->finderXInfo);
    const AttributeDate dates[] = {
        {kNFileManagerFileCreationDate, kRFBFileCopyDateCreation},
        {kNFileManagerFileModificationDate, kRFBFileCopyDateModification},
        {kNFileManagerAttributeModificationDate, kRFBFileCopyDateAttributeModification},
    };
    for (const AttributeDate& date : dates) {
        if (NDate* value = ncast<NDate>(attributes->objectForKeyNoRetain(date.key)))
            item->dates[date.slot] = rfbFileCopyDateFrom1970(value->timeIntervalSince1970());
    }
    item->dates[kRFBFileCopyDateAccess] = item->dates[kRFBFileCopyDateAttributeModification];
    item->encodingHint = encodingHintNumber(
        ncast<NString>(attributes->objectForKeyNoRetain(kNFileManagerMacOSXTextEncodingHint)));
}

NResult RFBAppleFileTransferSession::sendItem(NString* path, uint32_t level) {
    NRef<NFileManager> files = NFileManager::defaultManager();
    bool folder = false;
    if (txCancelled() || !files->fileExistsAtPath(path, &folder)) return NResultOK;
    NRef<NDictionary> attributes = files->attributesOfItemAtPath(path);
    RFBFileCopyItem item;
    item.level = level;
    itemAttributes(path, attributes.get(), &item);
    NNumber* size =
        attributes ? ncast<NNumber>(attributes->objectForKeyNoRetain(kNFileManagerFileSize)) : nullptr;
    item.size = size ? size->unsignedLongLongValue() : 0;
    if (files->isSymbolicLink(path)) {
        NRef<NString> target;
        NResult r = files->destinationOfSymbolicLinkAtPath(path, &target);
        if (r.failed()) return NResultFail;
        nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "sending symlink: %N -> %N.", path,
             target.get());
        item.type = kRFBFileCopyItemSymlink;
        item.hasTarget = true;
        item.target = senderUTF8(target.get());
        return sendNewItem(item);
    }
    if (folder) {
        item.type = kRFBFileCopyItemFolder;
        item.size = 0;
        NResult r = sendNewItem(item);
        if (r.failed()) return r;
        NRef<NError> error;
        NRef<NArray> names = files->contentsOfDirectoryAtPath(path, &error);
        if (!names) {
            nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelInfo, "directory reading error: %s",
                 senderUTF8(path));
            return error ? error->code() : NResultFail;
        }
        for (uint64_t i = 0; i < names->count() && !r.failed() && !txCancelled(); ++i) {
            NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
            if (name) r = sendItem(path->stringByAppendingPathComponent(name).get(), level + 1);
        }
        return r;
    }
    item.type = kRFBFileCopyItemFile;
    NResult r = sendNewItem(item);
    return r.failed() ? r : sendFileContents(path, item.size);
}

NResult RFBAppleFileTransferSession::sendFileContents(NString* path, uint64_t size) {
    if (size == 0) return NResultOK;
    NResult r;
    NRef<NFileHandle> file = NFileHandle::openForReading(path, &r);
    if (!file) {
        nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "file opening error: %s.",
             senderUTF8(path));
        return r.failed() ? r : NResultFail;
    }
    std::vector<uint8_t> chunk(kRFBFileCopyChunkSize);
    for (uint64_t offset = 0; offset < size && !txCancelled(); offset += chunk.size()) {
        const uint64_t wanted = std::min<uint64_t>(kRFBFileCopyChunkSize, size - offset);
        uint64_t got = 0;
        while (got < wanted) {
            uint64_t count = 0;
            r = file->readData(chunk.data() + got, wanted - got, &count);
            if (r.failed() || count == 0) break;
            got += count;
        }
        if (r.failed() && r != NResultEOF) {
            nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug,
                 "file reading error: %s, chunkSize %d, bytesRead %d.", senderUTF8(path), int(wanted),
                 int(got));
            return r;
        }
        if (got != wanted) {
            nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "file reading size mismatch.");
            return NResultFail;
        }
        if ((r = waitForSendReady()).failed()) return r;
        if (txCancelled()) break;
        if ((r = sendFileData(chunk.data(), uint32_t(wanted))).failed()) return r;
        NLockGuard guard(lock_);
        bytesDone_ += wanted;
        if (manager_) manager_->progressChanged(sessionID_);
    }
    return NResultOK;
}

NResult RFBAppleFileTransferSession::waitForSendReady() {
    NLockGuard guard(lock_);
    while (!sendReady_ && !txCancelled()) (void)readyEvent_.waitWithTimeout(lock_, kSendReadyPoll);  // polls
    return NResultOK;
}

NResult RFBAppleFileTransferSession::handleEndStatus(const uint8_t* payload, uint64_t length) {
    uint16_t code = 0;
    std::string name;
    NResult r = rfbFileCopyParseEndStatus(payload, length, &code, &name);
    if (r.failed()) return r;
    NLockGuard guard(lock_);
    errorCode_ = code;
    finalName_ =
        name.empty() ? nullptr : NString::stringWithBytes(name.data(), name.size(), NStringEncodingUTF8);
    revealPath_ = nullptr;
    stopped_ = true;  // finished: a later stop sends nothing
    txCancelled_ = true;
    readyEvent_.signal();
    if (thread_) thread_->cancel();
    nlog(kRFBAppleFileTransferSenderTag, this, kNLogLevelDebug, "EndStatus: errorCode %d, new name \"%s\".",
         int(code), name.c_str());
    if (manager_) manager_->sessionFinished(sessionID_);
    return NResultOK;
}
