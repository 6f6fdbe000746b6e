// TLS peers made with the `openssl` command-line tool (package openssl): a small certificate
// authority with an intermediate and a server certificate, a self-signed certificate, and
// `openssl s_server` on a loopback port.
#pragma once

#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

// Certificates in a folder, made by `openssl req` and `openssl x509` (RSA 2048, valid two days):
//   ca.crt/ca.key          "Test Root CA" (CA:TRUE)
//   int.crt/int.key        "Test Intermediate CA", signed by the root (CA:TRUE, pathlen 0)
//   server.crt/server.key  CN "localhost", names DNS:localhost, IP:127.0.0.1, IP:::1, signed by the
//                          intermediate; server-chain.crt = server.crt + int.crt
//   self.crt/self.key      self-signed, CN "localhost", DNS:localhost, IP:127.0.0.1
struct TestPKI {
    std::string folder;
    std::string file(const std::string& name) const { return folder + "/" + name; }
    // Makes the certificates in the folder: true when every step worked. `failure` gets the failing
    // step's output.
    bool make(const std::string& folder, std::string* failure = nullptr);
};

// `openssl s_server` answering each line with the line reversed (-rev), on 127.0.0.1 and a free
// port, with the certificate, key, chain file (may be empty) and further arguments.
bool startSServer(PeerProcess& process, const std::string& logPath, const std::string& certificate,
                  const std::string& key, const std::string& chain, const std::vector<std::string>& extra,
                  int* port);

}  // namespace peers
