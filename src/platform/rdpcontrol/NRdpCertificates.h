// The RDP server certificates the control has met, and which of them the user trusts.
//
// Trust on first use: the first certificate a server (host and port) shows is put to the user; when the
// user accepts it, its SHA-256 fingerprint is kept for that server, and later connections with the same
// certificate go ahead without asking. A different certificate is put to the user again, with a warning,
// and replaces the kept one only when accepted. Nothing is trusted without the user.
//
// Where the fingerprints are kept: the program sets the file at start-up (`setDefaultPath`, in the
// program's settings folder, file kNRdpTrustStoreFileName); without one they are kept in memory for the
// life of the process. The file is text (docs/rdp-control.md gives the format), written whole to a
// temporary file and renamed over the old one, readable by its owner only. Lines it cannot read are
// kept as they are; a file of a later format version is read for nothing and never written.
//
// All operations may be called from any thread: one process-wide lock guards the file and the memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr char kNRdpTrustStoreFileName[] = "rdp-trusted-certificates";

// What a server's certificate says, read from its PEM text.
struct NRdpCertificateInfo {
    std::string fingerprint;  // SHA-256 of the certificate, "ab:cd:..." (lower case)
    std::string subject;
    std::string issuer;
    std::string commonName;
    std::vector<std::string> dnsNames;
    std::string publicKey;  // the key's bytes (DER)
    // True when the certificate names the host (its common name or a DNS name, "*." matching one label).
    bool namesHost(const std::string& host) const;
};

// The first certificate of the PEM text (a server's own comes first in a chain): false when there is
// none that can be read.
bool nrdpReadCertificate(const uint8_t* pem, size_t length, NRdpCertificateInfo* info);

class NRdpTrustStore {
public:
    enum class Verdict {
        kTrusted,  // this certificate is the one kept for the server
        kUnknown,  // nothing is kept for the server
        kChanged,  // another certificate is kept for it
    };

    // The file of the process (empty: memory only). Set by the program at start-up; tests set their own.
    static void setDefaultPath(const std::string& path);
    static std::string defaultPath();

    // The store of the default path.
    NRdpTrustStore();
    explicit NRdpTrustStore(const std::string& path);

    // What is kept for host and port compared with the fingerprint; `kept` gets the kept fingerprint.
    Verdict check(const std::string& host, uint16_t port, const std::string& fingerprint,
                  std::string* kept = nullptr) const;
    // Keeps the fingerprint for host and port (replacing another). It always holds in memory for the
    // process; false with the reason when the file could not be written.
    bool trust(const std::string& host, uint16_t port, const std::string& fingerprint,
               std::string* error = nullptr);

    // Forgets everything kept in memory (tests).
    static void forgetAllInMemory();

private:
    std::string path_;
};
