// What the file manager's task tests share: a scripted file API whose jobs do nothing until the test
// delivers their results (in any order, before or after a cancel), a recorder of a task's events and
// state notifications, and a wait until the main run loop has run everything posted to it so far.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filemanager/QDFXTask.h"
#include "filemanager/QDFXWindowDelegates.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NArray.h"
#include "foundation/thread/NRunLoop.h"
#include "qdp/channels/MQDPFileAsync.h"
#include "support/QtTestSupport.h"

// One job of the scripted API: the operation it stands for ("readDir 7 1000") and whether it was
// started and cancelled.
class ScriptedJobBase : public NObject {
public:
    static constexpr char kClass[] = "ScriptedJobBase";
    std::string operation;
    bool started = false;
    bool cancelled = false;
};

template <class Interface>
class ScriptedJob : public ScriptedJobBase, public Interface {
public:
    const char* className() override { return ScriptedJobBase::kClass; }
    void* cast(const char* token) override {
        N_CAST_AS(ScriptedJobBase)
        N_CAST_AS(Interface)
        N_CAST_AS(MQDPFileJob)
        return NObject::cast(token);
    }
    void start() override { started = true; }
};

// The file API of a computer that answers only when the test says so. Like the real ones it calls no
// list of a cancelled job; `deliver` hands a result to the job's lists, which post it to the tasks'
// run loop.
class ScriptedFileAPI : public NObject, public MQDPFileClient {
public:
    static constexpr char kClass[] = "ScriptedFileAPI";
    const char* className() override { return kClass; }
    void* cast(const char* token) override {
        N_CAST_AS(ScriptedFileAPI)
        N_CAST_AS(MQDPFileClient)
        N_CAST_AS(MQDPFileAsync)
        return NObject::cast(token);
    }

    // ---- what the tasks asked, in order ----
    std::vector<std::string> operations() const {
        std::vector<std::string> out;
        for (const NRef<ScriptedJobBase>& job : jobs_) out.push_back(job->operation);
        return out;
    }
    uint64_t jobCount() const { return jobs_.size(); }
    ScriptedJobBase* base(uint64_t index) const {
        return index < jobs_.size() ? jobs_[index].get() : nullptr;
    }
    // The job at that index through its interface (null when it is another kind).
    template <class Interface>
    Interface* job(uint64_t index) const {
        return index < jobs_.size() ? ncast<Interface>(jobs_[index].get()) : nullptr;
    }
    // The last job of an interface.
    template <class Interface>
    Interface* last() const {
        for (uint64_t i = jobs_.size(); i > 0; --i)
            if (Interface* found = ncast<Interface>(jobs_[i - 1].get())) return found;
        return nullptr;
    }
    // Hands a result to the job's completion list unless the job was cancelled.
    template <class Interface, class... Args>
    static void deliver(Interface* job, Args... args) {
        ASSERT_NE(job, nullptr);
        if (ncast<ScriptedJobBase>(job)->cancelled) return;
        job->completionCallbacks.perform(NRef<Interface>(job), args...);
    }

    // ---- MQDPFileAsync ----
    NRef<MQDPFileJobOpen> open(NString* path, int32_t, int32_t) override {
        return make<MQDPFileJobOpen>("open " + text(path));
    }
    NRef<MQDPFileJobRead> read(uint32_t handle, uint64_t, void*, uint32_t) override {
        return make<MQDPFileJobRead>("read " + std::to_string(handle));
    }
    NRef<MQDPFileJobWrite> write(uint32_t handle, uint64_t, const void*, uint64_t) override {
        return make<MQDPFileJobWrite>("write " + std::to_string(handle));
    }
    NRef<MQDPFileJobWithResult> close(uint32_t handle) override {
        return make<MQDPFileJobWithResult>("close " + std::to_string(handle));
    }
    NRef<MQDPFileJobOpenDir> openDir(NString* path) override {
        return make<MQDPFileJobOpenDir>("openDir " + text(path));
    }
    NRef<MQDPFileJobReadDir> readDir(uint32_t handle, uint32_t count) override {
        return make<MQDPFileJobReadDir>("readDir " + std::to_string(handle) + " " + std::to_string(count));
    }
    NRef<MQDPFileJobWithResult> closeDir(uint32_t handle) override {
        return make<MQDPFileJobWithResult>("closeDir " + std::to_string(handle));
    }
    NRef<MQDPFileJobWithResult> createDir(NString* path, bool parents) override {
        return make<MQDPFileJobWithResult>("createDir " + text(path) + (parents ? " 1" : " 0"));
    }
    NRef<MQDPFileJobWithResult> deleteItem(NString* path) override {
        return make<MQDPFileJobWithResult>("deleteItem " + text(path));
    }
    NRef<MQDPFileJobWithResult> moveItem(NString* from, NString* to) override {
        return make<MQDPFileJobWithResult>("moveItem " + text(from) + " " + text(to));
    }
    NRef<MQDPFileJobPathStats> pathStats(NString* path) override {
        return make<MQDPFileJobPathStats>("pathStats " + text(path));
    }
    NRef<MQDPFileJobGetIcon> getIcon(NString* path) override {
        return make<MQDPFileJobGetIcon>("getIcon " + text(path));
    }
    void cancel(MQDPFileJob* job) override {
        ScriptedJobBase* known = job ? ncast<ScriptedJobBase>(job) : nullptr;
        cancels.push_back(known ? known->operation : std::string("null"));
        if (known) known->cancelled = true;
    }

    // ---- MQDPFileClient ----
    NResult start(QDPTransportSrc*, QDPTransportDest*) override { return NResultOK; }
    void stop() override {}
    uint16_t serverCapsValue() override { return separatorValue; }
    NRef<MQDPFileJobShares> shares() override { return make<MQDPFileJobShares>("shares"); }
    NRef<MQDPFileJobSession> sendSession(NArray* paths, NString* folder) override {
        return make<MQDPFileJobSession>("send " + list(paths) + " -> " + text(folder));
    }
    NRef<MQDPFileJobSession> receiveSession(NArray* paths, NString* folder) override {
        return make<MQDPFileJobSession>("receive " + list(paths) + " -> " + text(folder));
    }
    NResult sessionProgress(MQDPFileJob* job, QDPFileSessionProgress* progress) override {
        if (!job || !ncast<MQDPFileJobSession>(job)) return NResultNotFound;
        *progress = sessionFigures;
        return NResultOK;
    }
    bool hasActiveJobs() override { return false; }
    int64_t bytesSent() override { return 0; }
    int64_t bytesReceived() override { return 0; }
    ReadyCallbacks& readyCallbacks() override { return ready_; }

    uint16_t separatorValue = '/';
    QDPFileSessionProgress sessionFigures;  // what sessionProgress copies out
    std::vector<std::string> cancels;       // the operations of the jobs asked to cancel

private:
    static std::string text(NString* s) { return s ? s->UTF8String() : "NULL"; }
    static std::string list(NArray* paths) {
        std::string out;
        for (uint64_t i = 0; paths && i < paths->count(); ++i)
            out += (i ? "," : "") + text(ncast<NString>(paths->objectAtIndexNoRetain(i)));
        return out;
    }
    template <class Interface>
    NRef<Interface> make(const std::string& operation) {
        NRef<ScriptedJob<Interface>> job = nnew<ScriptedJob<Interface>>();
        job->operation = operation;
        jobs_.emplace_back(job.get());
        return NRef<Interface>(static_cast<Interface*>(job.get()));
    }

    std::vector<NRef<ScriptedJobBase>> jobs_;
    ReadyCallbacks ready_;
};

// A task's reports in order: "event <text>" and "state <state>".
class TaskLog : public NObject {
public:
    static constexpr char kClass[] = "TaskLog";
    const char* className() override { return kClass; }

    void listenTo(QDFXTask* task) {
        task->eventObservers.addFunction(this, &TaskLog::onEvent);
        task->stateObservers.addFunction(this, &TaskLog::onState);
    }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.rfind("event ", 0) == 0) out.push_back(line.substr(6));
        return out;
    }
    static void onEvent(TaskLog* self, NRef<QDFXTask>, NRef<NString> text) {
        self->lines.push_back("event " + std::string(text ? text->UTF8String() : "NULL"));
    }
    static void onState(TaskLog* self, NRef<QDFXTask> task) {
        self->lines.push_back("state " + std::to_string(task->state()));
    }

    std::vector<std::string> lines;
};

// Runs the main run loop until everything posted to it before this call has run (Qt keeps the order
// of posted events).
class MainLoopMark : public NObject {
public:
    static constexpr char kClass[] = "MainLoopMark";
    const char* className() override { return kClass; }
    static void reached(MainLoopMark* self) { self->done = true; }
    bool done = false;
};

inline bool drainMainLoop() {
    NRef<MainLoopMark> mark = nnew<MainLoopMark>();
    NRef<NVoidSelector> selector = NSelectorBase::selectorWithFunction(mark.get(), &MainLoopMark::reached);
    NRunLoop::performSelector(selector.get(), nullptr, false);
    return pumpUntil([&] { return mark->done; });
}

inline std::string utf8(const NRef<NString>& s) {
    return s ? s->UTF8String() : "NULL";
}

// ---- what the controller tests give the file manager controller ----

// The personal folders the local shares list: only those the test names.
class FixedDirectories : public NSystemDirectories {
public:
    const char* className() override { return "FixedDirectories"; }
    NRef<NString> executablePath() override { return nullptr; }
    NRef<NString> appDataFolder(NString*, bool) override { return nullptr; }
    NRef<NString> localAppDataFolder(NString*, bool) override { return nullptr; }
    NRef<NString> commonAppDataFolder(NString*, bool) override { return nullptr; }
    NRef<NString> programDataFolder(NString*, bool) override { return nullptr; }
    NRef<NString> temporaryDirectory() override { return nullptr; }
    NRef<NString> profileDirectory() override { return home(); }
    NRef<NString> homeDirectory() override { return home(); }
    NRef<NString> windowsDirectory() override { return nullptr; }
    NRef<NString> desktopDirectory() override { return nullptr; }
    NRef<NString> documentsDirectory() override {
        return documents.empty() ? nullptr : NString::stringWithUTF8String(documents.c_str());
    }
    NRef<NString> downloadsDirectory() override { return nullptr; }
    NRef<NString> musicDirectory() override { return nullptr; }
    NRef<NString> picturesDirectory() override { return nullptr; }
    NRef<NString> videosDirectory() override { return nullptr; }
    NRef<NString> cachesDirectory() override { return nullptr; }
    NRef<NString> runtimeDirectory() override { return nullptr; }
    NRef<NString> home() {
        return homeFolder.empty() ? nullptr : NString::stringWithUTF8String(homeFolder.c_str());
    }
    std::string homeFolder;
    std::string documents;
};

// Records what the controller asks of its window, as lines.
class RecordingWindow : public NObject, public MQDFXWindowController {
public:
    const char* className() override { return "RecordingWindow"; }
    void* cast(const char* token) override {
        N_CAST_AS(MQDFXWindowController)
        return NObject::cast(token);
    }
    void showWindow() override { calls.push_back("show"); }
    void closeWindow() override { calls.push_back("close"); }
    void updateControls() override { ++controls; }
    void updateTasks() override { ++taskUpdates; }
    void updateEvents() override { ++eventUpdates; }
    void setLocalSelection(NIndexSet* s) override { calls.push_back("localSelection " + text(s)); }
    void setRemoteSelection(NIndexSet* s) override { calls.push_back("remoteSelection " + text(s)); }
    void reloadLocalRow(uint64_t row) override { calls.push_back("reloadLocalRow " + std::to_string(row)); }
    void reloadRemoteRow(uint64_t row) override { calls.push_back("reloadRemoteRow " + std::to_string(row)); }
    void showErrorAndClose(NString* t) override {
        calls.push_back("errorAndClose " + utf8(NRef<NString>(t)));
    }
    void showError(NString* t) override { calls.push_back("error " + utf8(NRef<NString>(t))); }
    void quickLookReceived(NArray* paths) override { calls.push_back("quickLookReceived " + list(paths)); }
    void openReceived(NArray* paths) override { calls.push_back("openReceived " + list(paths)); }
    void addIcon(NData*, int64_t id, bool) override { calls.push_back("addIcon " + std::to_string(id)); }
    void openLocalItems(NArray* paths) override { calls.push_back("openLocal " + list(paths)); }
    void quickLookLocalItems(NArray* paths) override { calls.push_back("quickLookLocal " + list(paths)); }
    void revealLocalItem(NString* path) override { calls.push_back("reveal " + utf8(NRef<NString>(path))); }
    NRef<NArray> localDrives() override { return drives; }
    void changedFilesKept(NArray* paths) override { calls.push_back("kept " + list(paths)); }

    static std::string text(NIndexSet* s) {
        std::string out;
        for (uint64_t i = 0; s && i <= (s->count() ? s->lastIndex() : 0); ++i)
            if (s->count() && s->containsIndex(i)) out += (out.empty() ? "" : ",") + std::to_string(i);
        return "[" + out + "]";
    }
    static std::string list(NArray* paths) {
        std::string out;
        for (uint64_t i = 0; paths && i < paths->count(); ++i)
            out += (i ? "," : "") + utf8(NRef<NString>(ncast<NString>(paths->objectAtIndexNoRetain(i))));
        return out;
    }
    bool saw(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The first call that begins with the prefix, without it; empty when there is none.
    std::string after(const std::string& prefix) const {
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0) return call.substr(prefix.size());
        return std::string();
    }

    std::vector<std::string> calls;
    int controls = 0, taskUpdates = 0, eventUpdates = 0;
    NRef<NArray> drives = NArray::array();
};

class RecordingConnection : public NObject, public MQDFXServerConnection {
public:
    const char* className() override { return "RecordingConnection"; }
    void* cast(const char* token) override {
        N_CAST_AS(MQDFXServerConnection)
        return NObject::cast(token);
    }
    void closeWithDelegate(NObject* object) override { closes.push_back(object); }
    std::vector<NObject*> closes;
};
