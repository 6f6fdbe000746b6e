// RFBAppleFileTransferSession as receiver: the server's SessionInfo, NewItem, FileData,
// CompressedFileData and SessionEnd rebuild one item inside a container folder, which is moved into
// place under a unique name at the end. Items are made through folder descriptors (never following a
// link, never replacing anything); names and link targets that could reach outside the destination
// folder fail the session.
#include <algorithm>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NZLibHelper.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "rfb/filetransfer/RFBAppleFileCopy.h"
#include "rfb/filetransfer/RFBAppleFileTransferSession.h"
#include "rfb/filetransfer/RFBFileTransferPlatform.h"

namespace {

constexpr char kRFBAppleFileTransferReceiverTag[] = "AFTSession";
constexpr char kContainerExtension[] = ".qddownload";
// Files are written private to the user; their own permissions are set once they are complete.
constexpr uint32_t kReceivingFileMode = 0600;
// Received permissions keep the user, group and other bits only (no set-id or sticky bits).
constexpr uint16_t kPermissionBits = 0777;
// The most bytes one compressed chunk may inflate to.
constexpr uint32_t kMaxInflatedChunk = 16 * 1024 * 1024;
constexpr int kMaxUniqueAttempts = 10000;

const char* utf8(NString* text) {
    const char* bytes = text ? text->UTF8String() : nullptr;
    return bytes ? bytes : "";
}

NRef<NString> stringOf(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

// "name" for n = 0, else "base n.ext" (or "base n" without an extension).
std::string candidateName(const std::string& name, int n) {
    if (n == 0) return name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + " " + std::to_string(n);
    return name.substr(0, dot) + " " + std::to_string(n) + name.substr(dot);
}

NRef<NDictionary> attributesOf(const RFBFileCopyItem& item) {
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    attributes->setObjectForKey(NNumber::numberWithInt(item.permissions & kPermissionBits).get(),
                                kNFilePosixPermissions);
    static const uint8_t kZeros[16] = {};
    if (!std::equal(item.finderInfo, item.finderInfo + 16, kZeros))
        attributes->setObjectForKey(NData::dataWithBytes(item.finderInfo, 16).get(),
                                    kNFileManagerMacOSXFinderInfo);
    if (!std::equal(item.finderXInfo, item.finderXInfo + 16, kZeros))
        attributes->setObjectForKey(NData::dataWithBytes(item.finderXInfo, 16).get(),
                                    kNFileManagerMacOSXFinderXInfo);
    NString* const keys[kRFBFileCopyDateCount] = {
        kNFileManagerFileCreationDate, kNFileManagerFileModificationDate,
        kNFileManagerAttributeModificationDate, kNFileManagerAccessDate, kNFileManagerBackupDate};
    for (int i = 0; i < kRFBFileCopyDateCount; ++i) {
        if (item.dates[i] == 0) continue;
        attributes->setObjectForKey(
            NDate::dateWithTimeIntervalSince1970(rfbFileCopyDateTo1970(item.dates[i])).get(), keys[i]);
    }
    if (item.encodingHint != 0)
        attributes->setObjectForKey(NString::stringWithCFormat("%u", item.encodingHint).get(),
                                    kNFileManagerMacOSXTextEncodingHint);
    return attributes;
}

void applyAttributes(NDictionary* attributes, NString* path) {
    if (!attributes || !path) return;
    NResult r = NFileManager::defaultManager()->setAttributesOfItemAtPath(attributes, path);
    // Attributes the file system cannot keep (extended attributes on some) do not fail the transfer.
    if (r.failed())
        nlog(kRFBAppleFileTransferReceiverTag, nullptr, kNLogLevelDebug,
             "attributes not all applied to %N (%d).", path, r.code());
}

}  // namespace

NResult RFBAppleFileTransferSession::startAsReceiver(NString* localFolder, NString* serverPath) {
    NLockGuard guard(lock_);
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelInfo,
         "starting session as receiver, local folder %N, server path %N.", localFolder, serverPath);
    if (!localFolder || !serverPath) return NResultInvalidArguments;
    isTransmitter_ = false;
    localPath_ = NRef<NString>(localFolder->copyString());
    serverPath_ = NRef<NString>(serverPath->copyString());
    cancelled_ = false;
    errorCode_ = kRFBFileTransferErrorNone;
    zlib_ = NZLibHelper::helper();
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "sending StartFileSend.");
    NResult r = sendStartFileSend(serverPath_.get());
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "StartFileSend sent.");
    return r;
}

NResult RFBAppleFileTransferSession::receiverCommand(uint16_t command, const uint8_t* payload,
                                                     uint64_t length) {
    NLockGuard guard(lock_);
    if (isTransmitter_) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "we are TX, invalid command.");
        return NResultFail;
    }
    if (cancelled_) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "cancelled.");
        return NResultOK;
    }
    switch (command) {
        case kRFBFileCopySessionInfo:
            return receiveSessionInfo(payload, length);
        case kRFBFileCopyNewItem:
            return receiveNewItem(payload, length);
        case kRFBFileCopyFileData:
            return receiveFileData(payload, length);
        case kRFBFileCopyCompressedFileData:
            return receiveCompressedData(payload, length);
        default:
            return receiveSessionEnd();
    }
}

NResult RFBAppleFileTransferSession::receiveSessionInfo(const uint8_t* payload, uint64_t length) {
    RFBFileCopySessionInfo info;
    NResult r = rfbFileCopyParseSessionInfo(payload, length, &info);
    if (r.failed()) return r;
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
         "SessionInfo: fileSize %lld, paddedFileSize %lld, fileCount %lld, forkCount %lld, folderCount %lld, "
         "allocSize %d.",
         (long long)info.fileSize, (long long)info.paddedFileSize, (long long)info.fileCount,
         (long long)info.forkCount, (long long)info.folderCount, int(info.allocSize));
    if (containerPath_) return NResultFail;  // one item per session
    transmissionSize_ = info.fileSize;
    bytesDone_ = 0;
    if (manager_) manager_->transmissionSizeKnown(sessionID_);
    const std::string itemName = utf8(serverPath_->lastPathComponent().get());
    if (!isAcceptableName(itemName)) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelWarn, "refusing item name \"%s\".",
             itemName.c_str());
        return NResultInvalidArguments;
    }
    NRef<RFBFolderHandle> destination, container;
    if ((r = RFBFolderHandle::openFolder(localPath_.get(), &destination)).failed()) return r;
    std::string name;
    for (int n = 0; n < kMaxUniqueAttempts; ++n) {
        name = candidateName(itemName + kContainerExtension, n);
        r = destination->createFolder(name, &container);
        if (r != NResultFileExists) break;
    }
    NRef<NString> path = localPath_->stringByAppendingPathComponent(stringOf(name).get());
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
         "SessionInfo: creating container folder: %N.", path.get());
    if (r.failed()) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "container folder creation error: %s.",
             utf8(path.get()));
        return r;
    }
    containerPath_ = path;
    folders_.clear();
    folders_.push_back(OpenFolder{container, path, nullptr});
    return NResultOK;
}

NResult RFBAppleFileTransferSession::receiveNewItem(const uint8_t* payload, uint64_t length) {
    RFBFileCopyItem item;
    NResult r = rfbFileCopyParseItem(payload, length, &item);
    if (r.failed()) return r;
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
         "NewItem: itemType %d, level %d, name %s, symlink %s.", int(item.type), int(item.level),
         item.name.c_str(), item.hasTarget ? item.target.c_str() : "N/A");
    if (folders_.empty()) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
             "server sends NewItem before SessionInfo.");
        return NResultFail;
    }
    if (!isAcceptableName(item.name)) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelWarn, "refusing item name \"%s\".",
             item.name.c_str());
        return NResultInvalidArguments;
    }
    closeOpenFile();
    while (item.level < folders_.size() - 1) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "step back in folders stack.");
        leaveFolder();
    }
    if (item.level > folders_.size())
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
             "%d steps forward in folder stack (< 1 is valid)!", int(item.level - (folders_.size() - 1)));
    NRef<NDictionary> attributes = attributesOf(item);
    return createReceivedItem(item, attributes.get());
}

NResult RFBAppleFileTransferSession::createReceivedItem(const RFBFileCopyItem& item,
                                                        NDictionary* attributes) {
    const uint32_t depth = uint32_t(folders_.size() - 1);
    // The item moved into place at the end is the first one made in the container.
    if (depth == 0 && topItemName_.empty()) topItemName_ = item.name;
    OpenFolder& here = folders_.back();
    NRef<NString> path = here.path->stringByAppendingPathComponent(stringOf(item.name).get());
    NResult r = NResultOK;
    if (item.type == kRFBFileCopyItemFile) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "creating file.");
        NRef<NFileHandle> file;
        if ((r = here.handle->createFile(item.name, kReceivingFileMode, &file)).failed()) {
            nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "file handle creation error: %s.",
                 utf8(path.get()));
            return r;
        }
        openFile_ = file;
        openFilePath_ = path;
        openFileAttributes_ = NRef<NDictionary>(attributes);
    } else if (item.type == kRFBFileCopyItemFolder) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "creating folder.");
        NRef<RFBFolderHandle> folder;
        if ((r = here.handle->createFolder(item.name, &folder)).failed()) return r;
        folders_.push_back(OpenFolder{folder, path, NRef<NDictionary>(attributes)});
    } else if (item.type == kRFBFileCopyItemSymlink) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "creating symlink.");
        if (!item.hasTarget || !isAcceptableLinkTarget(item.target, depth)) {
            nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelWarn, "refusing link target \"%s\".",
                 item.target.c_str());
            return NResultInvalidArguments;
        }
        r = here.handle->createSymbolicLink(item.name, item.target);
    }
    return r;
}

NResult RFBAppleFileTransferSession::receiveFileData(const uint8_t* payload, uint64_t length) {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    NResult r = rfbFileCopyParseFileData(payload, length, &bytes, &count);
    if (r.failed()) return r;
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "FileData: chunk size %d.", int(count));
    if ((r = writeReceived(bytes, count)).failed()) return r;
    if (!containerPath_ || transmissionSize_ == 0) return NResultOK;
    NRef<NMutableDictionary> progress = NMutableDictionary::dictionary();
    progress->setObjectForKey(NSTR("com.apple.progress.fractionCompleted"), NSTR("key"));
    progress->setObjectForKey(
        NString::stringWithCFormat("%0.2f", double(bytesDone_) / double(transmissionSize_)).get(),
        NSTR("value"));
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    attributes->setObjectForKey(progress.get(), kNFileManagerMacOSXExtendedAttribute);
    applyAttributes(attributes.get(), containerPath_.get());
    return NResultOK;
}

NResult RFBAppleFileTransferSession::writeReceived(const uint8_t* bytes, uint64_t count) {
    if (!openFile_) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "cancelled.");
    } else {
        uint64_t written = 0;
        NResult r = openFile_->writeData(bytes, count, &written);
        if (r.failed()) {
            nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "file write error: %s (%d).",
                 utf8(openFilePath_.get()), r.code());
            return r;
        }
        if (written != count) {
            nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
                 "file write error (bytes written %d of %d).", int(written), int(count));
            return NResultFail;
        }
    }
    bytesDone_ += count;
    if (manager_) manager_->progressChanged(sessionID_);
    return NResultOK;
}

NResult RFBAppleFileTransferSession::receiveCompressedData(const uint8_t* payload, uint64_t length) {
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "received: CompressedFileData.");
    RFBFileCopyCompressedChunk chunk;
    NResult r = rfbFileCopyParseCompressedChunk(payload, length, &chunk);
    if (r.failed()) return r;
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
         "CompressedFileData: type %d, compressed size %d, uncompressed size %d.", int(chunk.type),
         int(chunk.compressedSize), int(chunk.uncompressedSize));
    if (length != uint64_t(chunk.compressedSize) + kRFBFileCopyCompressedHeaderLength)
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
             "compressed data size %d do not match packet size %d.", int(chunk.compressedSize), int(length));
    if (chunk.uncompressedSize > kMaxInflatedChunk) return NResultInvalidArguments;
    inflated_.resize(std::max<uint64_t>(chunk.uncompressedSize, 1));
    uint64_t produced = 0;
    const uint64_t input = std::min<uint64_t>(chunk.compressedSize, chunk.available);
    r = zlib_->decompressBuffer(chunk.data, input, inflated_.data(), chunk.uncompressedSize, &produced);
    if (r.failed()) return r;
    return writeReceived(inflated_.data(), produced);
}

NResult RFBAppleFileTransferSession::receiveSessionEnd() {
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "received: SessionEnd.");
    if (!containerPath_) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug,
             "server sends SessionEnd before SessionInfo.");
        return NResultFail;
    }
    closeOpenFile();
    while (folders_.size() > 1) leaveFolder();
    NRef<NString> result;
    NResult r = moveResultIntoPlace(&result);
    if (r.failed()) return r;
    removeContainer();
    errorCode_ = kRFBFileTransferErrorNone;
    NRef<NString> first = serverPath_->lastPathComponent();
    NRef<NString> last = result->lastPathComponent();
    finalName_ = last->isEqual(first.get()) ? nullptr : last;
    revealPath_ = result;
    stopped_ = true;  // finished: a later stop sends nothing and keeps the result
    if (manager_) manager_->sessionFinished(sessionID_);
    return NResultOK;
}

// Moves the received item out of its container to the first free name for it in the destination.
NResult RFBAppleFileTransferSession::moveResultIntoPlace(NRef<NString>* result) {
    if (topItemName_.empty()) {
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "nothing was received.");
        return NResultFail;
    }
    NRef<NFileManager> files = NFileManager::defaultManager();
    NRef<NString> from = containerPath_->stringByAppendingPathComponent(stringOf(topItemName_).get());
    NRef<NString> wanted = localPath_->stringByAppendingPathComponent(serverPath_->lastPathComponent().get());
    NResult r = NResultFail;
    for (int attempt = 0; attempt < kMaxUniqueAttempts; ++attempt) {
        *result = uniquePath(wanted.get());
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "moving resulting item from %N to %N.",
             from.get(), result->get());
        r = files->moveItemAtPath(from.get(), result->get());
        if (r != NResultFileExists) break;  // taken meanwhile: look again
    }
    return r;
}

void RFBAppleFileTransferSession::closeOpenFile() {
    if (!openFile_) return;
    NRef<NDictionary> attributes = openFileAttributes_;
    if (!cancelled_ && attributes) {
        // The mode goes through the descriptor: a link put in the file's place meanwhile would send a
        // change by path to a file of its maker's choosing.
        if (NNumber* mode = ncast<NNumber>(attributes->objectForKeyNoRetain(kNFilePosixPermissions))) {
            NResult r = rfbSetFileMode(openFile_.get(), mode->unsignedIntValue() & kPermissionBits);
            if (r.failed())
                nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "mode not applied to %N (%d).",
                     openFilePath_.get(), r.code());
            NRef<NMutableDictionary> rest = NMutableDictionary::dictionaryWithDictionary(attributes.get());
            rest->removeObjectForKey(kNFilePosixPermissions);
            attributes = rest;
        }
    }
    (void)openFile_->closeFile();  // every write was checked; closing a regular file loses nothing more
    openFile_ = nullptr;
    if (!cancelled_) applyAttributes(attributes.get(), openFilePath_.get());
    openFilePath_ = nullptr;
    openFileAttributes_ = nullptr;
}

void RFBAppleFileTransferSession::leaveFolder() {
    if (folders_.size() <= 1) return;
    OpenFolder done = folders_.back();
    folders_.pop_back();
    applyAttributes(done.attributes.get(), done.path.get());
}

void RFBAppleFileTransferSession::removeContainer() {
    folders_.clear();
    if (!containerPath_) return;
    nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelDebug, "removing container folder %s.",
         utf8(containerPath_.get()));
    NResult r = NFileManager::defaultManager()->removeItemAtPath(containerPath_.get());
    if (r.failed())
        nlog(kRFBAppleFileTransferReceiverTag, this, kNLogLevelInfo, "container folder not removed (%d).",
             r.code());
    containerPath_ = nullptr;
}
