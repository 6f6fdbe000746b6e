#include "peers/OpenSSLPeers.h"

namespace peers {

namespace {

bool step(const std::vector<std::string>& arguments, std::string* failure) {
    CommandResult result = runCommand(arguments, std::string(), 60.0);
    if (result.ok()) return true;
    if (failure) {
        *failure = "failed:";
        for (const std::string& a : arguments) *failure += " " + a;
        *failure += "\n" + result.errors + result.output;
    }
    return false;
}

}  // namespace

bool TestPKI::make(const std::string& where, std::string* failure) {
    folder = where;
    const std::string f = folder + "/";
    bool made =
        writeFile(f + "int.ext",
                  "basicConstraints=critical,CA:TRUE,pathlen:0\n"
                  "keyUsage=critical,keyCertSign,cRLSign\n") &&
        writeFile(f + "server.ext",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                  "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n") &&
        step({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
              "/CN=Test Root CA", "-keyout", f + "ca.key", "-out", f + "ca.crt", "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
             failure) &&
        step({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Test Intermediate CA",
              "-keyout", f + "int.key", "-out", f + "int.csr"},
             failure) &&
        step({"openssl", "x509", "-req", "-in", f + "int.csr", "-CA", f + "ca.crt", "-CAkey", f + "ca.key",
              "-CAcreateserial", "-days", "2", "-extfile", f + "int.ext", "-out", f + "int.crt"},
             failure) &&
        step({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
              f + "server.key", "-out", f + "server.csr"},
             failure) &&
        step({"openssl", "x509", "-req", "-in", f + "server.csr", "-CA", f + "int.crt", "-CAkey",
              f + "int.key", "-CAcreateserial", "-days", "2", "-extfile", f + "server.ext", "-out",
              f + "server.crt"},
             failure) &&
        step({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
              "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
              f + "self.key", "-out", f + "self.crt"},
             failure);
    if (!made) return false;
    return writeFile(f + "server-chain.crt", readFile(f + "server.crt") + readFile(f + "int.crt"));
}

bool startSServer(PeerProcess& process, const std::string& logPath, const std::string& certificate,
                  const std::string& key, const std::string& chain, const std::vector<std::string>& extra,
                  int* port) {
    return startOnFreePort(
        process,
        [&](int candidate) {
            std::vector<std::string> arguments = {
                "openssl", "s_server",  "-accept", "127.0.0.1:" + std::to_string(candidate),
                "-cert",   certificate, "-key",    key,
                "-rev",    "-quiet"};
            if (!chain.empty()) {
                arguments.push_back("-cert_chain");
                arguments.push_back(chain);
            }
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            return arguments;
        },
        logPath, port);
}

}  // namespace peers
