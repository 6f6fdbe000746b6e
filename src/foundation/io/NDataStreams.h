// Streams over byte data in memory: NDataInputStream reads a data object from its start and can seek;
// NDataOutputStream appends everything written to a mutable data.
#pragma once

#include "foundation/NStream.h"

class NData;
class NMutableData;

class NDataInputStream : public NInputStream, public MStreamSeeking {
    N_OBJECT(NDataInputStream)
public:
    // A new stream over the data (retained by the stream); null without data.
    static NRef<NDataInputStream> streamWithData(NData* data);

    void* cast(const char* token) override;
    // 0 while bytes remain, NResultEOF at the end, NResultCancelled once cancelled; never waits.
    NResult waitForDataWithTimeout(double seconds) override;
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;

    int64_t position() override;
    int64_t length() override;
    NResult seek(int64_t position) override;

protected:
    explicit NDataInputStream(NData* data);
    ~NDataInputStream() override;

private:
    NData* data_;  // retained
    uint64_t position_ = 0;
};

class NDataOutputStream : public NOutputStream {
    N_OBJECT(NDataOutputStream)
public:
    // A new stream appending to the data (retained by the stream); null without data.
    static NRef<NDataOutputStream> streamWithData(NMutableData* data);

    void* cast(const char* token) override;
    NResult write(const void* bytes, uint64_t length) override;
    // The data written into (borrowed).
    NMutableData* data() const { return data_; }

protected:
    explicit NDataOutputStream(NMutableData* data);
    ~NDataOutputStream() override;

private:
    NMutableData* data_;  // retained
};
