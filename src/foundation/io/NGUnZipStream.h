// An input stream that inflates compressed data read from a source stream: bodies with a
// "Content-Encoding" of gzip or deflate, and compressed clipboard payloads.
//
// Made with its format (NZLibFormat: 0 raw deflate, 1 zlib, 2 gzip), then given its source. The
// compressed length, when known, bounds what is taken from the source (the bytes after it are left
// there); -1 takes everything up to the source's end. Reading delivers the inflated bytes and NResultEOF
// at the end of the compressed stream. Concatenated gzip members are inflated one after another
// (bytes after a member that do not start another one are ignored).
//
// Failures stay: damaged data, or a source that ends (or a compressed length that runs out) before
// the compressed stream is complete, answer NResultZLibError from then on, so a cut-short body is
// never taken for a whole one. A maximum inflated length, when set, is enforced the same way with
// NResultOverflow. Failures are logged under the tag "NGUnZipStream".
#pragma once

#include <cstdint>

#include "foundation/NStream.h"

class NGUnZipStream : public NInputStream, public MSubstreamInfo {
    N_OBJECT(NGUnZipStream)
public:
    static constexpr int32_t kModeRaw = 0;
    static constexpr int32_t kModeZLib = 1;
    static constexpr int32_t kModeGZip = 2;
    static constexpr uint64_t kNoLimit = ~uint64_t(0);

    // A new stream for the format; it reads nothing until it has a source.
    static NRef<NGUnZipStream> streamWithMode(int32_t mode);

    void* cast(const char* token) override;

    // Sets the source (retained) and prepares inflating: 0; NResultInvalidArguments for a null source, an
    // unknown mode or a second call; NResultZLibError when zlib cannot be set up.
    NResult setSourceStream(NInputStream* source);
    // Bytes of compressed data in the source; -1 (the default) reads to the source's end.
    void setCompressedLength(int64_t length);
    // The most inflated bytes the caller takes; more gives NResultOverflow. No limit by default.
    void setMaximumLength(uint64_t length);
    // Inflated bytes delivered so far.
    uint64_t inflatedLength();

    // 0 when inflated bytes are ready, NResultEOF at the end, NResultEmpty (or the source's NResultTimeout)
    // when the time passed, NResultCancelled when cancelled, another negative code on failure. Waits on the
    // source.
    NResult waitForDataWithTimeout(double seconds) override;
    // Never waits; NResultEmpty when the source has nothing now.
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    // The source's.
    NRef<MRunLoopSource> nativeSource() override;
    // Cancels the source too.
    void cancel() override;
    // The source, retained.
    NRef<NStream> substream() override;

protected:
    explicit NGUnZipStream(int32_t mode);
    ~NGUnZipStream() override;

private:
    struct State;
    // Makes inflated bytes ready: 0 with some pending, NResultEOF, or a failure. Waits on the source
    // until `deadline` (monotonic microseconds) only when `wait` is set. Called with lock_ held.
    NResult produce(bool wait, int64_t deadline);
    // Reads what the source has now (bounded by the compressed length): 0 with bytes added, NResultEmpty,
    // NResultEOF when the source (or the compressed length) is used up, or the source's failure.
    NResult fillInput();
    NResult fail(NResult code, const char* what);

    int32_t mode_;
    State* state_;
    NInputStream* source_ = nullptr;  // retained
};
