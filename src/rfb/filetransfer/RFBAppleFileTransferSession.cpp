// RFBAppleFileTransferSession: construction, the senders, the command dispatch, stop, and the name
// rules shared by both directions.
#include "rfb/filetransfer/RFBAppleFileTransferSession.h"

#include "foundation/NLogger.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NZLibHelper.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/filetransfer/RFBAppleFileCopy.h"
#include "rfb/filetransfer/RFBFileTransferPlatform.h"

namespace {
constexpr char kRFBAppleFileTransferSessionTag[] = "AFTSession";
}  // namespace

RFBAppleFileTransferSession::RFBAppleFileTransferSession(int32_t sessionID,
                                                         MRFBAppleFileTransferSessionOwner* manager,
                                                         RFBNetworkDest* writer)
    : sessionID_(sessionID), manager_(manager), writer_(writer) {
    nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelDebug, "ctor.");
}

RFBAppleFileTransferSession::~RFBAppleFileTransferSession() {
    nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelDebug, "dtor.");
}

void* RFBAppleFileTransferSession::cast(const char* token) {
    N_CAST_AS(RFBAppleFileTransferSession)
    return NObject::cast(token);
}

// ---- queries ----

bool RFBAppleFileTransferSession::isTransmitter() {
    NLockGuard guard(lock_);
    return isTransmitter_;
}

uint64_t RFBAppleFileTransferSession::transmissionSize() {
    NLockGuard guard(lock_);
    return transmissionSize_;
}

uint64_t RFBAppleFileTransferSession::bytesDone() {
    NLockGuard guard(lock_);
    return bytesDone_;
}

uint16_t RFBAppleFileTransferSession::errorCode() {
    NLockGuard guard(lock_);
    return errorCode_;
}

NRef<NString> RFBAppleFileTransferSession::finalName() {
    NLockGuard guard(lock_);
    return finalName_;
}

NRef<NString> RFBAppleFileTransferSession::revealPath() {
    NLockGuard guard(lock_);
    return revealPath_;
}

// ---- control ----

void RFBAppleFileTransferSession::detachFromManager() {
    NLockGuard guard(lock_);
    nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelDebug, "detaching from manager.");
    manager_ = nullptr;
}

void RFBAppleFileTransferSession::setSendReady() {
    NLockGuard guard(lock_);
    if (sendReady_) return;
    sendReady_ = true;
    readyEvent_.signal();
}

void RFBAppleFileTransferSession::waitForThread() {
    NLockGuard guard(lock_);
    if (thread_ && thread_.get() == NThread::currentThreadNoRetain()) return;
    while (threadRunning_) (void)threadDone_.waitWithTimeout(lock_, 1.0);  // looks again after a time-out
}

bool RFBAppleFileTransferSession::isThreadRunning() {
    NLockGuard guard(lock_);
    return threadRunning_;
}

uint16_t RFBAppleFileTransferSession::errorCodeFor(NResult status) {
    return status == NResultFileAccessDenied ? kRFBFileTransferErrorAccessDenied
                                             : kRFBFileTransferErrorFailed;
}

// A failure of the session's own: the end code from the status, then stop.
void RFBAppleFileTransferSession::fail(NResult status) {
    {
        NLockGuard guard(lock_);
        errorCode_ = errorCodeFor(status);
    }
    stop();
}

// The partial result is gone before the manager hears of the end, so its observers never see it.
void RFBAppleFileTransferSession::stop() {
    NLockGuard guard(lock_);
    if (stopped_) return;
    stopped_ = true;
    (void)sendCancel();  // a broken connection ends the server's side anyway
    if (isTransmitter_) {
        txCancelled_ = true;
        readyEvent_.signal();
        if (thread_) thread_->cancel();
    } else {
        cancelled_ = true;
        closeOpenFile();
        removeContainer();
    }
    if (manager_) manager_->sessionFailed(sessionID_);
}

// ---- incoming messages ----

NResult RFBAppleFileTransferSession::handleCommand(uint16_t command, const uint8_t* payload,
                                                   uint64_t length) {
    NResult r;
    bool known = true;
    switch (command) {
        case kRFBFileCopyStartFileSend:
        case kRFBFileCopyStartFileReceive: {
            RFBFileCopyPathRequest request;
            if (!rfbFileCopyParsePathRequest(payload, length, &request).failed())
                nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelDebug,
                     command == kRFBFileCopyStartFileSend ? "StartFileSend: hz0 %d, hz1 %d, path \"%s\"."
                                                          : "StartFileReceive: hz0 %d, hz1 %d, path \"%s\".",
                     int(request.first), int(request.second), request.path.c_str());
            return NResultOK;
        }
        case kRFBFileCopyCancel:
            nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelDebug, "received: Cancel.");
            return NResultOK;
        case kRFBFileCopyEndStatus:
        case kRFBFileCopyReceiverStatus:
            if (!isTransmitter()) {
                nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelWarn, "we are RX, invalid command %d.",
                     int(command));
                r = NResultFail;
                break;
            }
            if (command == kRFBFileCopyEndStatus) return handleEndStatus(payload, length);
            {
                double progress = 0;
                r = rfbFileCopyParseReceiverStatus(payload, length, &progress);
                if (!r.failed())
                    nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelDebug,
                         "ReceiverStatus: progress %f.", progress);
            }
            break;
        case kRFBFileCopySessionInfo:
        case kRFBFileCopyNewItem:
        case kRFBFileCopyFileData:
        case kRFBFileCopyCompressedFileData:
        case kRFBFileCopySessionEnd:
            r = receiverCommand(command, payload, length);
            break;
        default:
            nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelInfo, "unknown FileCopy command %d.",
                 int(command));
            known = false;
            r = NResultFail;
            break;
    }
    if (r.failed()) {
        nlog(kRFBAppleFileTransferSessionTag, this, kNLogLevelDebug, "command processing failed!");
        fail(known ? r : NResultFail);
    }
    return r;
}

// ---- senders ----

NResult RFBAppleFileTransferSession::send(uint16_t command, const void* payload, uint32_t length) {
    return writer_->sendAppleFileCopy(kRFBFileCopyVersion, command, uint32_t(sessionID_), payload, length);
}

NResult RFBAppleFileTransferSession::sendPathRequest(uint16_t command, uint32_t first, NString* path) {
    const char* bytes = path ? path->UTF8String() : "";
    std::vector<uint8_t> payload;
    NResult r = rfbFileCopyPathRequestBytes(first, bytes ? bytes : "", &payload);
    if (r.failed()) return r;
    return send(command, payload.data(), uint32_t(payload.size()));
}

NResult RFBAppleFileTransferSession::sendStartFileSend(NString* serverPath) {
    return sendPathRequest(kRFBFileCopyStartFileSend, 1, serverPath);
}

NResult RFBAppleFileTransferSession::sendStartFileReceive(NString* serverFolder) {
    return sendPathRequest(kRFBFileCopyStartFileReceive, 0, serverFolder);
}

NResult RFBAppleFileTransferSession::sendCancel() {
    return send(kRFBFileCopyCancel, nullptr, 0);
}

NResult RFBAppleFileTransferSession::sendSessionInfo(const RFBFileCopySessionInfo& info) {
    std::vector<uint8_t> payload = rfbFileCopySessionInfoBytes(info);
    return send(kRFBFileCopySessionInfo, payload.data(), uint32_t(payload.size()));
}

NResult RFBAppleFileTransferSession::sendNewItem(const RFBFileCopyItem& item) {
    std::vector<uint8_t> payload;
    NResult r = rfbFileCopyItemBytes(item, &payload);
    if (r.failed()) return r;
    return send(kRFBFileCopyNewItem, payload.data(), uint32_t(payload.size()));
}

// The message header, the count and the bytes go out as one message under the writer's lock, without
// copying the data.
NResult RFBAppleFileTransferSession::sendFileData(const uint8_t* bytes, uint32_t count) {
    if (count > UINT32_MAX - kRFBFileCopyFileDataOverhead) return NResultInvalidArguments;
    uint8_t header[kRFBFileCopyFileDataHeaderLength];
    rfbFileCopyFileDataMessageHeader(uint32_t(sessionID_), count, header);
    NLockGuard guard(writer_->lock());
    NResult r = writer_->writeBytes(header, sizeof header);
    if (r.failed() || count == 0) return r;
    return writer_->writeBytes(bytes, count);
}

NResult RFBAppleFileTransferSession::sendCompressedFileData() {
    return send(kRFBFileCopyCompressedFileData, nullptr, 0);
}

NResult RFBAppleFileTransferSession::sendSessionEnd() {
    return send(kRFBFileCopySessionEnd, nullptr, 0);
}

NResult RFBAppleFileTransferSession::sendEndStatus(uint16_t code, NString* name) {
    const char* bytes = name ? name->UTF8String() : "";
    std::vector<uint8_t> payload = rfbFileCopyEndStatusBytes(code, bytes ? bytes : "");
    return send(kRFBFileCopyEndStatus, payload.data(), uint32_t(payload.size()));
}

// ---- names ----

bool RFBAppleFileTransferSession::isAcceptableName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

bool RFBAppleFileTransferSession::isAcceptableLinkTarget(const std::string& target, uint32_t depth) {
    if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) return false;
    uint64_t ups = 0;
    bool descended = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        std::string part = target.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (descended || ++ups > depth) return false;
        } else {
            descended = true;
        }
    }
    return true;
}

NRef<NString> RFBAppleFileTransferSession::uniquePath(NString* path) {
    NRef<NFileManager> files = NFileManager::defaultManager();
    if (!path || !files || !files->fileExistsAtPath(path)) return path ? NRef<NString>(path) : nullptr;
    NRef<NString> folder = path->stringByDeletingLastPathComponent();
    NRef<NString> last = path->lastPathComponent();
    const std::string name = last->UTF8String() ? last->UTF8String() : "";
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot + 1) : std::string();
    if (hasExtension)
        nlog(kRFBAppleFileTransferSessionTag, nullptr, kNLogLevelDebug, "name: [%s], [%s].", base.c_str(),
             extension.c_str());
    for (uint64_t n = 1;; ++n) {
        std::string candidate = base + " " + std::to_string(n) + (hasExtension ? "." + extension : "");
        NRef<NString> full =
            folder->stringByAppendingPathComponent(NString::stringWithUTF8String(candidate.c_str()).get());
        if (!files->fileExistsAtPath(full.get())) return full;
    }
}
