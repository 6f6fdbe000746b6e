// The QDP handshake reader: every control message decoder over the input, then the handshake client
// driven by the input as the server's side of the control stream (framed mode, the framing the
// server's hello chooses), with credentials and a session choice answered at once. Nothing may
// crash, stall or read out of bounds; the client's state stays one of its states.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "qdp/QDPClientAsyncImpl.h"
#include "qdp/QDPControlMessages.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "settings/QDRemoteConnectionInitArgs.h"

namespace {

template <class Message>
void decode(const uint8_t* bytes, size_t size) {
    Message message;
    NResult r = message.decode(bytes, size);
    FUZZ_CHECK(r == NResultOK || r == NResultInsufficientData || r == NResultQDPMalformed ||
               r == NResultFail);
}

void decodeAll(const uint8_t* bytes, size_t size) {
    decode<QDPControlMessageServerHello>(bytes, size);
    decode<QDPControlMessageAuthTypes>(bytes, size);
    decode<QDPControlMessageDHParameters>(bytes, size);
    decode<QDPControlMessageAuthResult>(bytes, size);
    decode<QDPControlMessageEncryptionReply>(bytes, size);
    decode<QDPControlMessageServerInfo>(bytes, size);
    decode<QDPControlMessageSessions>(bytes, size);
    decode<QDPControlMessageSessionSelectResult>(bytes, size);
    decode<QDPControlMessageOpenConfirm>(bytes, size);
    decode<QDPControlMessageRoundTripReport>(bytes, size);
    decode<QDPControlMessageServerError>(bytes, size);
    decode<QDPControlMessageClientInfo>(bytes, size);
    decode<QDPControlMessageDHResponse>(bytes, size);
}

// Answers the client's callbacks at once, as a session would.
class Answers : public NObject {
    N_OBJECT(Answers)
public:
    explicit Answers(QDPClientAsync* client, uint8_t authType) : client_(client), authType_(authType) {}
    static void onAuthTypes(Answers* self, NRef<NArray>) {
        NRef<QDPClientAuthCredentials> credentials = nnew<QDPClientAuthCredentials>(self->authType_);
        credentials->setUsernameAndPassword(NSTR("alice"), NSTR("secret"));
        uint8_t token[kQDPSessionTokenLength] = {};
        credentials->setToken(NData::dataWithBytes(token, sizeof(token)).get());
        self->client_->setCredentials(credentials.get());
    }
    static void onSessions(Answers* self, NRef<NArray>) { self->client_->selectSessionAndResume(NSTR("1")); }

private:
    QDPClientAsync* client_;
    uint8_t authType_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    const uint8_t authType = bytes[0] & 0x0F;  // 0...15: the accepted types and some that are not
    const uint8_t* stream = bytes + 1;
    const size_t length = size - 1;
    decodeAll(stream, length);

    NRef<QDPClientAsyncImpl> client = nnew<QDPClientAsyncImpl>();
    NRef<QDPTransportDest> dest = nnew<QDPTransportDest>();
    NRef<QDPTransportSrc> src = nnew<QDPTransportSrc>(dest.get(), nullptr, nullptr);
    NRef<Answers> answers = nnew<Answers>(client.get(), authType);
    client->authTypesCallbacks().addFunction(answers.get(), &Answers::onAuthTypes);
    client->sessionsCallbacks().addFunction(answers.get(), &Answers::onSessions);
    NRef<NData> data = NData::dataWithBytes(stream, length);
    NRef<NMutableData> written = NMutableData::data();
    client->setStreams(NDataInputStream::streamWithData(data.get()).get(),
                       NDataOutputStream::streamWithData(written.get()).get(), nullptr);
    (void)client->sendClientHello(kQDPSessionKindOrdinary, nullptr, src.get(),
                                  dest.get());  // a memory stream
    // A read step takes at least one byte, so the input is done in a bounded number of steps.
    for (size_t steps = 0; steps <= length + 2; ++steps) {
        NResult r = src->readOnce(0);
        int32_t state = client->handshakeState();
        FUZZ_CHECK(state >= QDPClientAsyncImpl::kStateHello && state <= QDPClientAsyncImpl::kStateError);
        if (r != NResultOK) break;
    }
    client->cancel();
    src->cancel();
    dest->cancel();
    return 0;
}
