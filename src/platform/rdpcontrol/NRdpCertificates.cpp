#include "platform/rdpcontrol/NRdpCertificates.h"

#include <errno.h>
#include <freerdp/crypto/crypto.h>
#include <sys/stat.h>
#include <winpr/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <tuple>

#include "foundation/containers/NReplaceFile.h"
#include "foundation/core/NLog.h"
#include "platform/rdpcontrol/NRdpLibraries.h"

namespace {

constexpr char kNRdpCertificatesTag[] = "RDPTrust";
// The first line of the file, with its format version.
constexpr char kTrustFileHeader[] = "quendal-rdp-trusted-certificates";
constexpr int kTrustFileVersion = 1;
constexpr size_t kTrustFileLimit = 4 * 1024 * 1024;

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
struct CertDeleter {
    void operator()(crypto_cert_struct* cert) const { NRDP(crypto_cert_free)(cert); }
};

std::string takeText(char* text) {
    std::unique_ptr<char, FreeDeleter> owned(text);
    return text ? std::string(text) : std::string();
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string hexPairs(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        if (i) text += ':';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool matchesName(const std::string& pattern, const std::string& host) {
    std::string p = lowerCase(pattern), h = lowerCase(host);
    if (p == h) return true;
    if (p.size() > 2 && p[0] == '*' && p[1] == '.') {
        size_t dot = h.find('.');
        return dot != std::string::npos && dot > 0 && h.substr(dot) == p.substr(1);
    }
    return false;
}

// ---- the kept fingerprints ----

struct Entry {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;
};

// One line of the file: an entry, or text kept as it is.
struct Line {
    bool isEntry = false;
    Entry entry;
    std::string text;
};

struct TrustFile {
    bool exists = false;
    bool readable = true;  // false: a later version, or unreadable; never written then
    std::vector<Line> lines;
};

struct Memory {
    std::mutex lock;
    std::string defaultPath;
    // By store path, host and port.
    std::map<std::tuple<std::string, std::string, uint16_t>, std::string> fingerprints;
};

Memory& memory() {
    static Memory* kept = new Memory;  // kept for the whole process
    return *kept;
}

bool parseEntry(const std::string& text, Entry* entry) {
    std::istringstream in(text);
    std::string host, method, fingerprint;
    long port = 0;
    if (!(in >> host >> port >> method >> fingerprint)) return false;
    std::string rest;
    if (in >> rest) return false;
    if (method != "sha256" || port < 1 || port > 65535) return false;
    if (fingerprint.size() != 95) return false;  // 32 pairs and 31 colons
    for (size_t i = 0; i < fingerprint.size(); ++i) {
        char c = fingerprint[i];
        if (i % 3 == 2 ? c != ':' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    *entry = Entry{lowerCase(host), static_cast<uint16_t>(port), lowerCase(fingerprint)};
    return true;
}

TrustFile readTrustFile(const std::string& path) {
    TrustFile file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return file;  // none yet
    file.exists = true;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.size() > kTrustFileLimit) {
        nlog(kNRdpCertificatesTag, nullptr, kNLogLevelWarn, "trusted certificates file too large, not used.");
        file.readable = false;
        return file;
    }
    std::istringstream lines(content);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (first) {
            first = false;
            std::istringstream header(line);
            std::string name;
            int version = 0;
            if (!(header >> name >> version) || name != kTrustFileHeader) {
                nlog(kNRdpCertificatesTag, nullptr, kNLogLevelWarn,
                     "trusted certificates file not readable.");
                file.readable = false;
                return file;
            }
            if (version > kTrustFileVersion) {
                nlog(kNRdpCertificatesTag, nullptr, kNLogLevelWarn,
                     "trusted certificates file of a later version [%d], not used.", version);
                file.readable = false;
                return file;
            }
            continue;
        }
        Line kept;
        kept.text = line;
        kept.isEntry = parseEntry(line, &kept.entry);
        if (!kept.isEntry && !line.empty() && line[0] != '#')
            nlog(kNRdpCertificatesTag, nullptr, kNLogLevelInfo,
                 "unreadable line kept in trusted certificates file.");
        file.lines.push_back(kept);
    }
    return file;
}

bool makeFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    std::string folder = path.substr(0, slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    if (!makeFolderOf(folder)) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

// ---- certificates ----

bool NRdpCertificateInfo::namesHost(const std::string& host) const {
    if (!commonName.empty() && matchesName(commonName, host)) return true;
    for (const std::string& name : dnsNames)
        if (matchesName(name, host)) return true;
    return false;
}

bool nrdpReadCertificate(const uint8_t* pem, size_t length, NRdpCertificateInfo* info) {
    if (!pem || !info || length == 0 || length > (1u << 20)) return false;
    std::string text(reinterpret_cast<const char*>(pem), length);
    static const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    size_t from = text.find(begin);
    if (from == std::string::npos) return false;
    from += begin.size();
    size_t to = text.find(end, from);
    if (to == std::string::npos) return false;
    std::string base64;
    for (size_t i = from; i < to; ++i) {
        char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')
            base64 += c;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    }
    if (base64.empty() || base64.size() % 4 != 0) return false;
    BYTE* der = nullptr;
    int derLength = 0;
    NRDP(crypto_base64_decode)(base64.c_str(), static_cast<int>(base64.size()), &der, &derLength);
    std::unique_ptr<BYTE, FreeDeleter> ownedDer(der);
    if (!der || derLength <= 0) return false;
    std::unique_ptr<crypto_cert_struct, CertDeleter> cert(
        NRDP(crypto_cert_read)(der, static_cast<UINT32>(derLength)));
    if (!cert || !cert->px509) return false;

    NRdpCertificateInfo read;
    uint8_t digest[32];
    if (!NRDP(winpr_Digest)(WINPR_MD_SHA256, der, static_cast<size_t>(derLength), digest, sizeof digest))
        return false;
    read.fingerprint = hexPairs(digest, sizeof digest);
    read.subject = takeText(NRDP(crypto_cert_subject)(cert->px509));
    read.issuer = takeText(NRDP(crypto_cert_issuer)(cert->px509));
    int nameLength = 0;
    read.commonName = takeText(NRDP(crypto_cert_subject_common_name)(cert->px509, &nameLength));
    int count = 0;
    int* lengths = nullptr;
    char** names = NRDP(crypto_cert_get_dns_names)(cert->px509, &count, &lengths);
    if (names) {
        for (int i = 0; i < count; ++i)
            if (names[i]) read.dnsNames.emplace_back(names[i]);
        NRDP(crypto_cert_dns_names_free)(count, lengths, names);
    }
    BYTE* key = nullptr;
    DWORD keyLength = 0;
    if (NRDP(crypto_cert_get_public_key)(cert.get(), &key, &keyLength) && key)
        read.publicKey.assign(reinterpret_cast<const char*>(key), keyLength);
    std::free(key);
    *info = read;
    return true;
}

// ---- the store ----

void NRdpTrustStore::setDefaultPath(const std::string& path) {
    Memory& kept = memory();
    std::lock_guard<std::mutex> hold(kept.lock);
    kept.defaultPath = path;
}

std::string NRdpTrustStore::defaultPath() {
    Memory& kept = memory();
    std::lock_guard<std::mutex> hold(kept.lock);
    return kept.defaultPath;
}

NRdpTrustStore::NRdpTrustStore() : path_(defaultPath()) {}

NRdpTrustStore::NRdpTrustStore(const std::string& path) : path_(path) {}

NRdpTrustStore::Verdict NRdpTrustStore::check(const std::string& host, uint16_t port,
                                              const std::string& fingerprint,
                                              std::string* keptFingerprint) const {
    const std::string name = lowerCase(host), wanted = lowerCase(fingerprint);
    Memory& kept = memory();
    std::lock_guard<std::mutex> hold(kept.lock);
    std::string found;
    // What this process accepted wins over the file (the file may have been left unwritable).
    auto inMemory = kept.fingerprints.find({path_, name, port});
    if (inMemory != kept.fingerprints.end()) {
        found = inMemory->second;
    } else if (!path_.empty()) {
        TrustFile file = readTrustFile(path_);
        if (file.readable)
            for (const Line& line : file.lines)
                if (line.isEntry && line.entry.host == name && line.entry.port == port)
                    found = line.entry.fingerprint;
    }
    if (keptFingerprint) *keptFingerprint = found;
    if (found.empty()) return Verdict::kUnknown;
    return found == wanted ? Verdict::kTrusted : Verdict::kChanged;
}

bool NRdpTrustStore::trust(const std::string& host, uint16_t port, const std::string& fingerprint,
                           std::string* error) {
    const std::string name = lowerCase(host), print = lowerCase(fingerprint);
    Memory& kept = memory();
    std::lock_guard<std::mutex> hold(kept.lock);
    kept.fingerprints[{path_, name, port}] = print;
    if (path_.empty()) return true;

    TrustFile file = readTrustFile(path_);
    if (!file.readable) {
        if (error) *error = "the file of trusted certificates is of another format and is left as it is";
        return false;
    }
    bool replaced = false;
    std::string content = std::string(kTrustFileHeader) + " " + std::to_string(kTrustFileVersion) + "\n";
    const std::string entry = name + " " + std::to_string(port) + " sha256 " + print;
    for (const Line& line : file.lines) {
        if (line.isEntry && line.entry.host == name && line.entry.port == port) {
            if (!replaced) content += entry + "\n";
            replaced = true;
            continue;
        }
        content += line.text + "\n";
    }
    if (!replaced) content += entry + "\n";

    if (!makeFolderOf(path_)) {
        if (error) *error = "the folder of the trusted certificates file cannot be made";
        return false;
    }
    // Written whole beside the file and renamed over it, readable by its owner only.
    if (nposixReplaceFile(path_, content.data(), content.size(), 0600) != 0) {
        if (error) *error = "the file of trusted certificates cannot be written";
        nlog(kNRdpCertificatesTag, nullptr, kNLogLevelWarn, "trusted certificates file not written.");
        return false;
    }
    return true;
}

void NRdpTrustStore::forgetAllInMemory() {
    Memory& kept = memory();
    std::lock_guard<std::mutex> hold(kept.lock);
    kept.fingerprints.clear();
}
