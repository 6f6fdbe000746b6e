// The session's side of Apple drag and drop and file transfer: the file-transfer manager made for an
// Apple server that allows FileCopy, the server's FileCopy messages and file requests handed to it,
// and the items dragged out of the server's screen fetched through it.
#include "connection/QDAppleDrag.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBWire.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"
#include "settings/RFBSettings.h"

void RFBConnection::setUpFileTransfer() {
    const bool available = rfbSettings_->isAppleServer() && client_ && dest_ &&
                           client_->serverAllowsCommand(kRFBClientAppleFileCopy);
    if (available) fileTransfer_ = nnew<RFBAppleFileTransferManager>(dest_.get(), rfbSettings_->name().get());
    rfbSettings_->setFileTransferIsFileTransferAvailable(available);
}

// Stops every transfer of the connection (each tells the server) and lets the manager go.
void RFBConnection::endFileTransfers() {
    if (!fileTransfer_) return;
    fileTransfer_->cancelAllOperations();
    fileTransfer_ = nullptr;
}

bool RFBConnection::hasActiveFileTransfers() {
    NLockGuard guard(lock());
    return fileTransfer_ && fileTransfer_->sessionCount() > 0;
}

NRef<RFBAppleFileTransferManager> RFBConnection::fileTransferManager() {
    NLockGuard guard(lock());
    return fileTransfer_;
}

NRef<QDAppleDrag> RFBConnection::dragState() {
    NLockGuard guard(lock());
    return drag_;
}

NResult RFBConnection::sendDraggedFiles(NArray* serverPaths, NString* destination) {
    NLockGuard guard(lock());
    if (reconnecting_) return NResultRFBReconnectingInput;
    if (!rfbSettings_ || !rfbSettings_->isDraggingAvailable()) return NResultOK;
    if (fileTransfer_) fileTransfer_->retrieveFiles(serverPaths, destination);
    return NResultOK;
}

// The server asks for the files of the drop it received: they are sent only while the drag session
// that dropped them is open, and only once.
void RFBConnection::rfbClientDidReceiveFileRequest(RFBClient*, NString* path) {
    NLockGuard guard(lock());
    if (cancelled() || !fileTransfer_ || !drag_) return;
    NRef<NArray> files = drag_->takeFilesForRequest();
    if (!files) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "file request without a live drag, ignored");
        return;
    }
    fileTransfer_->sendFiles(files.get(), path);
}

void RFBConnection::rfbClientDidReceiveFileCopy(RFBClient*, uint32_t sessionID, uint16_t command,
                                                NData* data) {
    NLockGuard guard(lock());
    if (cancelled() || !fileTransfer_) return;
    fileTransfer_->dispatchCommand(sessionID, command, data);
}
