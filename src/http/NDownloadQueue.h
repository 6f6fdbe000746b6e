// Downloads URLs one after the other on the client connection (NHTTPConnection.h) and reports each
// download to the delegate stored in its item: progress after every stored block, then one of
// finished or failed, after the item has left the queue. An item collects its body in memory, or
// writes it to a file it opens with the first body byte.
//
// Threads: no lock. Owners call addItem, cancelItem and cancelAll on the main thread, where the
// connection's events and so every delegate call arrive; a delegate may add items from its calls.
// The delegate is not retained: it outlives its items or cancels them. Lifetime: destroying the queue
// cancels the current connection, so nothing reaches the queue afterwards.
//
// Failure codes: kNDownloadQueueHTTPFailure for a URL that does not parse and a status outside 200 to
// 206, kNDownloadQueueWriteFailure when a file item cannot be written, else the connection's code.
// Log tag "DownloadQueueItem", debug level.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NDownloadQueue;
class NError;
class NFileHandle;
class NHTTPConnection;
class NHTTPCookieManager;
class NHTTPResponse;
class NMutableArray;
class NMutableData;
class NRunLoop;
class NString;

constexpr NResult kNDownloadQueueHTTPFailure = -600;
constexpr NResult kNDownloadQueueWriteFailure = -500;
// The most room an in-memory item reserves from a response's announced length.
constexpr uint64_t kNDownloadQueueReservedBytes = uint64_t(64) << 20;
// A file item gathers its blocks and writes them this many bytes at a time (and at the end).
constexpr uint64_t kNDownloadQueueFileWriteBytes = uint64_t(256) << 10;

class NDownloadQueueItem;

class MDownloadQueueDelegate : public virtual MObject {
    N_INTERFACE(MDownloadQueueDelegate)
public:
    virtual void downloadProgress(NDownloadQueue* queue, NDownloadQueueItem* item) = 0;
    virtual void downloadFinished(NDownloadQueue* queue, NDownloadQueueItem* item) = 0;
    virtual void downloadFailed(NDownloadQueue* queue, NDownloadQueueItem* item, int32_t code) = 0;
};

class NDownloadQueueItem : public NObject {
    N_OBJECT(NDownloadQueueItem)
public:
    // An item that collects its body in memory (an empty buffer to start with).
    explicit NDownloadQueueItem(NString* url);
    // An item that writes its body to the file (created, or truncated when it exists).
    NDownloadQueueItem(NString* url, NString* destinationPath);
    void* cast(const char* token) override;

    NString* URL() const { return url_.get(); }
    NHTTPResponse* response() const { return response_.get(); }
    int64_t bytesReceived() const { return bytesReceived_; }
    // The collected body of an in-memory item; null for a file item.
    NMutableData* data() const { return data_.get(); }
    NString* destinationPath() const { return destinationPath_.get(); }
    MDownloadQueueDelegate* delegate() const { return delegate_; }

    // The response's "Content-Length" as a decimal signed 32-bit number; -1 without a response, a
    // length, or one that does not read as such a number.
    int64_t expectedContentLength() const;
    // Stores one block: 0, or why it could not be written (a short write is NResultFail). A file item
    // opens its file with the first block and writes what it gathered once kNDownloadQueueFileWriteBytes
    // are held.
    NResult appendData(const uint8_t* bytes, uint64_t length);
    // Writes what a file item still holds: 0, or why it could not.
    NResult flushFile();
    // Writes what is held (as far as it goes) and closes the file.
    void closeFile();
    // Closes and deletes the file when this item opened one; a file it never opened is left alone.
    void discardFile();

protected:
    ~NDownloadQueueItem() override;

private:
    friend class NDownloadQueue;

    NRef<NString> url_;
    NRef<NHTTPResponse> response_;
    MDownloadQueueDelegate* delegate_ = nullptr;  // not retained
    int64_t bytesReceived_ = 0;
    NRef<NString> destinationPath_;
    NRef<NFileHandle> fileHandle_;
    NRef<NMutableData> unwritten_;  // a file item's gathered blocks
    NRef<NMutableData> data_;
};

class NDownloadQueue : public NObject {
    N_OBJECT(NDownloadQueue)
public:
    NDownloadQueue();
    void* cast(const char* token) override;

    // Appends the item (its delegate := delegate) and starts it when nothing else is downloading. A URL
    // that does not parse fails before this returns.
    void addItem(NDownloadQueueItem* item, MDownloadQueueDelegate* delegate);
    // Removes the item; the current one's connection is cancelled and its file deleted. No delegate
    // call.
    void cancelItem(NDownloadQueueItem* item);
    // Cancels the current download and drops every item. No delegate call.
    void cancelAll();
    void setCookieManager(NHTTPCookieManager* manager);
    uint64_t count() const;
    bool busy() const { return busy_; }
    // A PEM file of certificates each connection trusts besides the system's (tests, private feeds).
    void setTrustedCertificatesFile(NString* path);
    // Where the connections deliver their events and so the delegate is called (null: the main run
    // loop).
    void setRunLoop(NRunLoop* runLoop);

protected:
    ~NDownloadQueue() override;

private:
    void startNext();
    NRef<NDownloadQueueItem> currentFor(NHTTPConnection* connection);
    void finishCurrent(NDownloadQueueItem* item);
    void onResponse(NRef<NHTTPConnection> connection, NRef<NHTTPResponse> response);
    void onData(NRef<NHTTPConnection> connection, NRef<NMutableData> data);
    void onFinish(NRef<NHTTPConnection> connection);
    void onError(NRef<NHTTPConnection> connection, NRef<NError> error);

    NRef<NMutableArray> items_;
    NRef<NHTTPCookieManager> cookieManager_;
    NRef<NHTTPConnection> connection_;
    NRef<NString> trustedCertificatesFile_;
    NRef<NRunLoop> runLoop_;
    bool busy_ = false;
};
