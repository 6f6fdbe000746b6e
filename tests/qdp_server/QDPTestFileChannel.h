// The FILE channel side of the QDP test server: it serves a temporary folder as the remote computer's
// file system. Paths on the wire ("/a/b") are taken below the folder ("/" is the folder itself; ".."
// is refused). It answers the hello with its capabilities and every job request (a deletion takes a
// folder with everything in it; a failure carries the system's text); it takes send sessions into
// the folder and produces receive sessions from it (statistics, items, data, level-ups, finish), in
// steps so the serving thread keeps reading between them; a script of messages may stand in for the
// next receive session (hostile names, data past the announced size); and it can cancel the receive
// session that runs.
//
// It behaves as a computer's side does: a file of a send session is written under a hidden partial
// name (".<name>.part") and takes its name, its modification time and its permissions only once all
// its bytes are in; a session cancelled by the client (SessionCancel, or a failure status of the
// sender), a session that ends short of a file's bytes, and a connection that goes away leave no
// partial file. A SessionCancel is answered with the status of a cancel (-14), and a cancelled
// receive session sends nothing more.
//
// One connection at a time holds the channel: the one that opened "FILE" last.
//
// The serving thread calls it; tests read what it saw through the locked observers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qdp/messages/QDPFileMessages.h"

using QDPTestBytes = std::vector<uint8_t>;

// What the control server hands the channels it does not serve itself. The server serves several
// connections at a time, each on a thread of its own: every call names the connection it comes from
// (an identity, never dereferenced).
class QDPTestChannelHandler {
public:
    virtual ~QDPTestChannelHandler() = default;
    virtual void channelOpened(int64_t channel, const std::string& name, const void* connection) = 0;
    // Bytes of a channel from the client; what to send back goes to `reply` (the channel's bytes).
    virtual void channelData(int64_t channel, const uint8_t* bytes, uint64_t length, QDPTestBytes* reply,
                             const void* connection) = 0;
    // The next bytes a channel has to send by itself on the connection: false when there are none now.
    virtual bool pendingData(int64_t* channel, QDPTestBytes* out, const void* connection) = 0;
    // The connection has ended.
    virtual void connectionEnded(const void* connection) {}
};

class QDPTestFileChannel : public QDPTestChannelHandler {
public:
    static constexpr uint16_t kSeparator = '/';
    static constexpr uint64_t kBlockSize = 262144;

    explicit QDPTestFileChannel(std::string root);

    void channelOpened(int64_t channel, const std::string& name, const void* connection) override;
    void channelData(int64_t channel, const uint8_t* bytes, uint64_t length, QDPTestBytes* reply,
                     const void* connection) override;
    bool pendingData(int64_t* channel, QDPTestBytes* out, const void* connection) override;
    void connectionEnded(const void* connection) override;

    // The messages the next receive session sends instead of the folder's items (job ids are set).
    void setReceiveScript(std::vector<NRef<QDPFileMessage>> script);
    // Sends SessionCancel for the receive session that runs, and stops it.
    void cancelReceive();
    // Listings are answered after the test lets them (0: at once): the first `delay` entries of a
    // receive session are held until `release`.
    void holdReceiveAfter(uint64_t messages);
    // Once this many bytes of send sessions are in, the serving thread stops reading the connection
    // (the sender's channel fills and it waits) until `release`.
    void holdSendAfter(uint64_t bytes);
    bool sendHeld();  // it has stopped there
    void release();
    // Sends one message of a type the channel does not know.
    void sendUnknownMessage();

    // What it saw.
    int64_t statusFor(int64_t jobId, bool* seen);  // the last FileStatus the client sent for the job
    uint64_t receiveMessagesSent();
    bool sendSessionFinished(int64_t jobId);
    uint64_t bytesTaken();  // file data taken from the client's send sessions
    bool channelOpen();
    uint64_t sessionCancels();                 // SessionCancel messages from the client
    bool sendSessionCancelled(int64_t jobId);  // the client cancelled its send session

private:
    struct Step {
        uint8_t type;
        std::string path;  // on disk (items, data)
        std::string name;
        uint8_t kind = 0;
        uint64_t size = 0;
    };
    struct Incoming {
        int64_t id = -1;
        std::vector<std::string> folders;  // on disk, from the destination down
        int fd = -1;
        uint64_t left = 0;
        std::string partPath;   // the file being written, under its partial name
        std::string finalPath;  // the name it takes once its bytes are in
        NRef<NDictionary> attributes;
        bool failed = false;  // or ended: nothing more is taken
    };

    void handle(const uint8_t* bytes, uint64_t length, QDPTestBytes* reply);
    void handleRequest(uint8_t type, QDPFileMessage* message, QDPTestBytes* reply);
    void handleFiles(uint8_t type, QDPFileMessage* message, QDPTestBytes* reply);
    void handleFolders(uint8_t type, QDPFileMessage* message, QDPTestBytes* reply);
    void handleIncoming(uint8_t type, QDPFileMessage* message, QDPTestBytes* reply);
    void startReceive(int64_t id, NArray* paths);
    void planItem(const std::string& path, std::deque<Step>* steps, QDPFileStatistics* stats);
    bool nextStep(QDPTestBytes* out);
    bool onDisk(NString* path, std::string* out);
    void append(QDPFileMessage* message, QDPTestBytes* out);
    void appendStatus(int64_t id, int64_t status, QDPTestBytes* out, const std::string& text = "");
    bool createIncomingFile(QDPFileMessageCreateItem* item, const std::string& path);
    bool completeIncomingFile();
    void discardIncoming();
    void stopReceive();
    static void frame(const NWriteByteBuffer* message, QDPTestBytes* out);

    std::string root_;
    std::mutex mutex_;
    std::condition_variable released_;
    uint64_t sendHold_ = 0;
    bool sendHeld_ = false;
    int64_t channel_ = -1;
    const void* holder_ = nullptr;  // the connection whose FILE channel this is
    QDPTestBytes buffered_;         // the client's bytes not yet a whole message, from bufferedStart_ on
    uint64_t bufferedStart_ = 0;
    bool open_ = false;
    std::map<int64_t, int64_t> statuses_;
    std::map<int64_t, bool> sendFinished_;
    std::map<uint32_t, int> files_;
    std::map<uint32_t, std::vector<std::string>> listings_;
    uint32_t nextHandle_ = 1;
    // The receive session in progress.
    int64_t receiveId_ = -1;
    std::deque<Step> steps_;
    QDPFileStatistics statsPlanned_;
    std::vector<NRef<QDPFileMessage>> script_;
    int dataFd_ = -1;
    uint64_t dataLeft_ = 0;
    std::vector<uint8_t> block_;  // a block of the file being sent
    uint64_t receiveSent_ = 0;
    uint64_t holdAfter_ = 0;
    bool cancelRequested_ = false;
    Incoming incoming_;
    uint64_t bytesTaken_ = 0;
    uint64_t sessionCancels_ = 0;
    std::map<int64_t, bool> sendCancelled_;
    uint64_t partials_ = 0;
    bool unknownRequested_ = false;
};
