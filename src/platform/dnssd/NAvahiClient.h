// The connection to the Avahi daemon that the discovery library's DNS-SD service object works
// through: avahi-client on Avahi's threaded poll, with the three operations DNS-SD discovery needs —
// browsing a service type, resolving a service instance (kept open, so changes of its data are
// reported again; with or without its host's IPv4 address), and looking up a host's IPv4 address.
//
// The client is made with "no fail": without a daemon it waits for one and is not ready; when the
// daemon goes it is not ready again and its operations have ended. A missing system bus leaves no
// client at all (`connect` may be called again later).
//
// Threads: one poll thread, started by `start` and named by it, makes every reply. Replies reach the
// Events with the connection's lock held. The lock is the poll's own mutex, recursive per thread:
// any thread may take it again while it holds it, and code running in a reply holds it already.
// Every operation call takes it; callers that need several calls to be one step take it around them.
//
// Lifetime: `stop` frees the running operations on the poll thread, then stops the thread, then frees
// the client; once it has returned no reply arrives and nothing can be started again. It is called
// without the lock held. The destructor stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct AvahiClient AvahiClient;
typedef struct AvahiThreadedPoll AvahiThreadedPoll;

enum class NAvahiBrowseEvent {
    found,      // an instance appeared (on its first interface)
    lost,       // an instance went (from its last interface)
    allForNow,  // the first answers are in
    failed,     // the browse ended (the daemon went, or it was refused)
};

class NAvahiClient {
public:
    class Events {
    public:
        virtual ~Events() = default;
        // The daemon became usable, or stopped being so.
        virtual void avahiStateChanged(bool ready) = 0;
        // Names as the daemon gives them: types and domains without a final dot.
        virtual void avahiBrowseReply(uint64_t operation, NAvahiBrowseEvent event, const char* name,
                                      const char* type, const char* domain) = 0;
        // error 0: the instance's host, port and TXT wire bytes (empty when it has none), and for a
        // resolve that asked for it the host's IPv4 address in network byte order (hasIPv4; never for
        // one that did not ask); the resolve goes on and replies again when they change. Otherwise
        // Avahi's error code, the strings are null and the resolve has ended.
        virtual void avahiResolveReply(uint64_t operation, int error, const char* name, const char* type,
                                       const char* domain, const char* host, uint16_t port,
                                       const std::vector<uint8_t>& txt, bool hasIPv4, uint32_t ipv4) = 0;
        // The one reply of an address look-up, after which it has ended: error 0 and the IPv4
        // address in network byte order, or Avahi's error code.
        virtual void avahiAddressReply(uint64_t operation, int error, uint32_t ipv4) = 0;
    };

    explicit NAvahiClient(Events* events);
    ~NAvahiClient();
    NAvahiClient(const NAvahiClient&) = delete;
    NAvahiClient& operator=(const NAvahiClient&) = delete;

    // Makes the client when there is none (and the connection was not stopped): true when there is
    // one.
    bool connect();
    // Whether the daemon is there and running.
    bool isReady() const { return ready_.load(std::memory_order_acquire); }
    // Starts the poll thread (once) under the given name: true when it runs.
    bool start(const char* threadName);
    void stop();
    bool isStopped() const { return stopped_.load(std::memory_order_acquire); }

    void lock();
    void unlock();
    // Whether the calling thread holds the lock.
    bool holdsLock() const;

    // Each answers the new operation's id, or 0 when it could not be started (no client, a stopped
    // connection, or Avahi refused it: `lastError` says why).
    uint64_t browse(const char* type, const char* domain);
    // withIPv4: the daemon answers only once it also has the host's IPv4 address, in the same reply
    // (one round trip less than a look-up of its own); a host without one makes the resolve fail with
    // Avahi's time-out (about 5 s). Without: the reply comes without waiting for an address.
    uint64_t resolve(const char* name, const char* type, const char* domain, bool withIPv4);
    uint64_t lookupAddress(const char* host);
    // Ends a running operation; nothing of it is reported afterwards. Unknown ids are ignored.
    void cancel(uint64_t operation);
    // The operations running.
    size_t operationCount();
    int lastError();

    struct Operation;

private:
    friend struct NAvahiClientReplies;
    struct ReplyScope;

    void freeOperation(Operation* operation);
    void freeOperations();
    Operation* addOperation(int kind);
    Operation* findOperation(uint64_t id);
    bool onPollThread() const;

    Events* const events_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;  // under the lock
    std::atomic<bool> ready_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> threadStarted_{false};
    std::atomic<std::thread::id> owner_{};
    std::atomic<std::thread::id> pollThread_{};
    int depth_ = 0;  // touched by the lock's owner only
    int lastError_ = 0;
    uint64_t nextId_ = 1;
    std::map<uint64_t, std::unique_ptr<Operation>> operations_;  // under the lock
    std::string threadName_;

    // The hand-over of `stop` to the poll thread.
    std::mutex stopMutex_;
    std::condition_variable stopDone_;
    bool operationsFreed_ = false;
};
