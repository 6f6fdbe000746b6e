// The Intel Media SDK dispatcher, loaded at run time, and the session and codec wrappers over it.
//
// The dispatcher library ("libmfx.so.1", or oneVPL's "libvpl.so.2" where that is what the system
// has) is found through the library loader (NDLL): a name registered as a virtual library resolves
// only through its table (the tests' scripted dispatchers), anything else only from the system's own
// library folders. When no dispatcher loads, or one lacks any entry point the codecs call, every call
// answers MFX_ERR_UNSUPPORTED, as the SDK does on a machine without Intel graphics, so the hardware
// codecs refuse their stream and the decoder chain goes on to the software decoder.
//
// MFXVideoSession holds one mfxSession; MFXVideoDECODE and MFXVideoENCODE are the decode and encode
// calls bound to a session. Each takes the dispatcher's table when it is made and keeps it.
//
// Threads: the table is resolved once (under a lock) and then only read; sessions and codecs are used
// by one thread at a time, as the SDK requires. NMfxClock is the time source of the codecs' waits, so
// that tests can run them on a clock of their own.
#pragma once

#include <mfx/mfxvideo.h>

#include <cstdint>

// The dispatcher's library names, in the order they are tried.
constexpr const char* kNMfxDispatcherNames[] = {"libmfx.so.1", "libvpl.so.2"};

// Every entry point the codecs call, by its exported name.
#define NMFX_ENTRY_POINTS(X)                                 \
    X(MFXInit, init)                                         \
    X(MFXInitEx, initEx)                                     \
    X(MFXClose, close)                                       \
    X(MFXQueryIMPL, queryIMPL)                               \
    X(MFXQueryVersion, queryVersion)                         \
    X(MFXVideoCORE_SetFrameAllocator, coreSetFrameAllocator) \
    X(MFXVideoCORE_SetHandle, coreSetHandle)                 \
    X(MFXVideoCORE_SyncOperation, coreSyncOperation)         \
    X(MFXVideoCORE_QueryPlatform, coreQueryPlatform)         \
    X(MFXVideoDECODE_Query, decodeQuery)                     \
    X(MFXVideoDECODE_DecodeHeader, decodeHeader)             \
    X(MFXVideoDECODE_QueryIOSurf, decodeQueryIOSurf)         \
    X(MFXVideoDECODE_Init, decodeInit)                       \
    X(MFXVideoDECODE_Close, decodeClose)                     \
    X(MFXVideoDECODE_GetVideoParam, decodeGetVideoParam)     \
    X(MFXVideoDECODE_DecodeFrameAsync, decodeFrameAsync)     \
    X(MFXVideoENCODE_QueryIOSurf, encodeQueryIOSurf)         \
    X(MFXVideoENCODE_Init, encodeInit)                       \
    X(MFXVideoENCODE_Close, encodeClose)                     \
    X(MFXVideoENCODE_GetVideoParam, encodeGetVideoParam)

struct NMfxFunctions {
#define NMFX_FIELD(exported, field) decltype(&::exported) field = nullptr;
    NMFX_ENTRY_POINTS(NMFX_FIELD)
#undef NMFX_FIELD
    bool loaded = false;  // false: the unsupported answers stand in for every entry point
};

class NMfxDispatcher {
public:
    // The table of the dispatcher (loaded on first use), or the unsupported answers.
    static const NMfxFunctions& functions();
    // Resolves the table again: after a test registered or removed a scripted dispatcher. Sessions made
    // before keep the table they took.
    static void reload();
};

// The time the codecs' waits read and the sleeps they take.
class NMfxClock {
public:
    virtual ~NMfxClock() = default;
    virtual int64_t nowMilliseconds();
    virtual void sleepMilliseconds(int32_t milliseconds);
    // The process's monotonic clock.
    static NMfxClock* system();
};

class MFXVideoSession {
public:
    MFXVideoSession();
    ~MFXVideoSession();
    MFXVideoSession(const MFXVideoSession&) = delete;
    MFXVideoSession& operator=(const MFXVideoSession&) = delete;

    // Opens the session (closing an open one first).
    mfxStatus initEx(const mfxInitParam& params);
    mfxStatus init(mfxIMPL implementation, mfxVersion* version);
    // Closes an open session; MFX_ERR_NONE when none was open.
    mfxStatus close();

    mfxStatus queryIMPL(mfxIMPL* implementation);
    mfxStatus queryVersion(mfxVersion* version);
    mfxStatus queryPlatform(mfxPlatform* platform);
    mfxStatus setFrameAllocator(mfxFrameAllocator* allocator);
    mfxStatus setHandle(mfxHandleType type, mfxHDL handle);
    mfxStatus syncOperation(mfxSyncPoint syncPoint, mfxU32 waitMilliseconds);

    mfxSession handle() const { return session_; }
    const NMfxFunctions& functions() const { return *functions_; }

private:
    const NMfxFunctions* functions_;
    mfxSession session_ = nullptr;
};

class MFXVideoDECODE {
public:
    explicit MFXVideoDECODE(MFXVideoSession* session) : session_(session) {}
    ~MFXVideoDECODE();
    MFXVideoDECODE(const MFXVideoDECODE&) = delete;
    MFXVideoDECODE& operator=(const MFXVideoDECODE&) = delete;

    mfxStatus query(mfxVideoParam* in, mfxVideoParam* out);
    mfxStatus decodeHeader(mfxBitstream* bitstream, mfxVideoParam* params);
    mfxStatus queryIOSurf(mfxVideoParam* params, mfxFrameAllocRequest* request);
    mfxStatus init(mfxVideoParam* params);
    mfxStatus close();
    mfxStatus getVideoParam(mfxVideoParam* params);
    mfxStatus decodeFrameAsync(mfxBitstream* bitstream, mfxFrameSurface1* work, mfxFrameSurface1** out,
                               mfxSyncPoint* syncPoint);

private:
    MFXVideoSession* session_;  // borrowed: the owner keeps the session longer
};

class MFXVideoENCODE {
public:
    explicit MFXVideoENCODE(MFXVideoSession* session) : session_(session) {}
    ~MFXVideoENCODE();
    MFXVideoENCODE(const MFXVideoENCODE&) = delete;
    MFXVideoENCODE& operator=(const MFXVideoENCODE&) = delete;

    mfxStatus queryIOSurf(mfxVideoParam* params, mfxFrameAllocRequest* request);
    mfxStatus init(mfxVideoParam* params);
    mfxStatus close();
    mfxStatus getVideoParam(mfxVideoParam* params);

private:
    MFXVideoSession* session_;
};

// The implementation type's adapter number: hardware and software 0, hardware2 1, hardware3 2,
// hardware4 3, anything else 0.
uint32_t nmfxAdapterNumberOfImplementation(mfxIMPL implementation);
// The adapter the session runs on: the open session's implementation, or, without an open session,
// that of a temporary hardware session (API 1.1); software when neither answers.
uint32_t nmfxAdapterNumber(MFXVideoSession* session);

// The four-character code of the SDK (first character in the low byte).
constexpr uint32_t nmfxFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
