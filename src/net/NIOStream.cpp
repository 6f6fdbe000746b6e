#include "net/NIOStream.h"

#include <algorithm>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/NInputStreamAsyncReader.h"
#include "net/NSocket.h"
#include "net/NSocketStream.h"

namespace {

constexpr const char* kNIOStreamTag = "NIOStream";
// The most one read takes from the socket at a time.
constexpr uint64_t kReadPart = 65536;

}  // namespace

NIOStream::NIOStream(NRunLoop* runLoop, NSocket* socket, const char* name)
    : runLoop_(runLoop),
      socket_(socket),
      name_(NString::stringWithUTF8String(name ? name : "")),
      input_(NSocketInputStream::streamWithSocket(socket)),
      output_(NSocketOutputStream::streamWithSocket(socket)),
      reader_(NInputStreamAsyncReader::reader()) {
    nlog(kNIOStreamTag, this, kNLogLevelDebug, "ctor [%N].", name_.get());
}

NIOStream::~NIOStream() {
    nlog(kNIOStreamTag, this, kNLogLevelDebug, "dtor [%N].", name_.get());
}

NRef<NIOStream> NIOStream::initWithSocket(NRunLoop* runLoop, NSocket* socket, const char* name) {
    if (!runLoop || !socket) return nullptr;
    return NRef<NIOStream>::adoptNew(new NIOStream(runLoop, socket, name));
}

void* NIOStream::cast(const char* token) {
    N_CAST_AS(NIOStream)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MStreamSocketInfo)
    return nullptr;
}

NRef<NString> NIOStream::description() {
    return NString::stringWithCFormat("<NIOStream %p [%s]>", static_cast<void*>(this), name_->UTF8String());
}

NRef<NSocket> NIOStream::socket() {
    return socket_;
}

// ---- writing ----

NResult NIOStream::writeBytes(const void* bytes, uint64_t length, WriteCompletion* completion) {
    NLockGuard guard(lock_);
    if (stopped_) return NResultFail;
    NRef<MOutputStreamAsyncWrite::Completion> written =
        NSelectorBase::selectorWithMethod(this, &NIOStream::didWrite);
    writeCompletions_.emplace_back(completion);
    NResult result = output_->writeAsync(runLoop_.get(), bytes, length, written.get());
    if (result != NResultOK) {
        NPendingSelector<WriteCompletion> refused = std::move(writeCompletions_.back());
        writeCompletions_.pop_back();
        guard.unlock();
        nlog(kNIOStreamTag, this, kNLogLevelInfo, "[%N] write refused with [%d].", name_.get(),
             result.code());
        return result;
    }
    return NResultOK;
}

void NIOStream::didWrite(NRef<NOutputStream>, int32_t status) {
    NPendingSelector<WriteCompletion> completion;
    {
        NLockGuard guard(lock_);
        if (stopped_ || writeCompletions_.empty()) return;
        completion = std::move(writeCompletions_.front());
        writeCompletions_.pop_front();
    }
    if (status != NResultOK)
        nlog(kNIOStreamTag, this, kNLogLevelInfo, "[%N] write failed with [%d].", name_.get(), status);
    if (completion) completion->perform(NRef<NIOStream>(this), status);
}

// ---- reading ----

NResult NIOStream::readLength(uint64_t count, ReadHandler* handler) {
    if (!handler) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (stopped_ || readHandler_) return NResultFail;
    readHandler_ = NPendingSelector<ReadHandler>(handler);
    readData_ = NMutableData::data();
    readWanted_ = count;
    readFilled_ = 0;
    if (count == 0) {
        // Nothing to read: the handler still hears of it on the loop.
        NRef<NVoidSelector> done =
            NSelectorBase::selectorWithMethod(this, &NIOStream::didRead)->bindArguments(int32_t(NResultOK));
        runLoop_->performSelector(done.get(), false);
        return NResultOK;
    }
    NResult result = readNextLocked();
    if (result != NResultOK) {
        NPendingSelector<ReadHandler> refused = std::move(readHandler_);
        readData_ = nullptr;
        guard.unlock();
        return NResultFail;
    }
    return NResultOK;
}

NResult NIOStream::readNextLocked() {
    // The data grows by what one part may bring; it never holds more than was asked for.
    const uint64_t part = std::min(kReadPart, readWanted_ - readFilled_);
    readData_->resize(readFilled_ + part);
    NRef<NInputStreamAsyncReader::Completion> completion =
        NSelectorBase::selectorWithMethod(this, &NIOStream::didRead);
    return reader_->startReading(input_.get(), runLoop_.get(), readData_->mutableBytes() + readFilled_, part,
                                 &readCount_, completion.get());
}

void NIOStream::didRead(int32_t status) {
    NPendingSelector<ReadHandler> handler;
    NRef<NMutableData> data;
    {
        NLockGuard guard(lock_);
        if (stopped_ || !readHandler_) return;
        if (status == NResultOK) {
            readFilled_ += readCount_;
            readCount_ = 0;
            if (readFilled_ < readWanted_) {
                status = readNextLocked();
                if (status == NResultOK) return;
            }
        }
        readData_->resize(readFilled_);
        handler = std::move(readHandler_);
        if (status == NResultOK) data = std::move(readData_);
        readData_ = nullptr;
    }
    if (status != NResultOK)
        nlog(kNIOStreamTag, this, kNLogLevelInfo, "[%N] read failed with [%d].", name_.get(), status);
    handler->perform(NRef<NIOStream>(this), NRef<NData>(data.get()), status);
}

// ---- the end ----

void NIOStream::stop() {
    NRef<NIOStream> keep(this);
    std::deque<NPendingSelector<WriteCompletion>> completions;
    NPendingSelector<ReadHandler> handler;
    {
        NLockGuard guard(lock_);
        if (stopped_) return;
        stopped_ = true;
        completions.swap(writeCompletions_);
        handler = std::move(readHandler_);
        readData_ = nullptr;
    }
    nlog(kNIOStreamTag, this, kNLogLevelDebug, "[%N] stopped.", name_.get());
    reader_->stop();
    output_->cancelAsyncWrite();
}
