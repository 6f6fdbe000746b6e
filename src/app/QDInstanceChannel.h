// The channel between a second start of the program and the running instance: a local stream socket
// in the user's runtime folder ($XDG_RUNTIME_DIR, which must be a folder of this user's that nobody
// else may enter). The running instance listens (`QDInstanceServer`, GUI thread); a later start sends
// its arguments (`qdSendHandOver`, blocking, before any Qt object exists) and waits for the one-byte
// answer. The message is QDHandOverMessage.h's.
//
// The server checks the peer's user id of every connection (SO_PEERCRED) and refuses any other user
// without reading a byte; the sender checks the server's the same way before it sends arguments,
// which may hold passwords or tokens. Neither ever logs an argument. A connection whose message is
// not whole within its deadline is dropped, so a client that stops halfway holds nothing for long.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QDHandOverMessage.h"

class QSocketNotifier;
class QTimer;

// The time a connection has to deliver its whole message: a second start writes it at once, a few
// kilobytes at most over a local socket.
constexpr double kQDInstanceMessageDeadline = 10.0;

// The socket path inside a runtime folder, or empty when the folder is unusable: not set, not a
// folder, not owned by this user, or open to the group or others. The reason goes to the log.
std::string qdInstanceSocketPath(const char* runtimeFolder);
// The same for $XDG_RUNTIME_DIR.
std::string qdInstanceSocketPathFromEnvironment();

enum class QDHandOverSend {
    kNoInstance,  // nobody listens at the path (or it is another user's): this start goes on
    kAccepted,    // the running instance took the message
    kIgnored,     // the running instance is still starting and dropped it
    kFailed,      // connected, but the message could not be sent or was refused
};

// Sends the arguments (none: activate) and waits up to `timeoutSeconds` for the answer.
QDHandOverSend qdSendHandOver(const std::string& socketPath, const std::vector<std::string>& arguments,
                              double timeoutSeconds = 30.0);

class QDInstanceServer : public QObject {
public:
    // Called on the GUI thread for every whole, accepted message.
    using Handler = std::function<void(const QDHandOverMessage&)>;

    explicit QDInstanceServer(Handler handler);
    ~QDInstanceServer() override;
    QDInstanceServer(const QDInstanceServer&) = delete;
    QDInstanceServer& operator=(const QDInstanceServer&) = delete;

    // Listens at the path. A socket file left behind by an instance that is gone is replaced; one
    // that answers is not (false: another instance owns it). `userOnly` makes the socket 0700; tests
    // open it to others to see the user check refuse them.
    bool listen(const std::string& path, bool userOnly = true);
    // Stops listening, drops every connection and removes the socket file.
    void close();
    bool isListening() const;

    // Until this is set, messages are answered "ignored" and dropped.
    void setAcceptsMessages(bool accepts) { accepts_ = accepts; }
    bool acceptsMessages() const { return accepts_; }

    // Connections turned away because their user was another (GUI thread).
    int refusedPeers() const { return refusedPeers_; }
    int malformedMessages() const { return malformedMessages_; }

    // How long a connection may take to deliver its whole message (seconds, from its acceptance;
    // connections accepted later get the new value). A client that stops halfway is dropped then,
    // answered "refused", so it holds none of the running instance's resources for longer.
    void setMessageDeadline(double seconds) { messageDeadline_ = seconds; }
    // Connections dropped because their message was not whole by its deadline.
    int abandonedMessages() const { return abandonedMessages_; }
    // Connections taken whose message is not whole yet.
    int waitingConnections() const;

private:
    struct Connection;
    void takeConnections();
    // Reads what arrived; true when the connection's message was dealt with (taken or refused).
    bool readFrom(Connection* connection);
    void messageDeadlinePassed(Connection* connection);
    // Answers the byte, closes the connection and forgets it.
    void finish(Connection* connection, uint8_t reply);
    // Closes the connection without an answer and forgets it.
    void drop(Connection* connection);

    Handler handler_;
    int listener_ = -1;                                     // the listening socket
    QSocketNotifier* listenerReady_ = nullptr;              // owned (child)
    std::vector<std::unique_ptr<Connection>> connections_;  // taken, message not whole yet
    std::string path_;
    bool accepts_ = false;
    int refusedPeers_ = 0;
    int malformedMessages_ = 0;
    int abandonedMessages_ = 0;
    double messageDeadline_ = kQDInstanceMessageDeadline;
};
