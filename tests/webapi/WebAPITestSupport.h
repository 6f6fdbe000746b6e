// A client of the local HTTP API for its tests: raw requests written on a socket from a thread of
// their own while the GUI thread's event loop runs (the API answers on the GUI thread), and the
// answer read until the server closes the connection. Also a server list of a test's own, with cloud
// computers and stored connections in it.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDServerList.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"
#include "webapi/WDispatcherImpl.h"

namespace webapitest {

struct Answer {
    int status = 0;                             // 0: no answer
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;
    std::string raw;
};

inline std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline Answer parseAnswer(const std::string& raw) {
    Answer answer;
    answer.raw = raw;
    const size_t end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return answer;
    answer.status = std::atoi(raw.c_str() + 9);
    size_t line = raw.find("\r\n") + 2;
    while (line < end) {
        const size_t next = raw.find("\r\n", line);
        const std::string field = raw.substr(line, next - line);
        const size_t colon = field.find(':');
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < field.size() && field[value] == ' ') ++value;
            answer.fields[lowered(field.substr(0, colon))] = field.substr(value);
        }
        line = next + 2;
    }
    answer.body = raw.substr(end + 4);
    return answer;
}

// Writes the bytes to the endpoint and reads until the server closes (off the GUI thread); from
// `source` (an address of this machine, such as 127.0.0.5) when one is given.
inline std::string exchangeBlocking(NSocketEndpoint* where, const std::string& bytes,
                                    const std::string& source = "") {
    NRef<NSocket> socket = NSocket::tcpSocket(where->family());
    if (!source.empty()) {
        NRef<NSocketEndpoint> from =
            NSocketEndpoint::endpointWithHostString(NString::stringWithUTF8String(source.c_str()).get(), 0);
        if (!socket || !from || socket->bindToEndpoint(from.get(), 0) != NResultOK) return "unbound";
    }
    if (!socket || socket->connect(where, 20.0) != NResultOK) return "refused";
    uint64_t written = 0;
    (void)socket->write(bytes.data(), bytes.size(), &written);
    std::string raw;
    char buffer[4096];
    for (;;) {
        if (socket->waitReadable(30.0) != NResultOK) break;
        uint64_t n = 0;
        NResult read = socket->read(buffer, sizeof buffer, &n);
        if (read == NResultSocketEmpty) continue;
        if (read != NResultOK || n == 0) break;
        raw.append(buffer, n);
    }
    socket->close();
    return raw;
}

// The same while the GUI thread's event loop runs.
inline Answer exchange(NSocketEndpoint* where, const std::string& bytes) {
    std::string raw;
    std::atomic<bool> done{false};
    NRef<NSocketEndpoint> target(where);
    std::thread client([&] {
        raw = exchangeBlocking(target.get(), bytes);
        done = true;
    });
    (void)pumpUntil([&] { return done.load(); }, 90.0);
    client.join();
    return parseAnswer(raw);
}

// "<method> <target> HTTP/1.1" with the Host of the endpoint and the extra field lines.
inline std::string requestText(const std::string& method, const std::string& target, NSocketEndpoint* where,
                               const std::string& extraFields = "", const std::string& body = "") {
    std::string host = where->addressNoRetain()->stringValue()->stdString(NStringEncodingUTF8);
    if (where->family() == kNSocketAddressFamilyIPv6) host = "[" + host + "]";
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host + ":" +
                       std::to_string(where->port()) + "\r\nConnection: close\r\n" + extraFields;
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// The service's listening endpoint of the family (null when it has none).
inline NRef<NSocketEndpoint> listening(WDispatcherImpl* api, int32_t family) {
    NRef<NArray> endpoints = api->listeningEndpoints();
    NFOREACH(NSocketEndpoint, each, endpoints.get()) {
        if (each && each->family() == family) return each;
    }
    return nullptr;
}

// A started server list over the folder (its storage and keychain), the cloud allowed.
inline NRef<QDServerList> newServerList(const TempFolder& folder) {
    NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
    keychain->setDefaultKeyPath(folder.nfile("default.key").get());
    NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
    if (keychain->setKeychainFilePath(folder.nfile("keychain.plist").get(), legacyKey.get(),
                                      folder.nfile("keychain.key").get()) != NResultOK)
        return nullptr;
    QDServerList::Services services;
    services.keychain = keychain;
    services.deviceUID = NString::stringWithUTF8String("dev-webapi");
    services.deviceUIDSoftware = services.deviceUID;
    NRef<QDServerList> list = nnew<QDServerList>();
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    list->setDefersCloudStart(true);
    list->configureCloudWithServices(folder.nfile("storage").get(), names.get(), nullptr, nullptr,
                                     NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.0"), services);
    list->start();
    return list;
}

// Gives the list the cloud machine list of one computer: its machine UID, name and services
// (cloud service names "qdp", "vnc", "rdp", "ssh" with their ports, 0 for none).
inline void addCloudComputer(QDServerList* list, const char* machineUID, const char* name,
                             const std::vector<std::pair<const char*, int>>& services) {
    NRef<NMutableDictionary> machine = NMutableDictionary::dictionary();
    machine->setObjectForKey(NString::stringWithUTF8String(machineUID).get(), NSTR("machineuid"));
    machine->setObjectForKey(NString::stringWithUTF8String(name).get(), NSTR("name"));
    NRef<NMutableArray> offered = NMutableArray::array();
    for (const auto& service : services) {
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        entry->setObjectForKey(NString::stringWithUTF8String(service.first).get(), NSTR("name"));
        if (service.second > 0)
            entry->setObjectForKey(NNumber::numberWithInt(service.second).get(), NSTR("port"));
        offered->addObject(entry.get());
    }
    machine->setObjectForKey(offered.get(), NSTR("services"));
    list->cloudServersDidChange(
        list->inetScanner(), true,
        NArray::arrayWithObject(QDServerInfo::serverInfoWithCloudMachine(machine.get()).get()));
}

// Stores a computer of the connection type with the name and address (and the server UID, when
// given); answers its server UID, empty when it could not be saved.
inline std::string addConnection(QDServerList* list, NString* type, const char* name, const char* address,
                                 const char* serverUid = nullptr) {
    NRef<QDServerStorage> storage = list->storage();
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        type, NString::stringWithUTF8String(name).get(), NString::stringWithUTF8String(address).get(),
        storage ? storage->keychain().get() : nullptr);
    if (!settings) return std::string();
    if (serverUid)
        (void)settings->setObjectForKey(NString::stringWithUTF8String(serverUid).get(), kRFBKeyServerUid);
    NResult saved = NResultFail;
    (void)list->saveServer(settings.get(), &saved);
    if (saved != NResultOK) return std::string();
    NRef<NString> uid = settings->stringForKey(kRFBKeyServerUid);
    return uid ? uid->stdString(NStringEncodingUTF8) : std::string();
}

}  // namespace webapitest
