#include "media/hardware/NMfxDispatcher.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/core/NLog.h"
#include "media/hardware/NMfxLibrariesPlatform.h"

namespace {

constexpr char kNMfxDispatcherTag[] = "MFXDispatcher";

// The answer of every entry point where no dispatcher is loaded.
template <class Function>
struct NMfxUnsupported;
template <class... Arguments>
struct NMfxUnsupported<mfxStatus (*)(Arguments...)> {
    static mfxStatus call(Arguments...) { return MFX_ERR_UNSUPPORTED; }
};

NMfxFunctions unsupportedFunctions() {
    NMfxFunctions table;
#define NMFX_STAND_IN(exported, field) table.field = &NMfxUnsupported<decltype(&::exported)>::call;
    NMFX_ENTRY_POINTS(NMFX_STAND_IN)
#undef NMFX_STAND_IN
    table.loaded = false;
    return table;
}

template <class Function>
Function nmfxFunction(NObject* library, const char* name) {
    void* address = nmfxLibrarySymbol(library, name);
    Function typed = nullptr;
    std::memcpy(&typed, &address, sizeof typed);
    return typed;
}

// The table from one library, or false when it does not load or lacks an entry point.
bool resolveFrom(const char* name, NMfxFunctions* table) {
    NRef<NObject> library = nmfxLoadLibrary(name);
    if (!library) return false;
    NMfxFunctions found;
#define NMFX_RESOLVE(exported, field)                                                        \
    found.field = nmfxFunction<decltype(&::exported)>(library.get(), #exported);             \
    if (!found.field) {                                                                      \
        nlog(kNMfxDispatcherTag, nullptr, kNLogLevelDebug, "%s lacks %s.", name, #exported); \
        return false;                                                                        \
    }
    NMFX_ENTRY_POINTS(NMFX_RESOLVE)
#undef NMFX_RESOLVE
    found.loaded = true;
    *table = found;
    return true;  // a loaded library stays in the process, so its addresses stay valid
}

NMfxFunctions resolveTable() {
    NMfxFunctions table;
    for (const char* name : kNMfxDispatcherNames)
        if (resolveFrom(name, &table)) return table;
    nlog(kNMfxDispatcherTag, nullptr, kNLogLevelDebug, "no dispatcher: hardware codecs are unsupported.");
    return unsupportedFunctions();
}

std::mutex gNMfxDispatcherLock;
// Every table made stays until the end of the process: sessions keep pointers into them.
std::deque<NMfxFunctions> gNMfxDispatcherTables;

}  // namespace

const NMfxFunctions& NMfxDispatcher::functions() {
    std::lock_guard<std::mutex> hold(gNMfxDispatcherLock);
    if (gNMfxDispatcherTables.empty()) gNMfxDispatcherTables.push_back(resolveTable());
    return gNMfxDispatcherTables.back();
}

void NMfxDispatcher::reload() {
    NMfxFunctions table = resolveTable();
    std::lock_guard<std::mutex> hold(gNMfxDispatcherLock);
    gNMfxDispatcherTables.push_back(table);
}

// ---- clock ----

int64_t NMfxClock::nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void NMfxClock::sleepMilliseconds(int32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

NMfxClock* NMfxClock::system() {
    static NMfxClock clock;
    return &clock;
}

// ---- session ----

MFXVideoSession::MFXVideoSession() : functions_(&NMfxDispatcher::functions()) {}

MFXVideoSession::~MFXVideoSession() {
    (void)close();
}

mfxStatus MFXVideoSession::initEx(const mfxInitParam& params) {
    (void)close();
    mfxSession made = nullptr;
    mfxStatus status = functions_->initEx(params, &made);
    if (status == MFX_ERR_NONE) session_ = made;
    return status;
}

mfxStatus MFXVideoSession::init(mfxIMPL implementation, mfxVersion* version) {
    (void)close();
    mfxSession made = nullptr;
    mfxStatus status = functions_->init(implementation, version, &made);
    if (status == MFX_ERR_NONE) session_ = made;
    return status;
}

mfxStatus MFXVideoSession::close() {
    if (!session_) return MFX_ERR_NONE;
    mfxStatus status = functions_->close(session_);
    session_ = nullptr;
    return status;
}

mfxStatus MFXVideoSession::queryIMPL(mfxIMPL* implementation) {
    return functions_->queryIMPL(session_, implementation);
}

mfxStatus MFXVideoSession::queryVersion(mfxVersion* version) {
    return functions_->queryVersion(session_, version);
}

mfxStatus MFXVideoSession::queryPlatform(mfxPlatform* platform) {
    return functions_->coreQueryPlatform(session_, platform);
}

mfxStatus MFXVideoSession::setFrameAllocator(mfxFrameAllocator* allocator) {
    return functions_->coreSetFrameAllocator(session_, allocator);
}

mfxStatus MFXVideoSession::setHandle(mfxHandleType type, mfxHDL handle) {
    return functions_->coreSetHandle(session_, type, handle);
}

mfxStatus MFXVideoSession::syncOperation(mfxSyncPoint syncPoint, mfxU32 waitMilliseconds) {
    return functions_->coreSyncOperation(session_, syncPoint, waitMilliseconds);
}

// ---- decode ----

MFXVideoDECODE::~MFXVideoDECODE() {
    (void)close();
}

mfxStatus MFXVideoDECODE::query(mfxVideoParam* in, mfxVideoParam* out) {
    return session_->functions().decodeQuery(session_->handle(), in, out);
}

mfxStatus MFXVideoDECODE::decodeHeader(mfxBitstream* bitstream, mfxVideoParam* params) {
    return session_->functions().decodeHeader(session_->handle(), bitstream, params);
}

mfxStatus MFXVideoDECODE::queryIOSurf(mfxVideoParam* params, mfxFrameAllocRequest* request) {
    return session_->functions().decodeQueryIOSurf(session_->handle(), params, request);
}

mfxStatus MFXVideoDECODE::init(mfxVideoParam* params) {
    return session_->functions().decodeInit(session_->handle(), params);
}

mfxStatus MFXVideoDECODE::close() {
    if (!session_->handle()) return MFX_ERR_NOT_INITIALIZED;
    return session_->functions().decodeClose(session_->handle());
}

mfxStatus MFXVideoDECODE::getVideoParam(mfxVideoParam* params) {
    return session_->functions().decodeGetVideoParam(session_->handle(), params);
}

mfxStatus MFXVideoDECODE::decodeFrameAsync(mfxBitstream* bitstream, mfxFrameSurface1* work,
                                           mfxFrameSurface1** out, mfxSyncPoint* syncPoint) {
    return session_->functions().decodeFrameAsync(session_->handle(), bitstream, work, out, syncPoint);
}

// ---- encode ----

MFXVideoENCODE::~MFXVideoENCODE() {
    (void)close();
}

mfxStatus MFXVideoENCODE::queryIOSurf(mfxVideoParam* params, mfxFrameAllocRequest* request) {
    return session_->functions().encodeQueryIOSurf(session_->handle(), params, request);
}

mfxStatus MFXVideoENCODE::init(mfxVideoParam* params) {
    return session_->functions().encodeInit(session_->handle(), params);
}

mfxStatus MFXVideoENCODE::close() {
    if (!session_->handle()) return MFX_ERR_NOT_INITIALIZED;
    return session_->functions().encodeClose(session_->handle());
}

mfxStatus MFXVideoENCODE::getVideoParam(mfxVideoParam* params) {
    return session_->functions().encodeGetVideoParam(session_->handle(), params);
}

// ---- adapters ----

uint32_t nmfxAdapterNumberOfImplementation(mfxIMPL implementation) {
    static const struct {
        mfxIMPL base;
        uint32_t adapter;
    } kAdapters[] = {{MFX_IMPL_HARDWARE, 0},
                     {MFX_IMPL_SOFTWARE, 0},
                     {MFX_IMPL_HARDWARE2, 1},
                     {MFX_IMPL_HARDWARE3, 2},
                     {MFX_IMPL_HARDWARE4, 3}};
    for (const auto& row : kAdapters)
        if (MFX_IMPL_BASETYPE(implementation) == row.base) return row.adapter;
    return 0;
}

uint32_t nmfxAdapterNumber(MFXVideoSession* session) {
    mfxIMPL implementation = MFX_IMPL_SOFTWARE;  // errors are ignored
    if (session && session->handle()) {
        (void)session->queryIMPL(&implementation);
    } else {
        MFXVideoSession probe;
        mfxVersion version{};
        version.Major = 1;
        version.Minor = 1;
        if (probe.init(MFX_IMPL_HARDWARE_ANY, &version) == MFX_ERR_NONE)
            (void)probe.queryIMPL(&implementation);
    }
    return nmfxAdapterNumberOfImplementation(implementation);
}
