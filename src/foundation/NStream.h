// The stream bases. NStream is the common root; NOutputStream is the abstract byte sink that text
// outputs, the logger and files write through. (Input streams derive from NStream as well.)
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/MCancellable.h"
#include "foundation/NObject.h"
#include "foundation/NResult.h"

class NStream : public NObject {
    N_OBJECT(NStream)
public:
    void* cast(const char* token) override;

protected:
    NStream() = default;
    ~NStream() override = default;
};

class NOutputStream : public NStream, public MCancellable {
    N_OBJECT(NOutputStream)
public:
    void* cast(const char* token) override;

    // Writes all `length` bytes, or fails: NResultOK, or a negative code.
    virtual NResult write(const void* bytes, uint64_t length) = 0;

    void setTimeout(double seconds);
    double timeout();
    // Sets the cancelled flag; a stream that waits looks at it.
    void cancel() override;
    bool isCancelled();
    // Bytes written successfully so far.
    uint64_t bytesWritten();

protected:
    NOutputStream() = default;
    ~NOutputStream() override = default;
    // Subclasses count what they wrote.
    void addBytesWritten(uint64_t count);

    std::recursive_mutex lock_;

private:
    double timeout_ = 60.0;
    bool cancelled_ = false;
    uint64_t bytesWritten_ = 0;
};

// A stream that can push what it holds to its destination.
class MOutputStreamFlush : public virtual MObject {
    N_INTERFACE(MOutputStreamFlush)
public:
    virtual NResult flush() = 0;
};
