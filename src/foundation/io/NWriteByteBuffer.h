// The in-memory write buffer: an output stream that collects what is written, in its own 2048 bytes
// while the total fits there and in a growing data object from the first write that goes past them.
// Encoders keep one as a local object (on the stack) for a nested value, then copy its length and
// bytes into the outer buffer; it may also be made with nnew like any stream.
#pragma once

#include "foundation/NStream.h"

class NData;
class NDataOutputStream;
class NMutableData;

class NWriteByteBuffer : public NOutputStream {
    N_OBJECT(NWriteByteBuffer)
public:
    static constexpr uint64_t kInlineCapacity = 2048;

    NWriteByteBuffer();
    // Public, so that the buffer can live on the stack. Releases the data stream, then the data.
    ~NWriteByteBuffer() override;

    void* cast(const char* token) override;
    // The same as writeBytes.
    NResult write(const void* bytes, uint64_t length) override;

    // Appends the bytes: 0, or the backing stream's failure (nothing is appended then).
    NResult writeBytes(const void* bytes, uint64_t length);
    // Appends the value as a zig-zag varint (NByteReader.h).
    NResult writeVarint(int64_t value);

    // The collected bytes (valid until the next write) and their number.
    const uint8_t* bytes();
    uint64_t length();
    // A copy of the collected bytes.
    NRef<NData> data();
    // True while the bytes are still in the buffer's own storage.
    bool isInMemory();

private:
    bool inMemory_ = true;
    uint8_t inline_[kInlineCapacity];
    uint64_t count_ = 0;
    NMutableData* data_ = nullptr;             // retained; null while in memory
    NDataOutputStream* dataStream_ = nullptr;  // retained; writes into data_
};
