#include "clipboard/QDAgentUserPBHelper.h"

#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

namespace {
constexpr char kQDAgentUserPBHelperTag[] = "PBHelper";
}  // namespace

QDAgentUserPBHelper::QDAgentUserPBHelper() {
    nlog(kQDAgentUserPBHelperTag, this, kNLogLevelDebug, "ctor.");
}

QDAgentUserPBHelper::~QDAgentUserPBHelper() {
    nlog(kQDAgentUserPBHelperTag, this, kNLogLevelDebug, "dtor.");
}

void* QDAgentUserPBHelper::cast(const char* token) {
    N_CAST_AS(QDAgentUserPBHelper)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDClipboardProvider)
    return nullptr;
}

void QDAgentUserPBHelper::setEnabled(bool enabled) {
    NLockGuard guard(lock_);
    nlog(kQDAgentUserPBHelperTag, this, kNLogLevelDebug, "set enabled to %d.", enabled ? 1 : 0);
    enabled_ = enabled;
}

bool QDAgentUserPBHelper::isEnabled() {
    NLockGuard guard(lock_);
    return enabled_;
}

void QDAgentUserPBHelper::clipboardDidChange(NObject* object) {
    NRef<NObject> keep(object);  // held for the length of the call
    NLockGuard guard(lock_);
    nlog(kQDAgentUserPBHelperTag, this, kNLogLevelDebug, "clipboard modified.");
    if (!enabled_) {
        nlog(kQDAgentUserPBHelperTag, this, kNLogLevelDebug, "clipboard syncronization is disabled.");
        return;
    }
    if (skipNextChange_) {
        nlog(kQDAgentUserPBHelperTag, this, kNLogLevelDebug,
             "should be our just pasted/promised clipboard, skipping.");
        skipNextChange_ = false;
        return;
    }
    NResult read = readClipboard(clipboardContext_.get());
    if (!read.isOK())
        nlog(kQDAgentUserPBHelperTag, this, kNLogLevelWarn, "failed to read the clipboard [%d].",
             read.code());
    ChangeListeners listeners(changeListeners_);
    guard.unlock();
    listeners.perform(NRef<QDAgentUserPBHelper>(this));
}

void QDAgentUserPBHelper::addChangeListener(ChangeListeners::Selector* listener) {
    NLockGuard guard(lock_);
    changeListeners_.addSelector(listener);
}

void QDAgentUserPBHelper::removeChangeListenersForTarget(MObject* target) {
    NLockGuard guard(lock_);
    changeListeners_.removeSelectorsForTarget(target);
}

bool QDAgentUserPBHelper::providerState(QDClipboardProviderState state) {
    NLockGuard guard(lock_);
    if (!enabled_) return false;
    return state == kQDClipboardProviderStateFirst ? firstState_ : secondState_;
}

NRef<QDClipboard> QDAgentUserPBHelper::clipboardForTypes(NArray* types) {
    NRef<NMutableDictionary> collected = NMutableDictionary::dictionary();
    NFOREACH(NString, type, types) {
        NRef<NDictionary> propertyList = type ? propertyListForType(type.get()) : nullptr;
        if (propertyList) collected->addEntriesFromDictionary(propertyList.get());
    }
    if (collected->count() == 0) return nullptr;
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    clipboard->setFromPropertyList(collected.get(), true);
    return clipboard;
}

void QDAgentUserPBHelper::setProviderState(QDClipboardProviderState state, bool value) {
    NLockGuard guard(lock_);
    (state == kQDClipboardProviderStateFirst ? firstState_ : secondState_) = value;
}

void QDAgentUserPBHelper::setSkipNextChange(bool skip) {
    NLockGuard guard(lock_);
    skipNextChange_ = skip;
}

void QDAgentUserPBHelper::setClipboardContext(NObject* context) {
    NLockGuard guard(lock_);
    clipboardContext_ = NRef<NObject>(context);
}
