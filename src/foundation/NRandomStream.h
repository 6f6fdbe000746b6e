// An input stream whose bytes are random, for code that reads random bytes through the stream
// interface (keychains, the encrypting output stream, the peer-to-peer connection code). Data is
// always available: waits answer 0 at once and a read fills the whole buffer.
#pragma once

#include "foundation/NStream.h"

class NRandomStream : public NInputStream {
    N_OBJECT(NRandomStream)
public:
    void* cast(const char* token) override;

    // A new random stream from the preferred registered implementation; null when none is registered.
    static NRef<NRandomStream> create();

protected:
    NRandomStream() = default;
    ~NRandomStream() override = default;
};
