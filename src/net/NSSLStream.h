// TLS connections over byte streams. An NSSLStream runs one TLS connection, as client or as server,
// over an input and an output stream (normally a socket's, NSocketStream.h) and offers the plain side
// as its own input stream (class token NSSLInputStream) and output stream (NSSLOutputStream).
//
// `newStream` asks the class factory for the implementation of "NSSLStream" (NOpenSSLStream, over
// OpenSSL 3).
//
// Client: `initClient` (streams, server host name, option word), then `handshake`; `start` does both.
// The handshake blocks the calling thread (up to the TLS input stream's time-out, 60 s at first) and
// ends with 0, NResultCancelled when cancelled, NResultTimeout when the time-out passed, or one of the TLS
// codes below. Server: `setupServer` (streams, PEM certificate chain, PEM private key) prepares the server
// role without waiting; the handshake happens as the TLS input stream is read (or as the first write
// needs it). When the set-up fails, both TLS streams answer its code to every read and write: the
// connection is dropped, never carried on in clear.
//
// The server's certificate is checked unless the caller passes kNSSLOptionNoVerify: the chain must
// lead to a trusted certificate (the system's store, NSSLSystemTrust, plus the certificates of a file
// the caller names with setTrustedCertificatesFile) and the certificate must name the host (a DNS
// name, or an IP address when the host is a numeric address). The check is part of the handshake:
// a failing server hears a TLS alert and no data ever flows.
//
// Result codes of TLS failures (messages: nsslResultMessage):
//   NResultSSLNegotiationFailed (-12000): the TLS negotiation failed (no common protocol version or
//          cipher, a peer that does not speak TLS, a broken record, a server set-up that failed)
//   NResultSSLInvalidCertificateChain (-12001): the certificate chain is not trusted (unknown or
//          untrusted issuer, expired, not valid for a server, or no certificate at all when one was
//          required)
//   NResultSSLInvalidCommonName (-12002): the certificate does not name the host (or no host name
//          was given to check it against)
//   NResultSSLSelfSignedCertificate (-12003): the certificate is self-signed and not trusted
//
// Option word (client; the server takes kNSSLOptionAnonymous, kNSSLOptionAllCiphers and the
// protocol bits). Without options a connection uses TLS 1.2 or 1.3 at security level 2 with the
// library's default ciphers, whatever the system's OpenSSL configuration says; older protocols and
// weaker ciphers come only with the modes that ask for them:
//   0x1   anonymous: cipher list "@SECLEVEL=0:ADH:AECDH" (anonymous Diffie-Hellman, no certificate;
//         VNC servers use it), TLS 1.2 at most since TLS 1.3 has no anonymous ciphers, TLS 1.0 at
//         least. Combine with 0x10: there is no certificate to check.
//   0x10  no check of the server's certificate.
//   0x20  old servers: cipher list "ALL" at security level 0, TLS 1.0 at least.
//   0x40, 0x80  reserved; ignored.
//   0x200 refuse TLS 1.0; 0x400 refuse TLS 1.1 (they matter with 0x1 and 0x20).
//   0x800 TLS 1.2 at least.
// 0x1 wins over 0x20 when both are given.
//
// Threads: one thread may read while another writes. The TLS input stream never blocks in `read`;
// its `waitForDataWithTimeout` waits on the underlying input stream. `read` answers NResultEmpty only when
// the TLS layer holds no whole record and the underlying stream has nothing more, so a run loop watches
// the underlying stream's source (nativeSource answers it, as other wrapping streams do). A reader
// on a run loop therefore reads until NResultEmpty before it waits again, as NInputStreamAsyncReader does:
// decrypted bytes left after a short read wait inside the TLS layer, not in the socket. The stream
// itself is also a polled source (MRunLoopSourcePoll), which sees those bytes; registering it
// instead serves handlers that take one piece per call, at the price of the loop's polling.
//
// Keys and certificates never reach a log line (only subject names and fingerprints do).
// Log tag "NOpenSSLStream".
#pragma once

#include <cstdint>

#include "foundation/NStream.h"
#include "foundation/core/MCancellable.h"

class NArray;
class NData;
class NSSLCertificate;
class NString;

enum : uint32_t {
    kNSSLOptionAnonymous = 0x1,
    kNSSLOptionNoVerify = 0x10,
    kNSSLOptionAllCiphers = 0x20,
    kNSSLOptionReserved40 = 0x40,
    kNSSLOptionReserved80 = 0x80,
    kNSSLOptionNoTLS10 = 0x200,
    kNSSLOptionNoTLS11 = 0x400,
    kNSSLOptionMinimumTLS12 = 0x800,
};

// The user message (English source text) of a TLS result code, null for other codes:
// NResultSSLNegotiationFailed (-12000) "SSL/TLS negotiation failed.",
// NResultSSLInvalidCertificateChain (-12001) "Invalid SSL certificate chain",
// NResultSSLInvalidCommonName (-12002) "Invalid SSL certificate common name",
// NResultSSLSelfSignedCertificate (-12003) "Invalid SSL self-signed certificate".
const char* nsslResultMessage(NResult code);

// The plain side of a TLS connection, as read by its user.
class NSSLInputStream : public NInputStream {
    N_OBJECT(NSSLInputStream)
public:
    void* cast(const char* token) override;

protected:
    NSSLInputStream() = default;
    ~NSSLInputStream() override = default;
};

// The plain side of a TLS connection, as written by its user.
class NSSLOutputStream : public NOutputStream {
    N_OBJECT(NSSLOutputStream)
public:
    void* cast(const char* token) override;

protected:
    NSSLOutputStream() = default;
    ~NSSLOutputStream() override = default;
};

class NSSLStream : public NObject, public MCancellable {
    N_OBJECT(NSSLStream)
public:
    void* cast(const char* token) override;

    // A new TLS stream of the class factory's implementation of "NSSLStream"; null when none is
    // registered.
    static NRef<NSSLStream> newStream();

    // ---- client ----
    // Certificates to trust besides the system's: the PEM file at `path` (read by initClient).
    // 0, or NResultInvalidArguments once initClient ran.
    virtual NResult setTrustedCertificatesFile(NString* path) = 0;
    // Prepares the client role over the streams (retained): 0; NResultInvalidArguments for missing streams, a
    // second set-up, or a trusted-certificates file without a certificate; NResultFileNotFound when that file
    // cannot be read; NResultSSLInvalidCommonName when the certificate is to be checked and no usable host
    // name is given (none, or one holding a zero character); NResultSSLNegotiationFailed when the library
    // refuses the set-up. The host also goes to the server as its name indication (unless it is a numeric
    // address).
    virtual NResult initClient(NInputStream* input, NOutputStream* output, NString* host,
                               uint32_t options) = 0;
    // Runs the handshake (see above). Again after success: 0 at once. A server may call it too, to
    // finish its handshake before it reads or writes; NResultInvalidArguments before a set-up.
    virtual NResult handshake() = 0;
    // initClient, then handshake.
    NResult start(NInputStream* input, NOutputStream* output, NString* host, uint32_t options);

    // ---- server ----
    // Prepares the server role over the streams: `certificatePEM` holds the server's certificate and
    // then any chain certificates, `keyPEM` its private key (unencrypted PEM). With
    // kNSSLOptionAnonymous the server offers anonymous ciphers and needs neither. 0; NResultInvalidArguments
    // for missing streams or a second set-up; NResultSSLNegotiationFailed when the certificate or key cannot
    // be used (unreadable, not matching each other). The TLS streams exist whenever both streams were given.
    virtual NResult setupServer(NInputStream* input, NOutputStream* output, NData* certificatePEM,
                                NData* keyPEM, uint32_t options = 0) = 0;

    // ---- the plain side ----
    // Null before a set-up. The output stream offers MOutputStreamAsyncWrite when the underlying
    // output stream does.
    virtual NRef<NSSLInputStream> inputStream() = 0;
    virtual NRef<NSSLOutputStream> outputStream() = 0;

    // ---- what was negotiated ----
    virtual bool isServer() = 0;
    virtual bool isHandshakeComplete() = 0;
    // The peer's certificate (client role: the server's), null without one.
    virtual NRef<NSSLCertificate> peerCertificate() = 0;
    // The certificates the peer sent (NSSLCertificate), its own first; null without any.
    virtual NRef<NArray> peerCertificateChain() = 0;
    // "TLSv1.3", "TLSv1.2", ...; null before the handshake.
    virtual NRef<NString> protocolVersion() = 0;
    // The cipher's OpenSSL name ("TLS_AES_256_GCM_SHA384", "ADH-AES256-GCM-SHA384"); null before the
    // handshake.
    virtual NRef<NString> cipherName() = 0;

    // ---- the end ----
    // Sends the TLS closing alert (close_notify) after a complete handshake: 0, or the failure of
    // the output stream. Later writes fail; reading may go on until the peer's end.
    virtual NResult shutdown() = 0;
    // Cancels both underlying streams: a handshake or wait in progress ends with NResultCancelled.
    void cancel() override = 0;

protected:
    NSSLStream() = default;
    ~NSSLStream() override = default;
};
