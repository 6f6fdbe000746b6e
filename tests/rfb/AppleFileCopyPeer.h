// The server's side of Apple file transfer, written for the tests from the message layouts (it
// shares no code with the client): a loopback listener that reads the client's FileCopy messages on
// a thread of its own, stores what the client uploads in a folder of its own, answers SessionEnd with
// EndStatus, and serves StartFileSend from its folder (or from a script the test gives) on a second
// thread, so reading and writing never wait for each other.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace aftpeer {

constexpr uint8_t kFileCopyType = 34;
constexpr int64_t kSeconds1904To1970 = 2082844800;
constexpr size_t kChunk = 65536;

inline void put(Bytes& out, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}
inline uint64_t get(const uint8_t* p, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | p[i];
    return value;
}

// One item the way a server describes it.
struct Item {
    uint8_t type = 1;  // 1 file, 2 folder, 3 link
    uint32_t level = 0;
    std::string name;
    std::string target;
    uint64_t size = 0;
    uint64_t modified1904 = 0;
    uint16_t permissions = 0644;
};

inline Bytes itemBytes(const Item& item) {
    Bytes out;
    put(out, item.type, 1);
    put(out, 0, 1);
    out.insert(out.end(), 32, 0);  // Finder info and extended Finder info
    put(out, 0, 8);
    put(out, item.size, 8);
    for (int date = 0; date < 5; ++date) {
        uint64_t seconds = date == 1 ? item.modified1904 : 0;
        put(out, seconds >> 32, 2);
        put(out, seconds & 0xFFFFFFFFu, 4);
        put(out, 0, 2);
    }
    put(out, item.level, 4);
    put(out, item.permissions, 2);
    put(out, 0, 4);
    put(out, item.name.size(), 2);
    put(out, item.type == 3 ? item.target.size() : 0, 2);
    out.insert(out.end(), item.name.begin(), item.name.end());
    out.push_back(0);
    if (item.type == 3) {
        out.insert(out.end(), item.target.begin(), item.target.end());
        out.push_back(0);
    }
    return out;
}

inline Bytes sessionInfoBytes(uint64_t fileSize, uint64_t files, uint64_t folders) {
    Bytes out;
    put(out, 1, 4);
    put(out, 0, 4);
    put(out, fileSize, 8);
    put(out, (fileSize + 4095) / 4096 * 4096, 8);
    put(out, files, 8);
    put(out, files, 8);
    put(out, folders, 8);
    put(out, 0, 4);
    return out;
}

inline uint64_t mtime1904(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return 0;
    return uint64_t(int64_t(info.st_mtime) + kSeconds1904To1970);
}

class Peer {
public:
    struct Upload {
        std::vector<std::string> folders;  // the folder stack, the server folder first
        FILE* file = nullptr;
        std::string topName;
    };
    // What the client sent, for the test to look at (under `mutex`).
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> dataSessions;  // the session of every FileData, in order
    std::vector<size_t> chunkSizes;
    std::vector<std::pair<std::string, uint32_t>> levels;  // name and level of every NewItem
    std::map<std::string, uint64_t> modified;              // NewItem name -> modification date sent
    std::vector<uint32_t> cancels;
    std::vector<uint32_t> ended;  // sessions answered with EndStatus
    std::vector<std::string> requested;
    // The serving of StartFileSend; the default sends the tree at the path.
    std::function<void(Peer&, uint32_t, const std::string&)> serve;

    Peer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener_, 1) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        serve = [](Peer& peer, uint32_t session, const std::string& path) { peer.sendTree(session, path); };
    }
    ~Peer() { stop(); }

    int port() const { return port_; }
    // Accepts the client (after it connected) and starts reading.
    bool accept() {
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0) return false;
        reader_ = std::thread([this] { readLoop(); });
        return true;
    }
    void stop() {
        if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        for (std::thread& t : senders_) t.join();
        senders_.clear();
        if (connection_ >= 0) close(connection_);
        if (listener_ >= 0) close(listener_);
        connection_ = listener_ = -1;
        for (auto& entry : uploads_)
            if (entry.second.file) fclose(entry.second.file);
        uploads_.clear();
    }
    void setUploadFolder(const std::string& folder) { uploadFolder_ = folder; }

    // ---- writing to the client ----
    void send(uint32_t session, uint16_t command, const Bytes& payload) {
        Bytes message;
        put(message, kFileCopyType, 1);
        put(message, 0, 1);
        put(message, 8 + payload.size(), 4);
        put(message, 1, 2);
        put(message, command, 2);
        put(message, session, 4);
        message.insert(message.end(), payload.begin(), payload.end());
        std::lock_guard<std::mutex> guard(writeMutex_);
        size_t done = 0;
        while (done < message.size()) {
            ssize_t n = ::send(connection_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
    void sendItem(uint32_t session, const Item& item) { send(session, 101, itemBytes(item)); }
    void sendData(uint32_t session, const uint8_t* bytes, size_t count) {
        Bytes payload;
        put(payload, count, 4);
        payload.insert(payload.end(), bytes, bytes + count);
        send(session, 102, payload);
    }
    // SessionInfo, the items of the tree at the path with their data, SessionEnd.
    void sendTree(uint32_t session, const std::string& path) {
        uint64_t size = 0, files = 0, folders = 0;
        count(path, &size, &files, &folders);
        send(session, 100, sessionInfoBytes(size, files, folders));
        sendEntry(session, path, 0);
        send(session, 104, {});
    }

private:
    void count(const std::string& path, uint64_t* size, uint64_t* files, uint64_t* folders) {
        std::error_code error;
        if (std::filesystem::is_symlink(path, error)) return;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                count(entry.path(), size, files, folders);
            *folders += 1;
            return;
        }
        *size += std::filesystem::file_size(path, error);
        *files += 1;
    }
    void sendEntry(uint32_t session, const std::string& path, uint32_t level) {
        std::error_code error;
        Item item;
        item.level = level;
        item.name = std::filesystem::path(path).filename();
        item.modified1904 = mtime1904(path);
        if (std::filesystem::is_symlink(path, error)) {
            item.type = 3;
            item.target = std::filesystem::read_symlink(path, error);
            sendItem(session, item);
        } else if (std::filesystem::is_directory(path, error)) {
            item.type = 2;
            item.permissions = 0755;
            sendItem(session, item);
            for (const auto& entry : std::filesystem::directory_iterator(path))
                sendEntry(session, entry.path(), level + 1);
        } else {
            item.size = std::filesystem::file_size(path, error);
            sendItem(session, item);
            FILE* file = fopen(path.c_str(), "rb");
            std::vector<uint8_t> buffer(kChunk);
            size_t n;
            while (file && (n = fread(buffer.data(), 1, buffer.size(), file)) > 0)
                sendData(session, buffer.data(), n);
            if (file) fclose(file);
        }
    }

    bool readFully(void* buffer, size_t length) {
        uint8_t* p = static_cast<uint8_t*>(buffer);
        while (length > 0) {
            ssize_t n = recv(connection_, p, length, 0);
            if (n <= 0) return false;
            p += n;
            length -= size_t(n);
        }
        return true;
    }
    void readLoop() {
        uint8_t header[14];
        while (readFully(header, sizeof header)) {
            if (header[0] != kFileCopyType) return;
            uint32_t length = uint32_t(get(header + 2, 4));
            uint16_t command = uint16_t(get(header + 8, 2));
            uint32_t session = uint32_t(get(header + 10, 4));
            Bytes payload(length - 8);
            if (!payload.empty() && !readFully(payload.data(), payload.size())) return;
            handle(session, command, payload);
            changed.notify_all();
        }
    }
    void handle(uint32_t session, uint16_t command, const Bytes& p) {
        std::lock_guard<std::mutex> guard(mutex);
        Upload& upload = uploads_[session];
        if (command == 2) {  // StartFileReceive
            upload.folders = {uploadFolder_ + "/" +
                              std::string(p.begin() + 10, p.begin() + 10 + long(get(&p[8], 2)))};
        } else if (command == 1) {  // StartFileSend
            std::string path(p.begin() + 10, p.begin() + 10 + long(get(&p[8], 2)));
            requested.push_back(path);
            senders_.emplace_back([this, session, path] { serve(*this, session, path); });
        } else if (command == 101) {
            newItem(upload, p);
        } else if (command == 102) {
            size_t n = get(&p[0], 4);
            if (upload.file) fwrite(p.data() + 4, 1, n, upload.file);
            dataSessions.push_back(session);
            chunkSizes.push_back(n);
        } else if (command == 104) {
            if (upload.file) fclose(upload.file);
            upload.file = nullptr;
            Bytes status;
            put(status, 0, 2);
            put(status, upload.topName.size(), 2);
            status.insert(status.end(), upload.topName.begin(), upload.topName.end());
            ended.push_back(session);
            senders_.emplace_back([this, session, status] { send(session, 200, status); });
        } else if (command == 5) {
            cancels.push_back(session);
        }
    }
    void newItem(Upload& upload, const Bytes& p) {
        if (upload.file) fclose(upload.file);
        upload.file = nullptr;
        uint8_t type = p[0];
        uint32_t level = uint32_t(get(&p[90], 4));
        size_t nameLength = get(&p[100], 2);
        std::string name(p.begin() + 104, p.begin() + 104 + long(nameLength));
        levels.emplace_back(name, level);
        modified[name] = get(&p[58], 2) << 32 | get(&p[60], 4);
        if (level == 0) upload.topName = name;
        while (upload.folders.size() > level + 1) upload.folders.pop_back();
        std::string path = upload.folders.back() + "/" + name;
        if (type == 2) {
            ::mkdir(path.c_str(), 0755);
            upload.folders.push_back(path);
        } else if (type == 1) {
            upload.file = fopen(path.c_str(), "wb");
        } else if (type == 3) {
            size_t targetLength = get(&p[102], 2);
            std::string target(p.begin() + 105 + long(nameLength),
                               p.begin() + 105 + long(nameLength + targetLength));
            if (symlink(target.c_str(), path.c_str()) != 0) return;
        }
    }

    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::string uploadFolder_;
    std::thread reader_;
    std::vector<std::thread> senders_;
    std::mutex writeMutex_;
    std::map<uint32_t, Upload> uploads_;
};

}  // namespace aftpeer
