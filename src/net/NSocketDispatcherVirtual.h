// Virtual sockets multiplexed over one stream pair (docs/nudp.md, "Virtual sockets").
//
// `NSocketDispatcherVirtual::dispatcherWithStreams` (input, output) starts two unmanaged threads:
// "NSocketDispatcherVirtual" reads frames from the input stream and hands them to the virtual sockets;
// "NSocketDispatcherVirtualWriter" writes the queued frames to the output stream. `createSocket`
// makes a new virtual socket (`NSocketVirtual`, an NSocket): it connects to a virtual endpoint
// (address 0, a port: channel zero is (0, 0), relays go to (0, 1)) or binds to a port and listens
// for the peer's connects. Each virtual socket is a reliable byte stream with its own credit-based
// flow control, so one socket whose reader is slow never holds up the others.
//
// `cancel` (logs "cancelling") cancels both streams, which ends the threads, and fails every virtual
// socket: its waits and operations answer NResultCancelled from then on. A malformed frame, a frame that
// breaks the flow control or a failing stream ends the dispatcher the same way, with that failure's code.
// Log tag "NSocketDispatcherVirtual".
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "net/NSocket.h"

class NInputStream;
class NOutputStream;
class NThread;
class NVirtualChannel;
class NSocketVirtual;

class NSocketDispatcherVirtual : public NObject, public MCancellable {
    N_OBJECT(NSocketDispatcherVirtual)
public:
    void* cast(const char* token) override;

    // A dispatcher over the two streams, its threads started; null without both streams.
    static NRef<NSocketDispatcherVirtual> dispatcherWithStreams(NInputStream* input, NOutputStream* output);

    // A new virtual socket, not connected; null once the dispatcher was cancelled or ended.
    NRef<NSocket> createSocket();
    void cancel() override;
    bool isCancelled();
    // 0 while running; the code that ended it (NResultCancelled after cancel).
    NResult result();

    // Bytes one virtual socket accepts ahead of its reader.
    static constexpr uint32_t kWindow = 256 * 1024;
    static constexpr uint32_t kMaxPayload = 65536;
    static constexpr size_t kMaxSockets = 1024;

protected:
    NSocketDispatcherVirtual(NInputStream* input, NOutputStream* output);
    ~NSocketDispatcherVirtual() override;

private:
    friend class NSocketVirtual;
    friend class NVirtualChannel;
    struct Listener {
        NSocketVirtual* owner = nullptr;  // not retained
        int32_t backlog = 1;
        std::deque<NRef<NVirtualChannel>> ready;
        NRef<NSocketVirtual> watcher;  // retained while an accept is armed
    };
    struct Key {
        bool openedHere;
        uint32_t id;
        bool operator<(const Key& other) const {
            return openedHere != other.openedHere ? openedHere < other.openedHere : id < other.id;
        }
    };

    static void readerBody(NSocketDispatcherVirtual* dispatcher);
    static void writerBody(NSocketDispatcherVirtual* dispatcher);
    void readLoop();
    void writeLoop();
    NResult readExactly(uint8_t* buffer, uint64_t length, bool* ended);
    // Handles one frame (lock held): 0, or the protocol failure that ends the dispatcher.
    NResult handleFrame(uint8_t type, uint32_t wireId, const std::vector<uint8_t>& payload);
    // Queues a frame for the writer (lock held).
    void queueFrame(uint8_t type, bool openedHere, uint32_t id, const uint8_t* payload, uint32_t length);
    // Ends the dispatcher with the code (lock held); the streams are cancelled after the lock is left.
    void failLocked(NResult result);
    void cancelStreams();
    void runNotices();

    // For the sockets (lock taken inside).
    NRef<NVirtualChannel> open(int32_t port, NResult* result);
    NResult listen(NSocketVirtual* owner, int32_t port, int32_t backlog);
    void stopListening(NSocketVirtual* owner, int32_t port);
    NRef<NVirtualChannel> takeAccepted(NSocketVirtual* owner, int32_t port);
    bool hasAccepted(NSocketVirtual* owner, int32_t port);
    NResult waitAcceptable(NSocketVirtual* owner, int32_t port, double seconds);
    void setAcceptWatcher(NSocketVirtual* owner, int32_t port, NSocketVirtual* watcher);

    NRecursiveLock lock_;
    NConditionEvent changed_;  // accepts, the writer's queue, the end
    NInputStream* input_;      // retained
    NOutputStream* output_;    // retained
    NRef<NThread> reader_;
    NRef<NThread> writer_;
    bool cancelled_ = false;
    NResult result_ = NResultOK;
    bool streamsCancelled_ = false;
    uint32_t nextId_ = 1;
    std::map<Key, NRef<NVirtualChannel>> channels_;
    std::map<int32_t, Listener> listeners_;
    std::deque<std::vector<uint8_t>> queue_;
    std::vector<std::pair<NRef<NSocketVirtual>, NResult>> connectNotices_;
    std::vector<NRef<NSocketVirtual>> acceptNotices_;
};
