// The VNC session's start-up over server bytes: protocol version, the security types, the type-18
// TLS start and the VeNCrypt exchange (versions, sub-type lists, refusals), the authentication
// exchanges and SecurityResult, ServerInit with the Apple session selection, then the message loop
// until the bytes end. The owner's waits are answered at once (a prompt for credentials cancels).
// Nothing may crash, hang or touch memory it does not own.
//
// Input: one byte choosing the configured security type (None, VncAuth, VeNCrypt Plain, none
// configured), then the server's bytes.
#include <cstddef>
#include <cstdint>

#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NDataStreams.h"
#include "net/NetStartup.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBStartup.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBSettings.h"

namespace {

constexpr int32_t kTypes[] = {kRFBSecurityNone, kRFBSecurityVNCPassword, kRFBSecurityVeNCryptTLSPlain, -1};

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRFB);
    catalog.include(nstartupOfferNet);
}

void goOn(NObject*, QDRemoteConnection::Ref connection) {
    connection->continueWithInit();
}

void goOnAfterAuth(NObject*, QDRemoteConnection::Ref connection, int32_t) {
    connection->continueWithInit();
}

void cancelOnAsk(NObject*, QDRemoteConnection::Ref connection, NRef<NArray>) {
    connection->cancel();
}

void refuseCertificate(NObject*, QDRemoteConnection::Ref connection, NRef<NString>) {
    ncast<RFBConnection>(connection.get())->setCertificateTrusted(false);
}

void chooseShare(NObject*, QDRemoteConnection::Ref connection, NRef<NString>, bool, bool) {
    ncast<RFBConnection>(connection.get())->setSessionSelectCommand(0);
}

void cancelOnFailure(NObject*, QDRemoteConnection::Ref connection) {
    connection->cancel();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag :
         {"RFBConn", "RFBClient", "RFBAuthResult", "RFBNetworkSource", "RFBNetworkDest", "RFBFramebuffer",
          "NOpenSSLStream", "RFBSettings", "QDRemoteConn", "RemoteConnector"})
        logger->muteModule(tag);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    NRef<RFBSettings> computer = nnew<RFBSettings>();
    computer->setAddress(NSTR("127.0.0.1"));
    computer->setSecurityType(kTypes[data[0] % 4]);
    computer->setVNCPassword(NSTR("secret12"));
    computer->setPlainUsernamePassword(NSTR("user"), NSTR("password"));
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = computer;
    NRef<RFBConnection> connection = nnew<RFBConnection>();
    if (connection->initWithArgs(args.get()).failed()) return 0;
    connection->setRenderer(nnew<RFBFrameBufferHolder>().get());
    NRef<NObject> owner = NNumber::numberWithInt(0);  // any object serves as the listeners' target
    connection->callbacks().validated.addFunction(owner.get(), &goOn);
    connection->callbacks().initFinished.addFunction(owner.get(), &goOnAfterAuth);
    connection->rfbCallbacks().securityTypeRequest.addFunction(owner.get(), &cancelOnAsk);
    connection->rfbCallbacks().certificateTrust.addFunction(owner.get(), &refuseCertificate);
    connection->rfbCallbacks().sessionSelectRequest.addFunction(owner.get(), &chooseShare);
    connection->rfbCallbacks().sessionSelectFailed.addFunction(owner.get(), &cancelOnFailure);
    NRef<NData> server = NData::dataWithBytes(data + 1, size - 1);
    NRef<NMutableData> written = NMutableData::data();
    (void)connection->runOnStreams(
        NDataInputStream::streamWithData(server.get()).get(),
        NDataOutputStream::streamWithData(written.get()).get());  // any end is fine
    connection->cancel();
    return 0;
}
