#include "app/QDInstanceChannel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDInstanceChannelTag[] = "AppInstance";
constexpr char kQDInstanceSocketName[] = "quendal-instance";
// Connections the kernel holds for the running instance before it takes them.
constexpr int kQDInstancePendingConnections = 16;

double instanceChannelNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The user id at the other end of a connected local socket, or -1.
long instanceChannelPeerUid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
        return -1;
    return long(credentials.uid);
}

// Connects a blocking local socket to the path; -1 when nobody listens there.
int instanceChannelConnect(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool instanceChannelWaitFor(int fd, short events, double deadline) {
    for (;;) {
        double left = deadline - instanceChannelNow();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        int ready = poll(&entry, 1, int(left * 1000) + 1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::string qdInstanceSocketPath(const char* runtimeFolder) {
    if (!runtimeFolder || !*runtimeFolder) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelInfo,
             "no runtime folder: no hand-over between instances.");
        return {};
    }
    struct stat info {};
    if (stat(runtimeFolder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn,
             "runtime folder is missing, not ours or open to others: no hand-over between instances.");
        return {};
    }
    std::string path = std::string(runtimeFolder) + "/" + kQDInstanceSocketName;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn, "runtime folder path too long for a socket.");
        return {};
    }
    return path;
}

std::string qdInstanceSocketPathFromEnvironment() {
    return qdInstanceSocketPath(std::getenv("XDG_RUNTIME_DIR"));
}

QDHandOverSend qdSendHandOver(const std::string& socketPath, const std::vector<std::string>& arguments,
                              double timeoutSeconds) {
    int fd = instanceChannelConnect(socketPath);
    if (fd < 0) return QDHandOverSend::kNoInstance;
    if (instanceChannelPeerUid(fd) != long(getuid())) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn,
             "instance socket belongs to another user: not used.");
        ::close(fd);
        return QDHandOverSend::kNoInstance;
    }
    std::vector<uint8_t> message;
    if (!qdEncodeHandOver(arguments, &message)) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn,
             "arguments cannot be handed over (not UTF-8 or too long).");
        ::close(fd);
        return QDHandOverSend::kFailed;
    }
    double deadline = instanceChannelNow() + timeoutSeconds;
    size_t sent = 0;
    while (sent < message.size()) {
        if (!instanceChannelWaitFor(fd, POLLOUT, deadline)) break;
        ssize_t written = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        sent += size_t(written);
    }
    uint8_t reply = 0;
    if (sent == message.size() && instanceChannelWaitFor(fd, POLLIN, deadline)) {
        ssize_t got;
        do {
            got = recv(fd, &reply, 1, 0);
        } while (got < 0 && errno == EINTR);
        if (got != 1) reply = 0;
    }
    ::close(fd);
    if (reply == kQDHandOverReplyAccepted) return QDHandOverSend::kAccepted;
    if (reply == kQDHandOverReplyIgnored) return QDHandOverSend::kIgnored;
    return QDHandOverSend::kFailed;
}

// One connection taken: its socket, the notifier of its bytes, its message's deadline and the bytes
// that came so far. The notifier and the timer are children of the server, let go with deleteLater:
// a connection ends inside their own signals.
struct QDInstanceServer::Connection {
    int fd = -1;
    QSocketNotifier* readable = nullptr;
    QTimer* deadline = nullptr;
    std::vector<uint8_t> bytes;
};

QDInstanceServer::QDInstanceServer(Handler handler) : handler_(std::move(handler)) {}

QDInstanceServer::~QDInstanceServer() {
    close();
}

bool QDInstanceServer::listen(const std::string& path, bool userOnly) {
    close();
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    // Binding fails over whatever is there, so a live instance is asked first: it keeps its socket.
    // A socket nobody answers on was left by an instance that is gone, and is replaced.
    int probe = instanceChannelConnect(path);
    if (probe >= 0) {
        ::close(probe);
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelInfo, "another instance listens: not listening.");
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn,
                 "something else is at the socket path: not listening.");
            return false;
        }
        ::unlink(path.c_str());
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelInfo, "not listening for other instances: %s.",
             std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    // The socket's own mode: this user alone (the runtime folder already is), or everybody for tests
    // of the peer check.
    if (chmod(path.c_str(), userOnly ? S_IRWXU : (S_IRWXU | S_IRWXG | S_IRWXO)) != 0 ||
        ::listen(fd, kQDInstancePendingConnections) != 0) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelInfo, "not listening for other instances: %s.",
             std::strerror(errno));
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    listener_ = fd;
    path_ = path;
    listenerReady_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listenerReady_, &QSocketNotifier::activated, this, &QDInstanceServer::takeConnections);
    return true;
}

void QDInstanceServer::close() {
    while (!connections_.empty()) drop(connections_.back().get());
    if (listener_ < 0) return;
    listenerReady_->setEnabled(false);
    listenerReady_->deleteLater();
    listenerReady_ = nullptr;
    ::close(listener_);
    listener_ = -1;
    ::unlink(path_.c_str());
    path_.clear();
}

bool QDInstanceServer::isListening() const {
    return listener_ >= 0;
}

int QDInstanceServer::waitingConnections() const {
    return int(connections_.size());
}

void QDInstanceServer::takeConnections() {
    while (listener_ >= 0) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // none left (EAGAIN), or out of descriptors: the notifier comes again
        }
        auto owned = std::make_unique<Connection>();
        Connection* connection = owned.get();
        connection->fd = fd;
        connections_.push_back(std::move(owned));
        long uid = instanceChannelPeerUid(fd);
        if (uid != long(getuid())) {
            ++refusedPeers_;
            nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn, "refused a hand-over from user [%ld].", uid);
            finish(connection, kQDHandOverReplyRefused);
            continue;
        }
        connection->deadline = new QTimer(this);
        connection->deadline->setSingleShot(true);
        connect(connection->deadline, &QTimer::timeout, this,
                [this, connection] { messageDeadlinePassed(connection); });
        connection->deadline->start(int(std::clamp(messageDeadline_, 0.0, 86400.0) * 1000));
        connection->readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(connection->readable, &QSocketNotifier::activated, this,
                [this, connection] { (void)readFrom(connection); });
        (void)readFrom(connection);  // what came with the connection; whole or not, it is dealt with
    }
}

void QDInstanceServer::messageDeadlinePassed(Connection* connection) {
    // Bytes that arrived while the loop was busy still count.
    if (readFrom(connection)) return;
    ++abandonedMessages_;
    nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn,
         "hand-over message not whole within its deadline: connection dropped.");
    finish(connection, kQDHandOverReplyRefused);
}

bool QDInstanceServer::readFrom(Connection* connection) {
    bool ended = false;  // the other side closed its end
    for (;;) {
        uint8_t chunk[4096];
        ssize_t got = recv(connection->fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            // Kept up to one byte more than any message can be: that much is malformed whatever
            // follows, and a sender that goes on holds no more memory.
            const size_t room = kQDHandOverMaxMessageBytes + 1 - connection->bytes.size();
            if (size_t(got) >= room) {
                connection->bytes.insert(connection->bytes.end(), chunk, chunk + room);
                break;
            }
            connection->bytes.insert(connection->bytes.end(), chunk, chunk + got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    QDHandOverMessage message;
    size_t consumed = 0;
    QDHandOverParse parse =
        qdParseHandOver(connection->bytes.data(), connection->bytes.size(), &message, &consumed);
    const bool tooLong = connection->bytes.size() > kQDHandOverMaxMessageBytes;
    if (parse == QDHandOverParse::kIncomplete && !tooLong) {
        if (ended) drop(connection);  // gone halfway: nobody to answer
        return ended;
    }
    if (parse != QDHandOverParse::kComplete || consumed != connection->bytes.size()) {
        ++malformedMessages_;
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn, "malformed hand-over message refused.");
        finish(connection, kQDHandOverReplyRefused);
        return true;
    }
    if (!accepts_) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelDebug, "hand-over before start-up ended: dropped.");
        finish(connection, kQDHandOverReplyIgnored);
        return true;
    }
    // The arguments themselves are never logged: URLs may carry passwords or tokens.
    nlog(kQDInstanceChannelTag, nullptr, kNLogLevelDebug, "received [%d] arguments.",
         int(message.arguments.size()));
    finish(connection, kQDHandOverReplyAccepted);
    if (handler_) handler_(message);
    return true;
}

void QDInstanceServer::finish(Connection* connection, uint8_t reply) {
    // One byte into an empty local socket's buffer: it goes at once or the other side is gone.
    ssize_t sent;
    do {
        sent = send(connection->fd, &reply, 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    drop(connection);
}

void QDInstanceServer::drop(Connection* connection) {
    if (connection->readable) {
        connection->readable->setEnabled(false);
        connection->readable->deleteLater();
    }
    if (connection->deadline) {
        connection->deadline->stop();
        connection->deadline->deleteLater();
    }
    ::close(connection->fd);
    auto found =
        std::find_if(connections_.begin(), connections_.end(),
                     [connection](const std::unique_ptr<Connection>& c) { return c.get() == connection; });
    if (found != connections_.end()) connections_.erase(found);
}
