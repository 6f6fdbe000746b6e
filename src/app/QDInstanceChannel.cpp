#include "app/QDInstanceChannel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDInstanceChannelTag[] = "AppInstance";
constexpr char kQDInstanceSocketName[] = "quendal-instance";
// The property that holds a connection's bytes until its message is whole.
constexpr char kQDInstanceBufferProperty[] = "qdHandOverBuffer";
// The name of a connection's deadline timer (a child of the connection).
constexpr char kQDInstanceDeadlineName[] = "qdHandOverDeadline";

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

QDInstanceServer::QDInstanceServer(Handler handler) : handler_(std::move(handler)) {}

QDInstanceServer::~QDInstanceServer() {
    close();
}

bool QDInstanceServer::listen(const std::string& path, bool userOnly) {
    close();
    if (path.empty()) return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(userOnly ? QLocalServer::UserAccessOption : QLocalServer::WorldAccessOption);
    server_->setMaxPendingConnections(16);
    // Qt moves its socket into place over whatever is there, so a live instance is asked first: it
    // keeps its socket. A socket nobody answers on was left by an instance that is gone.
    int probe = instanceChannelConnect(path);
    if (probe >= 0) {
        ::close(probe);
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelInfo, "another instance listens: not listening.");
        delete server_;
        server_ = nullptr;
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn,
                 "something else is at the socket path: not listening.");
            delete server_;
            server_ = nullptr;
            return false;
        }
        ::unlink(path.c_str());
    }
    (void)server_->listen(QString::fromStdString(path));  // checked below
    if (!server_->isListening()) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelInfo, "not listening for other instances: %s.",
             server_->errorString().toUtf8().constData());
        delete server_;
        server_ = nullptr;
        return false;
    }
    path_ = path;
    connect(server_, &QLocalServer::newConnection, this, &QDInstanceServer::takeConnections);
    return true;
}

void QDInstanceServer::close() {
    if (!server_) return;
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
        socket->disconnect(this);
        socket->abort();
    }
    server_->close();  // removes the socket file
    delete server_;
    server_ = nullptr;
    path_.clear();
}

bool QDInstanceServer::isListening() const {
    return server_ && server_->isListening();
}

int QDInstanceServer::waitingConnections() const {
    if (!server_) return 0;
    const auto deadlines = server_->findChildren<QTimer*>(QString::fromLatin1(kQDInstanceDeadlineName));
    return int(
        std::count_if(deadlines.begin(), deadlines.end(), [](QTimer* timer) { return timer->isActive(); }));
}

void QDInstanceServer::takeConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        long uid = instanceChannelPeerUid(int(socket->socketDescriptor()));
        if (uid != long(getuid())) {
            ++refusedPeers_;
            nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn, "refused a hand-over from user [%ld].", uid);
            finish(socket, kQDHandOverReplyRefused);
            continue;
        }
        // The message's deadline: a child of the connection, so it goes with it.
        auto* deadline = new QTimer(socket);
        deadline->setObjectName(QString::fromLatin1(kQDInstanceDeadlineName));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { messageDeadlinePassed(socket); });
        deadline->start(int(std::clamp(messageDeadline_, 0.0, 86400.0) * 1000));
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { (void)readFrom(socket); });
        if (socket->bytesAvailable() > 0) (void)readFrom(socket);  // whole or not, it is dealt with
    }
}

void QDInstanceServer::messageDeadlinePassed(QLocalSocket* socket) {
    // Bytes that arrived while the loop was busy still count.
    if (socket->bytesAvailable() > 0 && readFrom(socket)) return;
    socket->disconnect(this);
    ++abandonedMessages_;
    nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn,
         "hand-over message not whole within its deadline: connection dropped.");
    finish(socket, kQDHandOverReplyRefused);
}

bool QDInstanceServer::readFrom(QLocalSocket* socket) {
    QByteArray buffer = socket->property(kQDInstanceBufferProperty).toByteArray();
    buffer.append(socket->readAll());
    socket->setProperty(kQDInstanceBufferProperty, buffer);
    QDHandOverMessage message;
    size_t consumed = 0;
    QDHandOverParse parse = qdParseHandOver(reinterpret_cast<const uint8_t*>(buffer.constData()),
                                            size_t(buffer.size()), &message, &consumed);
    if (parse == QDHandOverParse::kIncomplete) return false;
    socket->disconnect(this);
    if (parse == QDHandOverParse::kMalformed || consumed != size_t(buffer.size())) {
        ++malformedMessages_;
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelWarn, "malformed hand-over message refused.");
        finish(socket, kQDHandOverReplyRefused);
        return true;
    }
    if (!accepts_) {
        nlog(kQDInstanceChannelTag, nullptr, kNLogLevelDebug, "hand-over before start-up ended: dropped.");
        finish(socket, kQDHandOverReplyIgnored);
        return true;
    }
    // The arguments themselves are never logged: URLs may carry passwords or tokens.
    nlog(kQDInstanceChannelTag, nullptr, kNLogLevelDebug, "received [%d] arguments.",
         int(message.arguments.size()));
    finish(socket, kQDHandOverReplyAccepted);
    if (handler_) handler_(message);
    return true;
}

void QDInstanceServer::finish(QLocalSocket* socket, uint8_t reply) {
    if (auto* deadline = socket->findChild<QTimer*>(QString::fromLatin1(kQDInstanceDeadlineName)))
        deadline->stop();
    socket->setProperty(kQDInstanceBufferProperty, QVariant());
    char byte = char(reply);
    socket->write(&byte, 1);
    socket->flush();
    socket->disconnectFromServer();
}
