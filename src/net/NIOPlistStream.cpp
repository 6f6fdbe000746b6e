#include "net/NIOPlistStream.h"

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "net/NInputStreamAsyncReader.h"

namespace {

constexpr const char* kNIOPlistStreamTag = "NIOPlistStream";
constexpr uint64_t kHeaderLength = 4;

uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace

NIOPlistStream::NIOPlistStream(NRunLoop* runLoop, NInputStream* input, NOutputStream* output,
                               const char* name)
    : runLoop_(runLoop),
      input_(input),
      output_(output),
      asyncOutput_(ncast<MOutputStreamAsyncWrite>(output)),
      name_(NString::stringWithUTF8String(name ? name : "")),
      reader_(NInputStreamAsyncReader::reader()),
      received_(NMutableData::data()),
      part_(new uint8_t[kReadPart]) {
    nlog(kNIOPlistStreamTag, this, kNLogLevelDebug, "ctor [%N].", name_.get());
}

NIOPlistStream::~NIOPlistStream() {
    delete[] part_;
    nlog(kNIOPlistStreamTag, this, kNLogLevelDebug, "dtor [%N].", name_.get());
}

NRef<NIOPlistStream> NIOPlistStream::streamWithStreams(NRunLoop* runLoop, NInputStream* input,
                                                       NOutputStream* output, const char* name) {
    if (!runLoop || !input || !output) return nullptr;
    return NRef<NIOPlistStream>::adoptNew(new NIOPlistStream(runLoop, input, output, name));
}

void* NIOPlistStream::cast(const char* token) {
    N_CAST_AS(NIOPlistStream)
    return NObject::cast(token);
}

NRef<NString> NIOPlistStream::description() {
    return NString::stringWithCFormat("<NIOPlistStream %p [%s]>", static_cast<void*>(this),
                                      name_->UTF8String());
}

void NIOPlistStream::setMaxFrameLength(uint32_t length) {
    NLockGuard guard(lock_);
    maxFrame_ = length > 0 ? length : 1;
}

uint32_t NIOPlistStream::maxFrameLength() {
    NLockGuard guard(lock_);
    return maxFrame_;
}

NRef<NInputStream> NIOPlistStream::inputStream() {
    return input_;
}

NRef<NOutputStream> NIOPlistStream::outputStream() {
    return output_;
}

// ---- reading ----

NResult NIOPlistStream::setMessageHandler(MessageHandler* handler) {
    NPendingSelector<MessageHandler> replaced;  // let go after the lock
    NLockGuard guard(lock_);
    if (closed_) return NResultFail;
    replaced = std::move(handler_);
    if (!handler) return NResultOK;
    handler_ = NPendingSelector<MessageHandler>(handler);
    // The message may be here already; either way the handler hears of it on the loop.
    if (!deliveryQueued_) {
        deliveryQueued_ = true;
        runLoop_->performSelector(NSelectorBase::selectorWithMethod(this, &NIOPlistStream::deliver).get(),
                                  false);
    }
    return NResultOK;
}

void NIOPlistStream::deliver() {
    NPendingSelector<MessageHandler> handler;
    NRef<NObject> message;
    NResult status = NResultOK;
    {
        NLockGuard guard(lock_);
        deliveryQueued_ = false;
        if (closed_ || !handler_) return;
        if (failure_ == NResultOK) {
            const uint64_t held = received_->length();
            if (held < kHeaderLength) {
                readLocked();
                return;
            }
            const uint32_t length = littleEndian32(received_->bytes());
            if (length > maxFrame_) {
                // Nothing is read or kept for a frame this long: the stream is done.
                nlog(kNIOPlistStreamTag, this, kNLogLevelWarn,
                     "[%N] frame of [%u] bytes is over the limit of [%u].", name_.get(), length, maxFrame_);
                failure_ = NResultOverflow;
                received_->setLength(0);
                reader_->stop();
                reading_ = false;
            } else if (held < kHeaderLength + length) {
                readLocked();
                return;
            } else {
                message =
                    NPropertyList::binaryPropertyListWithBytes(received_->bytes() + kHeaderLength, length);
                received_->removeBytesInRange(NRange{0, kHeaderLength + length});
                if (!message) {
                    nlog(kNIOPlistStreamTag, this, kNLogLevelInfo,
                         "[%N] frame of [%u] bytes holds no property list.", name_.get(), length);
                    status = NResultFail;
                }
            }
        }
        if (failure_ != NResultOK) status = failure_;
        handler = std::move(handler_);
    }
    handler->perform(NRef<NIOPlistStream>(this), message, status);
}

void NIOPlistStream::readLocked() {
    if (reading_ || failure_ != NResultOK) return;
    reading_ = true;
    NRef<NInputStreamAsyncReader::Completion> completion =
        NSelectorBase::selectorWithMethod(this, &NIOPlistStream::didRead);
    NResult result =
        reader_->startReading(input_.get(), runLoop_.get(), part_, kReadPart, &partCount_, completion.get());
    if (result != NResultOK) {
        reading_ = false;
        failure_ = result;
        if (!deliveryQueued_) {
            deliveryQueued_ = true;
            runLoop_->performSelector(NSelectorBase::selectorWithMethod(this, &NIOPlistStream::deliver).get(),
                                      false);
        }
    }
}

void NIOPlistStream::didRead(int32_t status) {
    {
        NLockGuard guard(lock_);
        reading_ = false;
        if (closed_) return;
        if (status != NResultOK) {
            if (failure_ == NResultOK) failure_ = status;
            nlog(kNIOPlistStreamTag, this, kNLogLevelInfo, "[%N] reading ended with [%d].", name_.get(),
                 status);
        } else {
            received_->appendBytes(part_, partCount_);
        }
    }
    deliver();
}

// ---- writing ----

NResult NIOPlistStream::write(MObject* object, WriteCompletion* completion) {
    if (!object) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (closed_) return NResultFail;
    NRef<NData> body = NPropertyList::dataWithPropertyListFlagged(object, kNPropertyListWriteUnique);
    if (!body) {
        nlog(kNIOPlistStreamTag, this, kNLogLevelWarn, "[%N] message cannot be written as a property list.",
             name_.get());
        postWriteResult(completion, NResultFail);
        return NResultOK;
    }
    if (body->length() > maxFrame_) {
        nlog(kNIOPlistStreamTag, this, kNLogLevelWarn,
             "[%N] message of [%llu] bytes is over the limit of [%u].", name_.get(),
             static_cast<unsigned long long>(body->length()), maxFrame_);
        postWriteResult(completion, NResultOverflow);
        return NResultOK;
    }
    const uint32_t length = static_cast<uint32_t>(body->length());
    const uint8_t header[kHeaderLength] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                           uint8_t(length >> 24)};
    NRef<NMutableData> frame = NMutableData::dataWithCapacity(kHeaderLength + length);
    frame->appendBytes(header, kHeaderLength);
    frame->appendData(body.get());

    writeCompletions_.emplace_back(completion);
    if (!asyncOutput_) {
        NRef<NVoidSelector> writing = NSelectorBase::selectorWithMethod(this, &NIOPlistStream::writeBlocking)
                                          ->bindArguments(NRef<NData>(frame.get()));
        runLoop_->performSelector(writing.get(), false);
        return NResultOK;
    }
    NRef<MOutputStreamAsyncWrite::Completion> written =
        NSelectorBase::selectorWithMethod(this, &NIOPlistStream::didWrite);
    NResult result = asyncOutput_->writeAsync(runLoop_.get(), frame->bytes(), frame->length(), written.get());
    if (result != NResultOK) {
        NPendingSelector<WriteCompletion> refused = std::move(writeCompletions_.back());
        writeCompletions_.pop_back();
        postWriteResult(refused.get(), result);
        guard.unlock();
    }
    return NResultOK;
}

void NIOPlistStream::writeBlocking(NRef<NData> frame) {
    NRef<NOutputStream> output;
    {
        NLockGuard guard(lock_);
        if (closed_) return;
        output = output_;
    }
    didWrite(output, output->write(frame->bytes(), frame->length()));
}

void NIOPlistStream::didWrite(NRef<NOutputStream>, int32_t status) {
    NPendingSelector<WriteCompletion> completion;
    {
        NLockGuard guard(lock_);
        if (closed_ || writeCompletions_.empty()) return;
        completion = std::move(writeCompletions_.front());
        writeCompletions_.pop_front();
    }
    if (status != NResultOK)
        nlog(kNIOPlistStreamTag, this, kNLogLevelInfo, "[%N] write failed with [%d].", name_.get(), status);
    if (completion) completion->perform(NRef<NIOPlistStream>(this), status);
}

void NIOPlistStream::postWriteResult(WriteCompletion* completion, int32_t status) {
    if (!completion) return;
    runLoop_->performSelector(completion->bindArguments(NRef<NIOPlistStream>(this), status).get(), false);
}

// ---- the end ----

void NIOPlistStream::close() {
    NRef<NIOPlistStream> keep(this);
    NPendingSelector<MessageHandler> handler;
    std::deque<NPendingSelector<WriteCompletion>> completions;
    {
        NLockGuard guard(lock_);
        if (closed_) return;
        closed_ = true;
        handler = std::move(handler_);
        completions.swap(writeCompletions_);
    }
    nlog(kNIOPlistStreamTag, this, kNLogLevelDebug, "[%N] closed.", name_.get());
    reader_->stop();
    if (asyncOutput_) asyncOutput_->cancelAsyncWrite();
    input_->cancel();
    output_->cancel();
}

NRef<NData> NIOPlistStream::detach() {
    NRef<NIOPlistStream> keep(this);
    NPendingSelector<MessageHandler> handler;
    std::deque<NPendingSelector<WriteCompletion>> completions;
    NRef<NData> held;
    {
        NLockGuard guard(lock_);
        if (closed_) return nullptr;
        closed_ = true;
        handler = std::move(handler_);
        completions.swap(writeCompletions_);
        // A read under way has taken nothing yet: its bytes stay in the input (the reader reads and
        // reports in one step on the loop, and stopping it drops only the wait).
        reader_->stop();
        reading_ = false;
        held = NData::dataWithBytes(received_->bytes(), received_->length());
        received_->setLength(0);
    }
    nlog(kNIOPlistStreamTag, this, kNLogLevelDebug, "[%N] detached with [%llu] bytes held.", name_.get(),
         static_cast<unsigned long long>(held->length()));
    return held;
}
