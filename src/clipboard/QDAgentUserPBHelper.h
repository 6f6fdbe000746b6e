// The base of a watcher of the local clipboard: it learns that the clipboard changed, skips the
// changes that the synchronisation itself caused, has its platform part read the clipboard and tells
// its listeners; and it answers requests for clipboard content by type (MQDClipboardProvider).
//
// A platform subclass reads the clipboard (`readClipboard`) and answers a type (`propertyListForType`);
// it sets the two provider states, `skipNextChange` before it puts content on the clipboard itself,
// and the context handed to `readClipboard`.
//
// Threads: the lock serialises `setEnabled`, `clipboardDidChange` and the provider-state queries,
// which may come from different threads. Change listeners run on the thread that reported the change,
// after the lock has been left. `clipboardForTypes` takes no lock.
#pragma once

#include "clipboard/MQDClipboardProvider.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class NDictionary;
class NString;

class QDAgentUserPBHelper : public NObject, public MQDClipboardProvider {
    N_OBJECT(QDAgentUserPBHelper)
public:
    // Called with the watcher after each handled change.
    using ChangeListeners = NSelectorList<NRef<QDAgentUserPBHelper>>;

    void* cast(const char* token) override;

    // The content of one type as {type identifier: representation} (a mutable dictionary with "data"
    // as in QDClipboard), or null when the clipboard has none. For "public.file-url" and
    // "com.vostrel.files" the value may be a list of representations, one per file URL.
    virtual NRef<NDictionary> propertyListForType(NString* type) = 0;
    // Reads the local clipboard after a change; `context` is the subclass's clipboard context.
    virtual NResult readClipboard(NObject* context) = 0;

    // Switches synchronisation of the local clipboard on or off.
    void setEnabled(bool enabled);
    bool isEnabled();
    // The change callback: skipped while disabled, and once after `setSkipNextChange`; otherwise
    // reads the clipboard and tells the change listeners.
    void clipboardDidChange(NObject* object);

    void addChangeListener(ChangeListeners::Selector* listener);
    template <class T, class U>
    void addChangeFunction(T* target, void (*function)(U*, NRef<QDAgentUserPBHelper>)) {
        addChangeListener(NSelectorBase::selectorWithFunction(target, function).get());
    }
    void removeChangeListenersForTarget(MObject* target);

    // ---- MQDClipboardProvider ----
    bool providerState(QDClipboardProviderState state) override;
    // Collects the property lists of the types into one clipboard (file types only feed its file
    // paths); null when no type gave any.
    NRef<QDClipboard> clipboardForTypes(NArray* types) override;

protected:
    QDAgentUserPBHelper();
    ~QDAgentUserPBHelper() override;

    // For the platform subclass.
    void setProviderState(QDClipboardProviderState state, bool value);
    // The next change is the system's own paste or promise: skip it once.
    void setSkipNextChange(bool skip);
    void setClipboardContext(NObject* context);
    NSelectorList<NRef<QDAgentUserPBHelper>>& providerListeners() { return providerListeners_; }

private:
    ChangeListeners changeListeners_;
    NSelectorList<NRef<QDAgentUserPBHelper>> providerListeners_;
    NRecursiveLock lock_;
    bool enabled_ = true;
    bool firstState_ = false;
    bool skipNextChange_ = false;
    bool secondState_ = false;
    NRef<NObject> clipboardContext_;
};
