#include "connection/QDAppleDrag.h"

#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/time/NDate.h"

namespace {
constexpr char kQDAppleDragTag[] = "QDAppleDrag";
}  // namespace

QDAppleDrag::QDAppleDrag(Clock clock) : clock_(clock), clipboard_(nnew<QDClipboard>()) {
    nlog(kQDAppleDragTag, this, kNLogLevelDebug, "ctor.");
}

QDAppleDrag::~QDAppleDrag() {
    nlog(kQDAppleDragTag, this, kNLogLevelDebug, "dtor.");
}

void* QDAppleDrag::cast(const char* token) {
    N_CAST_AS(QDAppleDrag)
    return NObject::cast(token);
}

double QDAppleDrag::now() const {
    return clock_ ? clock_() : NClock::unixTime();
}

uint32_t QDAppleDrag::startSession(const char* message) {
    uint32_t id = 0;
    while (id == 0) id = nrandomUInt32();
    sessionID_ = id;
    nlog(kQDAppleDragTag, this, kNLogLevelDebug, message, id);
    expiry_ = NDate::dateWithTimeIntervalSince1970(now() + kQDAppleDragReplySeconds);
    return id;
}

uint32_t QDAppleDrag::startDragSession() {
    return startSession("starting drag session with ID 0x%x.");
}

uint32_t QDAppleDrag::startDropSession() {
    return startSession("starting drop session with ID 0x%x.");
}

NResult QDAppleDrag::processServerReply(uint32_t sessionID, NData* scrapData) {
    nlog(kQDAppleDragTag, this, kNLogLevelDebug,
         "processing server drag reply with session ID 0x%x; current session ID 0x%x.", sessionID,
         sessionID_);
    if (!expiry_) return NResultFail;
    double secondsLeft = expiry_->timeIntervalSince1970() - now();
    if (secondsLeft < 0) {
        nlog(kQDAppleDragTag, this, kNLogLevelDebug, "session expired by %f seconds!", secondsLeft);
        return NResultFail;
    }
    // A damaged tail is logged by the clipboard; what was read before it is the reply's content.
    (void)clipboard_->fillWithAppleScrapData(scrapData);
    return NResultOK;
}

bool QDAppleDrag::isSessionOpen() const {
    return expiry_ && expiry_->timeIntervalSince1970() - now() >= 0;
}

NRef<NArray> QDAppleDrag::takeFilesForRequest() {
    if (!isSessionOpen()) {
        nlog(kQDAppleDragTag, this, kNLogLevelInfo, "file request outside a drag session, refused.");
        return nullptr;
    }
    NRef<NMutableArray> paths = clipboard_->fileURLPaths();
    NRef<NArray> files =
        paths ? NArray::arrayWithArray(paths.get()) : nullptr;  // the session's end empties them
    finishSession();
    if (!files || files->count() == 0) return nullptr;
    return files;
}

void QDAppleDrag::finishSession() {
    nlog(kQDAppleDragTag, this, kNLogLevelDebug, "finishing session.");
    expiry_ = nullptr;
    clipboard_->removeAll();
}

NRef<QDClipboard> QDAppleDrag::clipboard() {
    return clipboard_;
}
