// An input stream that removes the chunked transfer coding from the stream under it: reading gives the
// chunks' data bytes, then NResultEOF after the last (empty) chunk and the blank line that ends the
// message. Chunk extensions (after ";" or a space on the size line) and trailer fields are read and
// dropped.
//
// Refusals: a size line without hexadecimal digits, bytes other than CR LF after a chunk's data, or a
// size line or trailer line longer than kNHTTPChunkLineLimit give NResultFail; a chunk size beyond the
// signed 32-bit range gives NResultOverflow; a source that ends before the last chunk gives
// NResultIncomplete, so a cut-short body is never taken for a whole one. Failures stay.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/NStream.h"

// The longest size line or trailer line read.
constexpr uint64_t kNHTTPChunkLineLimit = 16384;

class NHTTPChunkedInputStream : public NInputStream, public MSubstreamInfo {
    N_OBJECT(NHTTPChunkedInputStream)
public:
    NHTTPChunkedInputStream();
    void* cast(const char* token) override;

    // Sets the stream carrying the chunked body (retained) and starts at a size line: 0.
    NResult setSourceStream(NInputStream* source);

    // 0 at once after the last chunk (the next read answers NResultEOF); else the source's wait.
    NResult waitForDataWithTimeout(double seconds) override;
    // Never waits: 0 with data bytes, NResultEmpty when the source has nothing now, NResultEOF at the
    // end, or a failure (above).
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    NRef<MRunLoopSource> nativeSource() override;
    void cancel() override;
    NRef<NStream> substream() override;

protected:
    ~NHTTPChunkedInputStream() override = default;

private:
    enum class State { sizeLine, dataBytes, dataEnd, dataEndLF, trailerLine, ended, failed };

    // Takes one framing byte: 0, or a refusal.
    NResult takeFramingByte(uint8_t byte);
    NResult endOfSizeLine();

    NRef<NInputStream> source_;
    State state_ = State::sizeLine;
    std::string line_;        // the size line or trailer line read so far
    int64_t remaining_ = -1;  // data bytes left in the current chunk
    NResult failure_ = NResultOK;
};
