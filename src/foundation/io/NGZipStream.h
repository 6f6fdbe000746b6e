// An output stream that deflates what is written to it into a destination stream (compressed
// clipboard payloads). Made over its destination in one of the NZLibFormat forms (zlib by default)
// with zlib's default compression level unless `setCompressionLevel` says otherwise.
//
// `write` compresses and passes on whatever zlib hands out; `flush` (MOutputStreamFlush) pushes all
// written bytes out with a sync flush; `finish` ends the compressed stream (the final block and the
// format's trailer). After `finish`, or after a failure, writes answer NResultFail (or the failure). A failed
// write of the destination answers its status. Failures are logged under the tag "NGZipStream".
#pragma once

#include <cstdint>

#include "foundation/NStream.h"

class NGZipStream : public NOutputStream, public MOutputStreamFlush, public MSubstreamInfo {
    N_OBJECT(NGZipStream)
public:
    // A new stream deflating into the destination (retained) in the format (NZLibFormat); null
    // without a destination or for an unknown format.
    static NRef<NGZipStream> streamWithDestination(NOutputStream* destination, int32_t format = 1);

    void* cast(const char* token) override;

    // zlib's level: 0 (stored) to 9, or -1 for zlib's default. Before the first write it only sets
    // the level; later it takes effect for what follows. 0, or NResultInvalidArguments for a level out of
    // range.
    NResult setCompressionLevel(int32_t level);

    NResult write(const void* bytes, uint64_t length) override;
    NResult flush() override;
    // Ends the compressed stream: 0, or the failure; a second call answers 0.
    NResult finish();
    // The destination, retained.
    NRef<NStream> substream() override;

protected:
    NGZipStream(NOutputStream* destination, int32_t format);
    ~NGZipStream() override;

private:
    struct State;
    NResult setUp();
    // Runs deflate over the input with the flush mode, passing every output to the destination.
    NResult pump(const uint8_t* bytes, uint64_t length, int flushMode);

    NOutputStream* destination_;  // retained
    State* state_;
};
