#include "app/QDConnection.h"

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDConnectionTag[] = "Connection";

}  // namespace

QDConnection::QDConnection(QDServerConnection* serverConnection, QDInitDialogController* controller,
                           uint32_t flags)
    : serverConnection_(serverConnection), initDialogController_(controller), flags_(flags) {
    nlog(kQDConnectionTag, this, kNLogLevelDebug, "ctor, flags 0x%x.", flags);
}

QDConnection::~QDConnection() {
    nlog(kQDConnectionTag, this, kNLogLevelDebug, "dtor.");
    if (serverConnection_) serverConnection_->drop();
    if (viewer_) viewer_->cleanup();
    if (preparedViewer_) preparedViewer_->cleanup();
}

void* QDConnection::cast(const char* token) {
    N_CAST_AS(QDConnection)
    return NObject::cast(token);
}

void QDConnection::setSavedSessionSettings(RFBServerSettings* settings) {
    savedSessionSettings_ = NRef<RFBServerSettings>(settings);
}

void QDConnection::setViewer(QDSessionViewer* viewer) {
    viewer_ = NRef<QDSessionViewer>(viewer);
}

void QDConnection::setPreparedViewer(QDSessionViewer* viewer) {
    dropPreparedViewer();
    preparedViewer_ = NRef<QDSessionViewer>(viewer);
}

NRef<QDSessionViewer> QDConnection::promotePreparedViewer() {
    NRef<QDSessionViewer> viewer = preparedViewer_;
    preparedViewer_ = nullptr;
    if (viewer) viewer_ = viewer;
    return viewer;
}

void QDConnection::dropPreparedViewer() {
    NRef<QDSessionViewer> viewer = preparedViewer_;
    preparedViewer_ = nullptr;
    if (viewer) viewer->cleanup();
}

void QDConnection::setInitDialogController(QDInitDialogController* controller) {
    initDialogController_ = NRef<QDInitDialogController>(controller);
}

void QDConnection::activate() {
    if (!viewer_) return;
    if (serverConnection_) serverConnection_->setFocused(true);
    viewer_->setFocused(true);
}

void QDConnection::deactivate() {
    if (!viewer_) return;
    if (serverConnection_) serverConnection_->setFocused(false);
    viewer_->setFocused(false);
}
