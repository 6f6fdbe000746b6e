#include "foundation/io/NWriteByteBuffer.h"

#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NDataStreams.h"

NWriteByteBuffer::NWriteByteBuffer() = default;

NWriteByteBuffer::~NWriteByteBuffer() {
    if (dataStream_) dataStream_->release();
    if (data_) data_->release();
}

void* NWriteByteBuffer::cast(const char* token) {
    N_CAST_AS(NWriteByteBuffer)
    return NOutputStream::cast(token);
}

NResult NWriteByteBuffer::write(const void* bytes, uint64_t length) {
    return writeBytes(bytes, length);
}

NResult NWriteByteBuffer::writeBytes(const void* bytes, uint64_t length) {
    if (length == 0) return NResultOK;
    if (!bytes) return NResultInvalidArguments;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (inMemory_ && length <= kInlineCapacity - count_) {
        std::memcpy(inline_ + count_, bytes, length);
        count_ += length;
        addBytesWritten(length);
        return NResultOK;
    }
    if (inMemory_) {
        // The first write past the inline bytes: move them into a growing data and write through it.
        NRef<NMutableData> data = NMutableData::dataWithCapacity(2 * (count_ + length));
        NRef<NDataOutputStream> stream = NDataOutputStream::streamWithData(data.get());
        if (!data || !stream) return NResultFail;
        NResult result = stream->write(inline_, count_);
        if (result != NResultOK) return result;
        data_ = data.detach();
        dataStream_ = stream.detach();
        inMemory_ = false;
    }
    NResult result = dataStream_->write(bytes, length);
    if (result != NResultOK) return result;
    count_ += length;
    addBytesWritten(length);
    return NResultOK;
}

NResult NWriteByteBuffer::writeVarint(int64_t value) {
    uint8_t bytes[kNVarintMaxLength];
    uint32_t n = nvarintEncode(value, bytes);
    return writeBytes(bytes, n);
}

const uint8_t* NWriteByteBuffer::bytes() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return inMemory_ ? inline_ : data_->bytes();
}

uint64_t NWriteByteBuffer::length() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return count_;
}

NRef<NData> NWriteByteBuffer::data() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return NData::dataWithBytes(inMemory_ ? inline_ : data_->bytes(), count_);
}

bool NWriteByteBuffer::isInMemory() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return inMemory_;
}
