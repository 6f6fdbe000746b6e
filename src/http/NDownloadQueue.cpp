#include "http/NDownloadQueue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "http/NHTTPConnection.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"

namespace {
constexpr char kNDownloadQueueTag[] = "DownloadQueueItem";
}  // namespace

// ---- NDownloadQueueItem ----

NDownloadQueueItem::NDownloadQueueItem(NString* url) : url_(url), data_(NMutableData::data()) {}

NDownloadQueueItem::NDownloadQueueItem(NString* url, NString* destinationPath)
    : url_(url), destinationPath_(destinationPath) {}

NDownloadQueueItem::~NDownloadQueueItem() {
    closeFile();
}

void* NDownloadQueueItem::cast(const char* token) {
    N_CAST_AS(NDownloadQueueItem)
    return NObject::cast(token);
}

int64_t NDownloadQueueItem::expectedContentLength() const {
    if (!response_ || !response_->header()) return -1;
    NRef<NString> value = response_->header()->valueForField(NSTR("content-length"));
    if (!value) return -1;
    const std::string text = value->stdString(NStringEncodingUTF8);
    if (text.empty()) return -1;
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || number < INT32_MIN || number > INT32_MAX)
        return -1;
    return number;
}

NResult NDownloadQueueItem::appendData(const uint8_t* bytes, uint64_t length) {
    if (!destinationPath_) {
        data_->appendBytes(bytes, length);
        bytesReceived_ += int64_t(length);
        return NResultOK;
    }
    if (!fileHandle_) {
        NResult opened = NFileHandle::openForWriting(destinationPath_.get(), &fileHandle_);
        if (opened != NResultOK) return opened;
        unwritten_ = NMutableData::data();
        unwritten_->reserveCapacity(2 * kNDownloadQueueFileWriteBytes);  // a block past the mark fits
    }
    // Blocks come a few KiB at a time: one write per block would cost a system call each.
    unwritten_->appendBytes(bytes, length);
    bytesReceived_ += int64_t(length);
    return unwritten_->length() >= kNDownloadQueueFileWriteBytes ? flushFile() : NResultOK;
}

NResult NDownloadQueueItem::flushFile() {
    if (!fileHandle_ || !unwritten_ || unwritten_->length() == 0) return NResultOK;
    const uint64_t length = unwritten_->length();
    uint64_t written = 0;
    NResult result = fileHandle_->writeData(unwritten_->bytes(), length, &written);
    unwritten_->setLength(0);
    if (result != NResultOK) return result;
    return written == length ? NResultOK : NResultFail;
}

void NDownloadQueueItem::closeFile() {
    if (!fileHandle_) return;
    (void)flushFile();  // a failed or stopped download: keep what came, as far as it can be written
    (void)fileHandle_->closeFile();  // the bytes are written; a failing close leaves nothing to mend
    fileHandle_ = nullptr;
    unwritten_ = nullptr;
}

void NDownloadQueueItem::discardFile() {
    if (!fileHandle_) return;
    unwritten_ = nullptr;  // nothing of it is kept
    closeFile();
    (void)NFileManager::defaultManager()->removeItemAtPath(destinationPath_.get());  // best effort
}

// ---- NDownloadQueue ----

NDownloadQueue::NDownloadQueue() : items_(NMutableArray::array()) {}

NDownloadQueue::~NDownloadQueue() {
    // The connection's records name this queue without holding it.
    if (connection_) connection_->cancel();
}

void* NDownloadQueue::cast(const char* token) {
    N_CAST_AS(NDownloadQueue)
    return NObject::cast(token);
}

void NDownloadQueue::setCookieManager(NHTTPCookieManager* manager) {
    cookieManager_ = NRef<NHTTPCookieManager>(manager);
}

void NDownloadQueue::setTrustedCertificatesFile(NString* path) {
    trustedCertificatesFile_ = NRef<NString>(path);
}

void NDownloadQueue::setRunLoop(NRunLoop* runLoop) {
    runLoop_ = NRef<NRunLoop>(runLoop);
}

uint64_t NDownloadQueue::count() const {
    return items_->count();
}

void NDownloadQueue::addItem(NDownloadQueueItem* item, MDownloadQueueDelegate* delegate) {
    if (!item) return;
    item->delegate_ = delegate;
    items_->addObject(item);
    startNext();
}

void NDownloadQueue::startNext() {
    while (!busy_ && items_->count() > 0) {
        NRef<NDownloadQueueItem> item = ncast<NDownloadQueueItem>(items_->objectAtIndex(0));
        nlog(kNDownloadQueueTag, this, kNLogLevelDebug, "starting [%N].", item->URL());
        NRef<NURL> url = item->URL() ? NURL::URLWithString(item->URL()) : nullptr;
        if (url) {
            NRef<NHTTPRequest> request = NHTTPRequest::requestWithURL(url.get(), nullptr);
            NRef<NHTTPConnection> connection =
                request ? NHTTPConnection::connectionWithFlags(request.get(), 0) : nullptr;
            if (connection) {
                if (connection_) connection_->cancel();
                connection_ = connection;
                connection_->responseHandlers().addMethod(this, &NDownloadQueue::onResponse);
                connection_->dataHandlers().addMethod(this, &NDownloadQueue::onData);
                connection_->finishHandlers().addMethod(this, &NDownloadQueue::onFinish);
                connection_->errorHandlers().addMethod(this, &NDownloadQueue::onError);
                connection_->setRedirectHandler([](NHTTPConnection*, NHTTPRequest* proposed, NHTTPResponse*) {
                    return NRef<NHTTPRequest>(proposed);
                });
                connection_->setCookieManager(cookieManager_.get());
                connection_->setRunLoop(runLoop_.get());
                if (trustedCertificatesFile_)
                    connection_->setTrustedCertificatesFile(trustedCertificatesFile_.get());
                busy_ = true;
                if (connection_->start() == NResultOK) return;
                busy_ = false;
            }
        }
        items_->removeObjectAtIndex(0);
        if (MDownloadQueueDelegate* delegate = item->delegate_)
            delegate->downloadFailed(this, item.get(), kNDownloadQueueHTTPFailure.code());
    }
}

NRef<NDownloadQueueItem> NDownloadQueue::currentFor(NHTTPConnection* connection) {
    // Events of a connection that is no longer the current one belong to no item.
    if (items_->count() == 0 || connection != connection_.get()) return nullptr;
    return ncast<NDownloadQueueItem>(items_->objectAtIndex(0));
}

void NDownloadQueue::finishCurrent(NDownloadQueueItem* item) {
    items_->removeObject(item);
    busy_ = false;
}

void NDownloadQueue::onResponse(NRef<NHTTPConnection> connection, NRef<NHTTPResponse> response) {
    NRef<NDownloadQueueItem> item = currentFor(connection.get());
    if (!item) return;
    item->response_ = response;
    const int32_t status = response ? response->statusCode() : 0;
    if (status >= 200 && status <= 206) {
        // An in-memory body gets its room at once from the announced length, so that it is not copied
        // as it grows. At most kNDownloadQueueReservedBytes, whatever the server announces: a larger
        // body grows from there as its bytes arrive (by then a mapping of its own, which grows in
        // place).
        const int64_t announced = item->expectedContentLength();
        if (item->data_ && announced > 0)
            item->data_->reserveCapacity(
                std::min<uint64_t>(uint64_t(announced), kNDownloadQueueReservedBytes));
        return;
    }
    // The body of a refused answer is of no use: stop reading it now.
    connection_->cancel();
    finishCurrent(item.get());
    if (MDownloadQueueDelegate* delegate = item->delegate_)
        delegate->downloadFailed(this, item.get(), kNDownloadQueueHTTPFailure.code());
    startNext();
}

void NDownloadQueue::onData(NRef<NHTTPConnection> connection, NRef<NMutableData> data) {
    NRef<NDownloadQueueItem> item = currentFor(connection.get());
    if (!item || !data) return;
    NResult result = item->appendData(data->bytes(), data->length());
    if (result != NResultOK) {
        nlog(kNDownloadQueueTag, this, kNLogLevelDebug, "failed to write %N, error %s.", item->URL(),
             nresultName(result));
        connection_->cancel();
        finishCurrent(item.get());
        item->closeFile();
        if (MDownloadQueueDelegate* delegate = item->delegate_)
            delegate->downloadFailed(this, item.get(), kNDownloadQueueWriteFailure.code());
        startNext();
        return;
    }
    if (MDownloadQueueDelegate* delegate = item->delegate_) delegate->downloadProgress(this, item.get());
}

void NDownloadQueue::onFinish(NRef<NHTTPConnection> connection) {
    NRef<NDownloadQueueItem> item = currentFor(connection.get());
    if (!item) return;
    finishCurrent(item.get());
    // The last gathered blocks: a body whose end cannot be written is a failed download.
    const NResult flushed = item->flushFile();
    item->closeFile();
    if (flushed != NResultOK) {
        nlog(kNDownloadQueueTag, this, kNLogLevelDebug, "failed to write %N, error %s.", item->URL(),
             nresultName(flushed));
        if (MDownloadQueueDelegate* delegate = item->delegate_)
            delegate->downloadFailed(this, item.get(), kNDownloadQueueWriteFailure.code());
    } else if (MDownloadQueueDelegate* delegate = item->delegate_) {
        delegate->downloadFinished(this, item.get());
    }
    startNext();
}

void NDownloadQueue::onError(NRef<NHTTPConnection> connection, NRef<NError> error) {
    NRef<NDownloadQueueItem> item = currentFor(connection.get());
    if (!item) return;
    const NResult code = error ? error->code() : NResultFail;
    nlog(kNDownloadQueueTag, this, kNLogLevelDebug, "failed to download %N, error %s.", item->URL(),
         nresultName(code));
    finishCurrent(item.get());
    item->closeFile();
    if (MDownloadQueueDelegate* delegate = item->delegate_)
        delegate->downloadFailed(this, item.get(), code.code());
    startNext();
}

void NDownloadQueue::cancelItem(NDownloadQueueItem* item) {
    if (!item || items_->count() == 0) return;
    NRef<NDownloadQueueItem> keep(item);
    if (items_->objectAtIndexNoRetain(0) == static_cast<NObject*>(item)) {
        if (connection_) connection_->cancel();
        item->discardFile();
        finishCurrent(item);
        startNext();
        return;
    }
    items_->removeObject(item);
}

void NDownloadQueue::cancelAll() {
    if (connection_) {
        connection_->cancel();
        connection_ = nullptr;
    }
    for (uint64_t i = 0; i < items_->count(); ++i) {
        if (NRef<NDownloadQueueItem> item = ncast<NDownloadQueueItem>(items_->objectAtIndex(i)))
            item->discardFile();
    }
    items_->removeAllObjects();
    busy_ = false;
}
