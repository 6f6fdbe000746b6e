// The server connection's forwards to its facets: what each facet may see of the connection at a
// call (`recordingSession`, `clipboardSession`), and the session's clipboard lists, which lead to this
// object's handlers. GUI thread.
#include "app/QDServerConnection.h"
#include "app/QDSessionObjects.h"
#include "clipboard/QDClipboard.h"
#include "connection/MQDClipboardOperations.h"
#include "connection/MQDPlaybackControl.h"
#include "foundation/NClassFactory.h"

// ---- the recording facet ----

QDServerConnectionRecording::Session QDServerConnection::recordingSession() const {
    QDServerConnectionRecording::Session s;
    s.hasSession = remoteConnection_ != nullptr;
    NRef<QDRemoteConnection> session = remoteConnection_;
    s.settings = [session] { return session ? session->serverSettings() : nullptr; };
    s.classFactory = classFactory().get();  // the environment's, else the shared one, which outlives us
    if (QDSessionViewer* viewer = viewer_ ? ncast<QDSessionViewer>(viewer_) : nullptr) {
        NRef<QDSessionViewer> kept(viewer);
        s.captureScreenshot = [kept](int32_t width, int32_t height) {
            return kept->captureScreenshot(width, height);
        };
    }
    s.renderer = renderer_.get();
    s.recordingControl = interfaces_.recordingControl.get();
    s.playbackControl = interfaces_.playbackControl.get();
    return s;
}

void QDServerConnection::takeScreenshot() {
    recording_.takeScreenshot(recordingSession());
}

bool QDServerConnection::screenshotPanelDidEnd(NString* path) {
    return recording_.screenshotPanelDidEnd(recordingSession(), path);
}

void QDServerConnection::startRecording() {
    recording_.startRecording(recordingSession());
}

bool QDServerConnection::recordingPanelDidEnd(NString* path) {
    return recording_.recordingPanelDidEnd(recordingSession(), path);
}

void QDServerConnection::stopRecording() {
    recording_.stopRecording(recordingSession());
}

void QDServerConnection::decreasePlaybackSpeed() {
    recording_.decreasePlaybackSpeed(recordingSession());
}

void QDServerConnection::increasePlaybackSpeed() {
    recording_.increasePlaybackSpeed(recordingSession());
}

void QDServerConnection::setPlaybackSpeed() {
    recording_.setPlaybackSpeed(recordingSession());
}

// ---- the clipboard facet ----

QDServerConnectionClipboard::Session QDServerConnection::clipboardSession() const {
    QDServerConnectionClipboard::Session s;
    s.hasSession = remoteConnection_ != nullptr;
    NRef<QDRemoteConnection> session = remoteConnection_;
    s.settings = [session] { return session ? session->serverSettings() : nullptr; };
    s.operations = interfaces_.clipboardOperations.get();
    s.inputAllowed = inputAllowed();
    s.screenShown = framebufferFetched_;
    s.hasViewer = viewer_ != nullptr;
    return s;
}

void QDServerConnection::attachClipboard(QDRemoteConnection* session) {
    clipboard_.sessionAttached();
    MQDClipboardOperations* operations = ncast<MQDClipboardOperations>(session);
    if (!operations) return;
    MQDClipboardOperations::ClipboardCallbacks& lists = operations->clipboardCallbacks();
    lists.dataRequested.addMethodOnMainThread(this,
                                              &QDServerConnection::remoteConnectionRequestsClipboardData);
    lists.dataSent.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionClipboardDataSent);
    lists.promisesReceived.addMethodOnMainThread(
        this, &QDServerConnection::remoteConnectionClipboardPromisesReceived);
    lists.dataReceiving.addMethodOnMainThread(this,
                                              &QDServerConnection::remoteConnectionClipboardDataReceiving);
    lists.dataReceived.addMethodOnMainThread(this,
                                             &QDServerConnection::remoteConnectionClipboardDataReceived);
}

void QDServerConnection::detachClipboard(QDRemoteConnection* session) {
    clipboard_.sessionDetached();
    MQDClipboardOperations* operations = ncast<MQDClipboardOperations>(session);
    if (!operations) return;
    MQDClipboardOperations::ClipboardCallbacks& lists = operations->clipboardCallbacks();
    lists.dataRequested.removeSelectorsForTarget(this);
    lists.dataSent.removeSelectorsForTarget(this);
    lists.promisesReceived.removeSelectorsForTarget(this);
    lists.dataReceiving.removeSelectorsForTarget(this);
    lists.dataReceived.removeSelectorsForTarget(this);
}

void QDServerConnection::pasteboardModified(NRef<NNotification>) {
    clipboard_.localClipboardChanged(clipboardSession());
}

void QDServerConnection::sendClipboard() {
    clipboard_.send(clipboardSession());
}

void QDServerConnection::getClipboard() {
    clipboard_.get(clipboardSession());
}

void QDServerConnection::remoteConnectionRequestsClipboardData(QDRemoteConnection::Ref,
                                                               NRef<QDClipboard> requested) {
    clipboard_.dataRequested(clipboardSession(), requested.get());
}

void QDServerConnection::remoteConnectionClipboardDataSent(QDRemoteConnection::Ref, int32_t status) {
    clipboard_.dataSent(clipboardSession(), status);
}

void QDServerConnection::remoteConnectionClipboardPromisesReceived(QDRemoteConnection::Ref,
                                                                   NRef<QDClipboard> clipboard) {
    clipboard_.promisesReceived(clipboardSession(), clipboard.get());
}

void QDServerConnection::remoteConnectionClipboardDataReceiving(QDRemoteConnection::Ref) {
    clipboard_.dataReceiving(clipboardSession());
}

void QDServerConnection::remoteConnectionClipboardDataReceived(QDRemoteConnection::Ref,
                                                               NRef<QDClipboard> clipboard, int32_t status) {
    clipboard_.dataReceived(clipboardSession(), clipboard.get(), status);
}
