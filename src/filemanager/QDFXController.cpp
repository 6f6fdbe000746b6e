#include "filemanager/QDFXController.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filemanager/QDFXBrowseDirTask.h"
#include "filemanager/QDFXItemsTasks.h"
#include "filemanager/QDFXSessionTask.h"
#include "filemanager/QDFXSingleJobTasks.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "foundation/text/NLocalize.h"
#include "foundation/time/NDate.h"
#include "qdp/channels/QDPFileManagerAsync.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kQDFXControllerTag[] = "FXController";

NRef<NString> qdfxcStr(const char* text) {
    return NString::stringWithUTF8String(text);
}

std::string qdfxcUTF8(NString* text) {
    return text ? std::string(text->UTF8String()) : std::string();
}

bool qdfxcEqual(NString* a, NString* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

NRef<NString> qdfxcAppend(NString* path, NString* name) {
    if (!path) return NRef<NString>(name);
    return path->stringByAppendingPathComponent(name);
}

int32_t qdfxcSign(int64_t value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int32_t qdfxcCompareNumbers(NNumber* a, NNumber* b) {
    if (a->isFloatingPoint() || b->isFloatingPoint()) {
        double x = a->doubleValue(), y = b->doubleValue();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    int64_t x = a->longLongValue(), y = b->longLongValue();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool qdfxcBool(NDictionary* row, const char* key) {
    NRef<NNumber> value = row->numberForKey(qdfxcStr(key).get());
    return value && value->boolValue();
}

int64_t qdfxcCompareRows(NObject* a, NObject* b, void* context);

}  // namespace

// ---- construction and life ----

QDFXController::QDFXController(MQDFXServerConnection* connection, MQDPFileClient* client,
                               RFBServerSettings* settings, const Environment& environment)
    : serverConnection(connection), fileClient(client), serverSettings(settings) {
    if (environment.localFileAPI) {
        localFileManager = environment.localFileAPI;
    } else {
        NRef<NFileManager> manager = NFileManager::defaultManager();
        NRef<QDPFileManagerAsync> async = QDPFileManagerAsync::create(manager.get());
        localFileManager = NRef<MQDPFileAsync>(async.get());
        ownsLocalFileManager_ = true;
    }
    eventsInterval_ = environment.eventsRefreshInterval;
    directories_ =
        environment.systemDirectories ? environment.systemDirectories : NSystemDirectories::create();

    // The connection's private folder: always made new (mode 0700), never an existing one taken over.
    std::string root = environment.temporaryRoot;
    if (root.empty() && directories_) root = qdfxcUTF8(directories_->temporaryDirectory().get());
    if (root.empty()) root = "/tmp";
    std::string uid = settings ? qdfxcUTF8(settings->serverUid().get()) : std::string();
    // The uid names the folder only: anything that could leave the folder or confuse a reader is
    // replaced.
    for (char& c : uid)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == '.') c = '_';
    std::string prefix = "QDFT_" + uid + "_";
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "creating connection temp folder: [%s].",
         (root + "/" + prefix + "XXXXXX").c_str());
    std::string made;
    int made_result = qdfxMakePrivateFolder(root, prefix, &made);
    if (made_result == 0) {
        tempFolder = qdfxcStr(made.c_str());
        ownsTempFolder = true;
    } else {
        nlog(kQDFXControllerTag, this, kNLogLevelWarn, "temp folder [%s] creation error: %s.", root.c_str(),
             std::strerror(-made_result));
        ownsTempFolder = false;
    }

    for (QDFXPane* each : {&local, &remote}) {
        each->isLoading = false;
        each->items = NMutableArray::array();
        each->sortKey = qdfxcStr("name");
        each->sortAscending = true;
        each->backHistory = NMutableArray::array();
        each->recordsHistory = false;
        each->selection = NMutableIndexSet::indexSet();
    }
    char16_t separator = fileClient ? char16_t(fileClient->serverCapsValue()) : u'/';
    if (separator == 0) separator = u'/';
    remote.separator = NString::stringWithCharacters(&separator, 1);
    tasks = NMutableArray::array();
    events = NMutableArray::array();
    showsHiddenFiles = false;
    // This computer writes its paths with slashes.
    local.separator = qdfxcStr("/");
}

NRef<QDFXController> QDFXController::create(MQDFXServerConnection* serverConnection,
                                            MQDPFileClient* fileClient, RFBServerSettings* serverSettings,
                                            const Environment& environment) {
    NRef<QDFXController> controller =
        nnew<QDFXController>(serverConnection, fileClient, serverSettings, environment);
    // The window controller (and its window) hold the controller: made once the controller is owned.
    if (environment.makeWindowController)
        controller->windowController = environment.makeWindowController(controller.get());
    controller->updateLocalShares();
    controller->updateRemoteShares();
    return controller;
}

QDFXController::~QDFXController() {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "dtor.");
    // An owner that let go without clean-up: the timer's selector must not outlive its target.
    if (eventsTimer) eventsTimer->invalidate();
}

void* QDFXController::cast(const char* token) {
    N_CAST_AS(QDFXController)
    return NObject::cast(token);
}

MQDPFileAsync* QDFXController::fileAPI(bool isLocal) {
    return isLocal ? localFileManager.get() : static_cast<MQDPFileAsync*>(fileClient.get());
}

void QDFXController::showWindow() {
    if (windowController) windowController->showWindow();
}

bool QDFXController::canCloseWithoutConfirmation() {
    // Any unfinished send or receive counts, whatever its kind or phase: closing ends the connection
    // and with it the transfer.
    for (uint64_t i = 0; i < tasks->count(); ++i) {
        QDFXSessionTask* session = ncast<QDFXSessionTask>(tasks->objectAtIndexNoRetain(i));
        if (session && !session->isFinished) return false;
    }
    if (quickLookTask && !quickLookTask->isFinished) return false;
    if (openTask && !openTask->isFinished) return false;
    return true;
}

void QDFXController::cleanup() {
    if (cleanedUp) return;
    cleanedUp = true;
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "cleanup.");
    NRef<MQDFXWindowController> window = windowController;
    local.statsTask = nullptr;
    remote.statsTask = nullptr;
    quickLookTask = nullptr;
    openTask = nullptr;
    NRef<NArray> all = NArray::arrayWithArray(tasks.get());
    for (uint64_t i = 0; i < all->count(); ++i) {
        QDFXTask* task = ncast<QDFXTask>(all->objectAtIndexNoRetain(i));
        nlog(kQDFXControllerTag, this, kNLogLevelDebug, "canceling task: %N.", task);
        task->cancel(true);
        task->stateObservers.removeSelectorsForTarget(this);
        task->eventObservers.removeSelectorsForTarget(this);
    }
    tasks->removeAllObjects();
    if (ownsLocalFileManager_)
        if (QDPFileManagerAsync* manager = ncast<QDPFileManagerAsync>(localFileManager.get()))
            manager->stop();
    if (eventsTimer) {
        eventsTimer->invalidate();
        eventsTimer = nullptr;
    }
    removeTempFolder();
    if (window) window->closeWindow();
    windowController = nullptr;
}

void QDFXController::removeTempFolder() {
    if (!ownsTempFolder || !tempFolder) return;
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "removing connection temp folder: [%N].",
         tempFolder.get());
    // Kept: a received file the user changed, and any file the receives did not put there (the user
    // saved it beside the received ones). Removed: unchanged received files, partial ones of a
    // receive that never finished, everything else the folder holds.
    auto keep = [this](const std::string& path) {
        auto found = receivedStamps_.find(path);
        if (found == receivedStamps_.end()) return true;
        if (!found->second.exists) return false;
        return !(qdfxFileStamp(path) == found->second);
    };
    std::vector<std::string> kept;
    int result = qdfxRemoveOwnFolder(qdfxcUTF8(tempFolder.get()), keep, &kept);
    if (result != 0)
        nlog(kQDFXControllerTag, this, kNLogLevelWarn, "connection temp folder [%N] remove error: %s.",
             tempFolder.get(), std::strerror(-result));
    if (!kept.empty()) {
        NRef<NMutableArray> paths = NMutableArray::array();
        for (const std::string& path : kept) paths->addObject(qdfxcStr(path.c_str()).get());
        nlog(kQDFXControllerTag, this, kNLogLevelWarn, "kept %llu changed file(s) in [%N].",
             (unsigned long long)kept.size(), tempFolder.get());
        if (windowController) windowController->changedFilesKept(paths.get());
    }
    ownsTempFolder = false;
}

NRef<NString> QDFXController::makeTaskTempFolder() {
    if (!tempFolder) {
        nlog(kQDFXControllerTag, this, kNLogLevelWarn, "no connection temp folder for a task folder.");
        return nullptr;
    }
    NRef<NString> name = NString::stringWithCFormat("%lf_", NDate::date()->secondsSinceReferenceDate());
    std::string made;
    int result = qdfxMakePrivateFolder(qdfxcUTF8(tempFolder.get()), qdfxcUTF8(name.get()), &made);
    if (result != 0) {
        nlog(kQDFXControllerTag, this, kNLogLevelWarn, "temp folder [%s] creation error: %s.",
             qdfxLogPath(tempFolder.get()), std::strerror(-result));
        return nullptr;
    }
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "creating task temp folder: [%s].", made.c_str());
    return qdfxcStr(made.c_str());
}

// ---- rows and views ----

NRef<QDPFileClientShare> QDFXController::shareAt(QDFXPane& p, uint64_t index) {
    if (!p.shares || index >= p.shares->count()) return nullptr;
    return NRef<QDPFileClientShare>(ncast<QDPFileClientShare>(p.shares->objectAtIndexNoRetain(index)));
}

NRef<NMutableDictionary> QDFXController::rowAt(QDFXPane& p, uint64_t row) {
    if (row >= p.items->count()) return nullptr;
    return NRef<NMutableDictionary>(ncast<NMutableDictionary>(p.items->objectAtIndexNoRetain(row)));
}

NRef<NString> QDFXController::itemPath(NDictionary* row, QDFXPane& p) {
    if (!row) return nullptr;
    if (p.path) {
        NRef<NString> name = row->stringForKey(NSTR("name"));
        return name ? qdfxcAppend(p.path.get(), name.get()) : nullptr;
    }
    NRef<NNumber> index = row->numberForKey(NSTR("shareIndex"));
    NRef<QDPFileClientShare> share = index ? shareAt(p, index->unsignedLongLongValue()) : nullptr;
    return share ? share->path : nullptr;
}

void QDFXController::applyView(QDFXPane& p, NString* path) {
    if (p.recordsHistory) {
        p.backHistory->addObject(p.path ? p.path.get() : NString::string().get());
        p.recordsHistory = false;
    }
    p.path = NRef<NString>(path);
}

void QDFXController::handSelection(NIndexSet* selection, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    p.selection = NMutableIndexSet::indexSetWithIndexSet(selection);
    if (!windowController) return;
    if (isLocal)
        windowController->setLocalSelection(selection);
    else
        windowController->setRemoteSelection(selection);
}

void QDFXController::setListing(NString* path, NArray* entries, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    applyView(p, path);
    NRef<NMutableArray> rows = NMutableArray::array();
    for (uint64_t i = 0; entries && i < entries->count(); ++i) {
        QDPFileDirEntry* entry = ncast<QDPFileDirEntry>(entries->objectAtIndexNoRetain(i));
        if (!entry || !entry->name) continue;
        if (entry->hidden && !showsHiddenFiles) continue;
        bool isDir = entry->type == 1;
        if (entry->type == 3 && entry->hasLinkTargetType) isDir = entry->linkTargetType == 1;
        NRef<NMutableDictionary> row = NMutableDictionary::dictionary();
        row->setObjectForKey(NNumber::numberWithUnsignedChar(entry->type).get(), NSTR("type"));
        row->setObjectForKey(NNumber::numberWithLongLong(entry->size).get(), NSTR("size"));
        NRef<NString> sizeText =
            isDir || entry->size < 0 ? NString::string() : qdfxSizeText(uint64_t(entry->size));
        row->setObjectForKey(sizeText.get(), NSTR("sizeString"));
        row->setObjectForKey(entry->name.get(), NSTR("name"));
        row->setObjectForKey(NNumber::numberWithBool(isDir).get(), NSTR("isDir"));
        if (entry->creationDate) row->setObjectForKey(entry->creationDate.get(), NSTR("creationDate"));
        if (entry->modificationDate)
            row->setObjectForKey(entry->modificationDate.get(), NSTR("modificationDate"));
        rows->addObject(row.get());
    }
    showRows(rows.get(), false, isLocal);
}

void QDFXController::showShares(bool isLocal) {
    QDFXPane& p = pane(isLocal);
    applyView(p, nullptr);
    NRef<NMutableArray> rows = NMutableArray::array();
    for (uint64_t i = 0; p.shares && i < p.shares->count(); ++i) {
        QDPFileClientShare* share = ncast<QDPFileClientShare>(p.shares->objectAtIndexNoRetain(i));
        if (!share) continue;
        NRef<NMutableString> name = NMutableString::string();
        if (share->name) name->appendString(share->name.get());
        if (!qdfxcEqual(share->name.get(), share->nativePath.get()) && !(share->flags & kQDFXShareDrive) &&
            share->nativePath) {
            name->appendUTF8String(" (");
            name->appendString(share->nativePath.get());
            name->appendUTF8String(")");
        }
        NRef<NMutableDictionary> row = NMutableDictionary::dictionary();
        row->setObjectForKey(NNumber::numberWithInt(0).get(), NSTR("type"));
        row->setObjectForKey(NNumber::numberWithInt(-1).get(), NSTR("size"));
        row->setObjectForKey(NString::string().get(), NSTR("sizeString"));
        row->setObjectForKey(name.get(), NSTR("name"));
        row->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("isDir"));
        row->setObjectForKey(NNumber::numberWithUnsignedLongLong(i).get(), NSTR("shareIndex"));
        row->setObjectForKey(NNumber::numberWithUnsignedInt(share->flags).get(), NSTR("shareFlags"));
        row->setObjectForKey(share->nativePath ? share->nativePath.get() : NString::string().get(),
                             NSTR("shareNativePath"));
        rows->addObject(row.get());
    }
    showRows(rows.get(), true, isLocal);
}

void QDFXController::showRows(NMutableArray* rows, bool shares, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    p.items = NRef<NMutableArray>(rows);
    sortItems(isLocal);
    NRef<NMutableIndexSet> selection;
    if (p.pathToSelect) {
        selection = shares ? sharesMatchingPath(p.pathToSelect.get(), isLocal)
                           : rowsMatchingPath(p.pathToSelect.get(), isLocal);
        p.pathToSelect = nullptr;
    } else {
        selection = selectionFromNames(isLocal);
    }
    handSelection(selection.get(), isLocal);
}

// ---- sorting ----

int32_t QDFXController::compareByName(NDictionary* a, NDictionary* b, bool ascending) {
    bool aDir = qdfxcBool(a, "isDir"), bDir = qdfxcBool(b, "isDir");
    if (aDir != bDir) return aDir ? -1 : 1;
    NRef<NString> an = a->stringForKey(NSTR("name")), bn = b->stringForKey(NSTR("name"));
    if (!an || !bn) return an ? 1 : (bn ? -1 : 0);
    int32_t order = an->compareOptions(bn.get(), kNStringCaseInsensitive);
    return ascending ? order : -order;
}

int32_t QDFXController::compareBySize(NDictionary* a, NDictionary* b, bool ascending) {
    bool aDir = qdfxcBool(a, "isDir"), bDir = qdfxcBool(b, "isDir");
    if (aDir != bDir) return aDir ? -1 : 1;
    auto byName = [&]() {
        NRef<NString> an = a->stringForKey(NSTR("name")), bn = b->stringForKey(NSTR("name"));
        if (!an || !bn) return an ? 1 : (bn ? -1 : 0);
        return qdfxcSign(an->compareCString(bn->UTF8String(), NStringEncodingUTF8));
    };
    if (!aDir) {
        NRef<NNumber> as = a->numberForKey(NSTR("size")), bs = b->numberForKey(NSTR("size"));
        if (!as || !bs) return as ? -1 : (bs ? 1 : 0);
        int32_t order = qdfxcCompareNumbers(as.get(), bs.get());
        return ascending ? order : -order;
    }
    NRef<NNumber> at = qdfxcBool(a, "isSizeNotReady") ? nullptr : a->numberForKey(NSTR("dirSize"));
    NRef<NNumber> bt = qdfxcBool(b, "isSizeNotReady") ? nullptr : b->numberForKey(NSTR("dirSize"));
    if (at && bt) {
        int32_t order = qdfxcCompareNumbers(at.get(), bt.get());
        if (order == 0) return byName();
        return ascending ? order : -order;
    }
    if (at || bt) return at ? -1 : 1;
    return byName();
}

namespace {

int32_t qdfxcCompareDates(NDictionary* a, NDictionary* b, const char* key, bool ascending) {
    NRef<NDate> ad = a->dateForKey<NDate>(qdfxcStr(key).get()),
                bd = b->dateForKey<NDate>(qdfxcStr(key).get());
    if (ad && bd) {
        double x = ad->timeIntervalSince1970(), y = bd->timeIntervalSince1970();
        int32_t order = x < y ? -1 : (x > y ? 1 : 0);
        return ascending ? order : -order;
    }
    if (ad) return -1;
    if (bd) return 1;
    return QDFXController::compareByName(a, b, ascending);
}

}  // namespace

int32_t QDFXController::compareByCreationDate(NDictionary* a, NDictionary* b, bool ascending) {
    return qdfxcCompareDates(a, b, "creationDate", ascending);
}

int32_t QDFXController::compareByModificationDate(NDictionary* a, NDictionary* b, bool ascending) {
    return qdfxcCompareDates(a, b, "modificationDate", ascending);
}

int32_t QDFXController::compareShares(NDictionary* a, NDictionary* b, bool ascending) {
    NRef<NNumber> af = a->numberForKey(NSTR("shareFlags")), bf = b->numberForKey(NSTR("shareFlags"));
    bool aDrive = af && (af->unsignedIntValue() & kQDFXShareDrive);
    bool bDrive = bf && (bf->unsignedIntValue() & kQDFXShareDrive);
    if (aDrive != bDrive) return aDrive ? -1 : 1;
    NRef<NString> an = a->stringForKey(NSTR("shareNativePath")),
                  bn = b->stringForKey(NSTR("shareNativePath"));
    if (!an || !bn) return an ? 1 : (bn ? -1 : 0);
    int32_t order = an->compareOptions(bn.get(), kNStringCaseInsensitive);
    return ascending ? order : -order;
}

namespace {

struct QDFXSortContext {
    int32_t (*compare)(NDictionary*, NDictionary*, bool);
    bool ascending;
};

int64_t qdfxcCompareRows(NObject* a, NObject* b, void* context) {
    QDFXSortContext* sort = static_cast<QDFXSortContext*>(context);
    NDictionary* x = ncast<NDictionary>(a);
    NDictionary* y = ncast<NDictionary>(b);
    if (!x || !y) return x ? -1 : (y ? 1 : 0);
    return sort->compare(x, y, sort->ascending);
}

}  // namespace

void QDFXController::sortItems(bool isLocal) {
    QDFXPane& p = pane(isLocal);
    QDFXSortContext context{&QDFXController::compareByName, p.sortAscending};
    if (!p.path) {
        context.compare = &QDFXController::compareShares;
    } else if (qdfxcEqual(p.sortKey.get(), NSTR("size"))) {
        context.compare = &QDFXController::compareBySize;
    } else if (qdfxcEqual(p.sortKey.get(), NSTR("cDate"))) {
        context.compare = &QDFXController::compareByCreationDate;
    } else if (qdfxcEqual(p.sortKey.get(), NSTR("mDate"))) {
        context.compare = &QDFXController::compareByModificationDate;
    }
    p.items->sortUsingFunction(&qdfxcCompareRows, &context);
}

// ---- selection ----

void QDFXController::rememberSelection(bool isLocal) {
    QDFXPane& p = pane(isLocal);
    NRef<NMutableArray> names = NMutableArray::array();
    for (uint64_t i = 0; i < p.items->count(); ++i) {
        if (!p.selection->containsIndex(i)) continue;
        NRef<NMutableDictionary> row = rowAt(p, i);
        NRef<NString> name = row ? row->stringForKey(NSTR("name")) : nullptr;
        if (name) names->addObject(name.get());
    }
    p.selectedNames = NRef<NArray>(names.get());
}

NRef<NMutableIndexSet> QDFXController::selectionFromNames(bool isLocal) {
    QDFXPane& p = pane(isLocal);
    NRef<NMutableIndexSet> result = NMutableIndexSet::indexSet();
    if (!p.selectedNames) return result;
    for (uint64_t i = 0; i < p.items->count(); ++i) {
        NRef<NString> name = rowAt(p, i)->stringForKey(NSTR("name"));
        if (name && p.selectedNames->containsObject(name.get())) result->addIndex(i);
    }
    return result;
}

NRef<NMutableIndexSet> QDFXController::rowsMatchingPath(NString* path, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    NRef<NMutableIndexSet> result = NMutableIndexSet::indexSet();
    if (!p.path || !path) return result;
    for (uint64_t i = 0; i < p.items->count(); ++i) {
        NRef<NString> name = rowAt(p, i)->stringForKey(NSTR("name"));
        if (name && qdfxcEqual(qdfxcAppend(p.path.get(), name.get()).get(), path)) result->addIndex(i);
    }
    return result;
}

NRef<NMutableIndexSet> QDFXController::sharesMatchingPath(NString* path, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    NRef<NMutableIndexSet> result = NMutableIndexSet::indexSet();
    for (uint64_t i = 0; i < p.items->count(); ++i) {
        NRef<NNumber> index = rowAt(p, i)->numberForKey(NSTR("shareIndex"));
        NRef<QDPFileClientShare> share = index ? shareAt(p, index->unsignedLongLongValue()) : nullptr;
        if (share && share->path && qdfxcEqual(share->path.get(), path)) result->addIndex(i);
    }
    return result;
}

// ---- statistics ----

void QDFXController::applyStats(NDictionary* stats, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    if (!p.path || !stats) return;
    for (uint64_t i = 0; i < p.items->count(); ++i) {
        NRef<NMutableDictionary> row = rowAt(p, i);
        NRef<NString> name = row->stringForKey(NSTR("name"));
        if (!name) continue;
        NRef<NDictionary> entry = stats->dictionaryForKey(qdfxcAppend(p.path.get(), name.get()).get());
        if (!entry) continue;
        row->setObjectForKey(NNumber::numberWithBool(entry->boolForKey(NSTR("isRunning"))).get(),
                             NSTR("isSizeNotReady"));
        NRef<NNumber> status = entry->numberForKey(NSTR("status"));
        if (status && status->longLongValue() != 0) {
            row->setObjectForKey(NString::string().get(), NSTR("sizeString"));
            continue;
        }
        NRef<NNumber> bytes = entry->numberForKey(NSTR("bytes"));
        if (!bytes) continue;
        row->setObjectForKey(bytes.get(), NSTR("dirSize"));
        row->setObjectForKey(qdfxSizeText(bytes->unsignedLongLongValue()).get(), NSTR("sizeString"));
    }
    rememberSelection(isLocal);
    sortItems(isLocal);
    NRef<NMutableIndexSet> selection = selectionFromNames(isLocal);
    handSelection(selection.get(), isLocal);
}

// ---- navigation ----

void QDFXController::navigate(NString* path, bool recordHistory, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    p.recordsHistory = recordHistory;
    if (p.statsTask) p.statsTask->cancel(false);
    if (!path) {
        nlog(kQDFXControllerTag, this, kNLogLevelDebug, "%s: navigating to shares.", side(isLocal));
        showShares(isLocal);
        if (windowController) windowController->updateControls();
        return;
    }
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "%s: navigating to path: [%s].", side(isLocal),
         path->UTF8String());
    p.isLoading = true;
    if (windowController) windowController->updateControls();
    NRef<QDFXBrowseDirTask> task =
        nnew<QDFXBrowseDirTask>(isLocal, fileAPI(isLocal), p.separator.get(), path);
    startTask(task.get(), isLocal);
}

void QDFXController::reload(bool isLocal) {
    QDFXPane& p = pane(isLocal);
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "%s: updating dir: [%s].", side(isLocal),
         qdfxLogPath(p.path.get()));
    if (!p.path) return;  // nothing to re-list at the shares level
    p.isLoading = true;
    if (windowController) windowController->updateControls();
    NRef<QDFXBrowseDirTask> task =
        nnew<QDFXBrowseDirTask>(isLocal, fileAPI(isLocal), p.separator.get(), p.path.get());
    startTask(task.get(), isLocal);
}

void QDFXController::updateLocalShares() {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "local: updating shares.");
    NRef<NMutableArray> shares = NMutableArray::array();
    NRef<NArray> drives = windowController ? windowController->localDrives() : nullptr;
    for (uint64_t i = 0; drives && i < drives->count(); ++i) {
        NDictionary* drive = ncast<NDictionary>(drives->objectAtIndexNoRetain(i));
        NRef<NString> path = drive ? drive->stringForKey(NSTR("path")) : nullptr;
        if (!path) continue;
        NRef<NString> name = drive->stringForKey(NSTR("name"));
        if (!name) name = path->lastPathComponent();
        uint32_t flags = kQDFXShareDrive;
        if (drive->boolForKey(NSTR("isReadCapable"))) flags |= kQDFXShareReadable;
        if (drive->boolForKey(NSTR("isWriteCapable"))) flags |= kQDFXShareWritable;
        NRef<QDPFileClientShare> share = nnew<QDPFileClientShare>();
        share->path = path->pathWithForwardSlashes();
        share->nativePath = path;
        share->name = name;
        share->flags = flags;
        shares->addObject(share.get());
    }
    struct Known {
        NRef<NString> folder;
        const char* name;
        uint32_t flag;
    };
    NSystemDirectories* dirs = directories_.get();
    Known known[] = {
        {dirs ? dirs->homeDirectory() : nullptr, "Home", kQDFXShareHome},
        {dirs ? dirs->desktopDirectory() : nullptr, "Desktop", kQDFXShareDesktop},
        {dirs ? dirs->documentsDirectory() : nullptr, "Documents", kQDFXShareDocuments},
        {dirs ? dirs->downloadsDirectory() : nullptr, "Downloads", kQDFXShareDownloads},
        {dirs ? dirs->musicDirectory() : nullptr, "Music", kQDFXShareMusic},
        {dirs ? dirs->picturesDirectory() : nullptr, "Pictures", kQDFXSharePictures},
        {dirs ? dirs->videosDirectory() : nullptr, "Videos", kQDFXShareVideos},
    };
    for (Known& each : known) {
        if (!each.folder) continue;
        NRef<QDPFileClientShare> share = nnew<QDPFileClientShare>();
        share->path = each.folder->pathWithForwardSlashes();
        share->nativePath = each.folder;
        share->name = nlocalize(each.name, "[Desktop] FT - share name");
        share->flags = each.flag;
        shares->addObject(share.get());
    }
    local.shares = NRef<NArray>(shares.get());
    showShares(true);
    if (windowController) windowController->updateControls();
}

void QDFXController::updateRemoteShares() {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "remote: updating shares.");
    remote.isLoading = true;
    if (windowController) windowController->updateControls();
    if (!fileClient) return;
    NRef<QDFXSharesTask> task = nnew<QDFXSharesTask>(fileClient.get());
    startRemoteTask(task.get());
}

NRef<NArray> QDFXController::pathSelectorItems(bool isLocal) {
    QDFXPane& p = pane(isLocal);
    NRef<NMutableArray> items = NMutableArray::array();
    items->addObject(nlocalize("All shares", "[Desktop] FT - shares selector").get());
    if (!p.path) return NRef<NArray>(items.get());
    NRef<QDPFileClientShare> share = shareAt(p, p.shareIndex);
    NRef<NString> root = share && share->nativePath ? share->nativePath : NString::string();
    items->addObject(root.get());
    NRef<NArray> components = p.path->pathComponents();
    NRef<NString> cumulative = NString::string();
    for (uint64_t i = 0; components && i < components->count(); ++i) {
        NString* component = ncast<NString>(components->objectAtIndexNoRetain(i));
        cumulative = cumulative->length() ? cumulative->stringByAppendingPathComponent(component)
                                          : NRef<NString>(component);
        NRef<NString> written = cumulative->pathWithSeparator(p.separator.get());
        if (root->rangeOfString(written.get()).location != NNotFound) continue;
        items->addObject(written.get());
    }
    return NRef<NArray>(items.get());
}

NRef<NString> QDFXController::remoteItemPath(int64_t row) {
    if (row < 0) return remote.path;
    return itemPath(rowAt(remote, uint64_t(row)).get(), remote);
}

bool QDFXController::canSend() {
    return local.path && remote.path && local.selection->count() > 0 && !local.isLoading && !remote.isLoading;
}

bool QDFXController::canReceive() {
    return local.path && remote.path && remote.selection->count() > 0 && !remote.isLoading;
}

bool QDFXController::remoteCanDropAtRow(int64_t row) {
    if (remote.isLoading) return false;
    if (row < 0) return remote.path != nullptr;
    NRef<NMutableDictionary> item = rowAt(remote, uint64_t(row));
    return item && qdfxcBool(item.get(), "isDir");
}

// ---- tasks ----

void QDFXController::startTask(QDFXTask* task, bool isLocal) {
    if (cleanedUp || !task) return;
    tasks->addObject(task);
    if (isLocal) {
        task->stateObservers.addFunctionOnMainThread(this, &QDFXController::onLocalTaskState);
        task->eventObservers.addFunctionOnMainThread(this, &QDFXController::onLocalTaskEvent);
    } else {
        task->stateObservers.addFunctionOnMainThread(this, &QDFXController::onRemoteTaskState);
        task->eventObservers.addFunctionOnMainThread(this, &QDFXController::onRemoteTaskEvent);
    }
    task->start();
}

void QDFXController::onLocalTaskState(QDFXController* self, NRef<QDFXTask> task) {
    self->taskStateChanged(task.get(), true);
}

void QDFXController::onRemoteTaskState(QDFXController* self, NRef<QDFXTask> task) {
    self->taskStateChanged(task.get(), false);
}

void QDFXController::onLocalTaskEvent(QDFXController*, NRef<QDFXTask>, NRef<NString>) {
    // Local tasks' lines reach no log.
}

void QDFXController::onRemoteTaskEvent(QDFXController* self, NRef<QDFXTask>, NRef<NString> line) {
    if (self->cleanedUp || !line) return;
    NRef<NDate> now = NDate::date();
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(now.get(), NSTR("timestamp"));
    entry->setObjectForKey(line.get(), NSTR("text"));
    NRef<NMutableString> logLine = NMutableString::string();
    logLine->appendUTF8String("[");
    if (!self->dateFormatter_) self->dateFormatter_ = NDateFormatter::create();
    if (self->dateFormatter_) {
        if (NRef<NString> when = self->dateFormatter_->stringFromDate(now.get()))
            logLine->appendString(when.get());
    }
    logLine->appendUTF8String("] ");
    logLine->appendString(line.get());
    entry->setObjectForKey(logLine.get(), NSTR("logLine"));
    self->events->addObject(entry.get());
    if (!self->eventsTimer) {
        NRef<NTimer::Selector> tick =
            NSelectorBase::selectorWithFunction(self, &QDFXController::onEventsTimer);
        self->eventsTimer = NTimer::scheduledTimer(self->eventsInterval_, tick.get(), true, nullptr);
        self->eventsCountShown = int64_t(self->events->count());
        if (self->windowController) self->windowController->updateEvents();
    }
}

void QDFXController::onEventsTimer(QDFXController* self, NRef<NTimer>) {
    self->eventsTimerFired();
}

void QDFXController::eventsTimerFired() {
    if (cleanedUp) return;
    if (int64_t(events->count()) == eventsCountShown) {
        if (eventsTimer) eventsTimer->invalidate();
        eventsTimer = nullptr;
        return;
    }
    eventsCountShown = int64_t(events->count());
    if (windowController) windowController->updateEvents();
}

void QDFXController::taskStateChanged(QDFXTask* task, bool isLocal) {
    if (cleanedUp) return;
    QDFXPane& p = pane(isLocal);
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "%s task state changed: %N, isFinished %d, state %d.",
         side(isLocal), task, int(task->isFinished), int(task->state()));
    if (task->isFinished) {
        bool refresh = false;
        if (ncast<QDFXSharesTask>(task) || ncast<QDFXBrowseDirTask>(task)) {
            p.isLoading = false;
            refresh = true;
        }
        bool done = task->state() == QDFXTaskStateDone;
        bool dropEvenIfListed = false;
        if (QDFXBrowseDirTask* browse = ncast<QDFXBrowseDirTask>(task)) {
            if (done) setListing(browse->directory.get(), browse->entries.get(), isLocal);
        } else if (QDFXCreateDirTask* create = ncast<QDFXCreateDirTask>(task)) {
            p.pathToSelect = create->directory;
            reload(isLocal);
        } else if (ncast<QDFXDeleteItemsTask>(task)) {
            reload(isLocal);
        } else if (QDFXRenameTask* renamed = ncast<QDFXRenameTask>(task)) {
            if (done) {
                p.pathToSelect = renamed->newPath;
                reload(isLocal);
            }
        } else if (QDFXStatsTask* stats = ncast<QDFXStatsTask>(task)) {
            applyStats(stats->results.get(), isLocal);
            p.statsTask = nullptr;
        } else if (ncast<QDFXGetIconTask>(task)) {
            applyIcon(task, isLocal);
        } else if (QDFXSharesTask* shares = ncast<QDFXSharesTask>(task)) {
            if (!done) {
                nlog(kQDFXControllerTag, this, kNLogLevelWarn, "failed to get shares, terminating.");
                if (windowController)
                    windowController->showErrorAndClose(
                        nlocalize("Failed to get the shares list.", "[Desktop] FT - error message").get());
            } else {
                remote.shares = shares->shareList ? shares->shareList : NArray::array();
                showShares(false);
            }
        } else if (QDFXSessionTask* session = ncast<QDFXSessionTask>(task)) {
            if (session->isLocal && remote.path) reloadRemote();
            if (!session->isLocal && local.path) reloadLocal();
            if (task == quickLookTask.get()) {
                if (done && quickLookPaths) {
                    stampReceived(quickLookPaths.get());
                    if (windowController) windowController->quickLookReceived(quickLookPaths.get());
                    dropEvenIfListed = true;
                }
                quickLookTask = nullptr;
            }
            if (task == openTask.get()) {
                if (done && openPaths) {
                    stampReceived(openPaths.get());
                    if (windowController) windowController->openReceived(openPaths.get());
                    dropEvenIfListed = true;
                }
                openTask = nullptr;
            }
        }
        if (!task->isListed || dropEvenIfListed) tasks->removeObject(task);
        if (refresh && windowController) windowController->updateControls();
    } else if (QDFXStatsTask* stats = ncast<QDFXStatsTask>(task)) {
        applyStats(stats->results.get(), isLocal);
    }
    if (windowController) windowController->updateTasks();
}

void QDFXController::applyIcon(QDFXTask* task, bool isLocal) {
    QDFXGetIconTask* icon = ncast<QDFXGetIconTask>(task);
    QDFXPane& p = pane(isLocal);
    int64_t last = -1;
    for (uint64_t i = 0; i < p.items->count(); ++i) {
        NRef<NMutableDictionary> row = rowAt(p, i);
        if (qdfxcEqual(itemPath(row.get(), p).get(), icon->iconPath.get())) {
            row->setObjectForKey(NNumber::numberWithLongLong(icon->cacheID).get(), NSTR("iconCacheID"));
            last = int64_t(i);
        }
    }
    if (last >= 0 && windowController) {
        if (isLocal)
            windowController->reloadLocalRow(uint64_t(last));
        else
            windowController->reloadRemoteRow(uint64_t(last));
    }
    if (icon->iconData && windowController)
        windowController->addIcon(icon->iconData.get(), icon->cacheID, isLocal);
}

void QDFXController::stampReceived(NArray* paths) {
    for (uint64_t i = 0; i < paths->count(); ++i) {
        std::string path = qdfxcUTF8(ncast<NString>(paths->objectAtIndexNoRetain(i)));
        receivedStamps_[path] = qdfxFileStamp(path);
    }
}

void QDFXController::createDir(NString* path, bool isLocal) {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "%s: creating dir: [%s].", side(isLocal),
         qdfxLogPath(path));
    NRef<QDFXCreateDirTask> task =
        nnew<QDFXCreateDirTask>(isLocal, fileAPI(isLocal), pane(isLocal).separator.get(), path);
    startTask(task.get(), isLocal);
}

void QDFXController::deleteItems(NArray* paths, bool isLocal) {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "%s: deleting:", side(isLocal));
    nlogObject(kQDFXControllerTag, this, kNLogLevelDebug, paths);
    NRef<QDFXDeleteItemsTask> task =
        nnew<QDFXDeleteItemsTask>(isLocal, fileAPI(isLocal), pane(isLocal).separator.get(), paths);
    startTask(task.get(), isLocal);
}

void QDFXController::renameItem(NString* path, NString* newPath, bool isLocal) {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "%s: renaming.", side(isLocal));
    NRef<QDFXRenameTask> task =
        nnew<QDFXRenameTask>(isLocal, fileAPI(isLocal), pane(isLocal).separator.get(), path, newPath);
    startTask(task.get(), isLocal);
}

void QDFXController::getStats(NArray* paths, bool isLocal) {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "%s: getting stats:", side(isLocal));
    nlogObject(kQDFXControllerTag, this, kNLogLevelDebug, paths);
    QDFXPane& p = pane(isLocal);
    if (p.statsTask) p.statsTask->cancel(false);
    NRef<QDFXStatsTask> task = nnew<QDFXStatsTask>(isLocal, fileAPI(isLocal), p.separator.get(), paths);
    p.statsTask = task;
    startTask(task.get(), isLocal);
}

void QDFXController::sendItems(NArray* paths, NString* remoteFolder) {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "sending:");
    nlogObject(kQDFXControllerTag, this, kNLogLevelDebug, paths);
    if (!fileClient || !paths || paths->count() == 0 || !remoteFolder) return;
    NRef<QDFXSessionTask> task =
        nnew<QDFXSessionTask>(true, fileClient.get(), paths, remoteFolder, QDFXSessionTask::kModeTransfer);
    startRemoteTask(task.get());
}

void QDFXController::receiveItems(NArray* paths, NString* localFolder, bool forQuickLook, bool forOpen) {
    nlog(kQDFXControllerTag, this, kNLogLevelDebug, "receiving:");
    nlogObject(kQDFXControllerTag, this, kNLogLevelDebug, paths);
    if (!fileClient || !paths || paths->count() == 0 || !localFolder) return;
    int32_t mode = forOpen
                       ? QDFXSessionTask::kModeOpen
                       : (forQuickLook ? QDFXSessionTask::kModeQuickLook : QDFXSessionTask::kModeTransfer);
    NRef<QDFXSessionTask> task = nnew<QDFXSessionTask>(false, fileClient.get(), paths, localFolder, mode);
    if (forQuickLook) quickLookTask = task;
    if (forOpen) openTask = task;
    startRemoteTask(task.get());
}

// ---- user operations ----

bool QDFXController::isValidItemName(NString* name) {
    if (!name || name->length() == 0) return false;
    if (name->isEqual(NSTR(".")) || name->isEqual(NSTR(".."))) return false;
    for (uint64_t i = 0; i < name->length(); ++i) {
        char16_t c = name->characterAtIndex(i);
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

void QDFXController::refuseName(NString* name) {
    // The name itself is not logged: it may hold control characters.
    nlog(kQDFXControllerTag, this, kNLogLevelWarn, "refusing a name the user typed.");
    if (windowController)
        windowController->showError(
            nlocalize(
                "A name cannot be empty, \".\" or \"..\", or contain \"/\", \"\\\" or control characters.",
                "[Desktop] FT - error message")
                .get());
}

bool QDFXController::addTaskFolderPath(NString* folder, NDictionary* row, NMutableArray* localPaths) {
    // A remote name becomes a local path: one that could leave the task folder is refused.
    NRef<NString> name = row->stringForKey(NSTR("name"));
    if (!folder || !isValidItemName(name.get())) return false;
    localPaths->addObject(qdfxcAppend(folder, name.get()).get());
    return true;
}

void QDFXController::receiveIntoTaskFolder(NArray* files, NString* folder, NArray* localPaths,
                                           bool forQuickLook) {
    // Noted with an empty stamp until the receive ends (stampReceived): clean-up removes such a
    // partial file and keeps a finished one only if the user changed it.
    for (uint64_t i = 0; i < localPaths->count(); ++i)
        receivedStamps_[qdfxcUTF8(ncast<NString>(localPaths->objectAtIndexNoRetain(i)))] = QDFXFileStamp();
    receiveItems(files, folder, forQuickLook, !forQuickLook);
}

void QDFXController::tellRefusedReceive(NString* folder) {
    nlog(kQDFXControllerTag, this, kNLogLevelWarn, "remote files not received for opening (%s).",
         folder ? "unsafe name" : "no private folder");
    if (!windowController) return;
    windowController->showError(
        folder
            ? nlocalize("Some files have names that cannot be used on this computer; they were not received.",
                        "[Desktop] FT - error message")
                  .get()
            : nlocalize("The files cannot be received: no private temporary folder could be made.",
                        "[Desktop] FT - error message")
                  .get());
}

void QDFXController::home(bool isLocal) {
    nlogAction(kQDFXControllerTag, this, "%s: home.", side(isLocal));
    navigate(nullptr, true, isLocal);
}

void QDFXController::back(bool isLocal) {
    nlogAction(kQDFXControllerTag, this, "%s: back.", side(isLocal));
    QDFXPane& p = pane(isLocal);
    nlogObject(kQDFXControllerTag, this, kNLogLevelDebug, p.backHistory.get());
    if (p.backHistory->count() == 0) return;
    NRef<NString> last(ncast<NString>(p.backHistory->lastObject().get()));
    p.backHistory->removeLastObject();
    navigate(last && last->length() ? last.get() : nullptr, false, isLocal);
}

void QDFXController::dirUp(bool isLocal) {
    nlogAction(kQDFXControllerTag, this, "%s: up.", side(isLocal));
    QDFXPane& p = pane(isLocal);
    if (!p.path) return;
    NRef<QDPFileClientShare> share = shareAt(p, p.shareIndex);
    if (share && share->path && qdfxcEqual(share->path.get(), p.path.get())) {
        nlog(kQDFXControllerTag, this, kNLogLevelDebug, "up on shares level.");
        p.pathToSelect = share->path;
        navigate(nullptr, true, isLocal);
        return;
    }
    p.pathToSelect = p.path;
    NRef<NString> parent = p.path->stringByDeletingLastPathComponent();
    // A share root written with its trailing slash ("D:/") stays in that form, so the listing and
    // a later up compare equal to the share's path.
    if (share && share->path && share->path->length() == parent->length() + 1 &&
        share->path->hasPrefix(parent.get()))
        parent = share->path;
    navigate(parent.get(), true, isLocal);
}

void QDFXController::selectPathItem(uint64_t index, bool isLocal) {
    nlogAction(kQDFXControllerTag, this, "%s: path selector: %llu.", side(isLocal),
               (unsigned long long)index);
    if (index == 0 && (!isLocal || local.shares)) {
        if (isLocal)
            updateLocalShares();
        else
            updateRemoteShares();
        return;
    }
    NRef<NArray> items = pathSelectorItems(isLocal);
    if (index >= items->count()) return;
    NString* written = ncast<NString>(items->objectAtIndexNoRetain(index));
    // The selector shows the side's form; the file APIs take slashes.
    NRef<NString> path = written ? written->pathWithForwardSlashes() : nullptr;
    if (path && !isLocal && remote.separator && !remote.separator->isEqual(NSTR("/"))) {
        NRef<QDPFileClientShare> share = shareAt(remote, remote.shareIndex);
        // A remote root written natively maps back to its share's path.
        if (share && share->nativePath && written->isEqual(share->nativePath.get())) path = share->path;
    } else if (path && isLocal) {
        NRef<QDPFileClientShare> share = shareAt(local, local.shareIndex);
        if (share && share->nativePath && written->isEqual(share->nativePath.get())) path = share->path;
    }
    navigate(path.get(), true, isLocal);
}

void QDFXController::refresh(bool isLocal) {
    nlogAction(kQDFXControllerTag, this, "%s: reload.", side(isLocal));
    rememberSelection(isLocal);
    if (pane(isLocal).path)
        reload(isLocal);
    else if (isLocal)
        updateLocalShares();
    else
        updateRemoteShares();
}

void QDFXController::createDirNamed(NString* name, bool isLocal) {
    nlogAction(kQDFXControllerTag, this, "%s: create.", side(isLocal));
    QDFXPane& p = pane(isLocal);
    if (!p.path) return;
    if (!isValidItemName(name)) return refuseName(name);
    createDir(qdfxcAppend(p.path.get(), name).get(), isLocal);
}

void QDFXController::deleteRows(NArray* rows, bool isLocal) {
    nlogAction(kQDFXControllerTag, this, "%s: delete.", side(isLocal));
    QDFXPane& p = pane(isLocal);
    if (!p.path || !rows) return;
    NRef<NMutableArray> paths = NMutableArray::array();
    for (uint64_t i = 0; i < rows->count(); ++i) {
        NNumber* row = ncast<NNumber>(rows->objectAtIndexNoRetain(i));
        NRef<NString> path = row ? itemPath(rowAt(p, row->unsignedLongLongValue()).get(), p) : nullptr;
        if (path) paths->addObject(path.get());
    }
    if (paths->count() > 0) deleteItems(paths.get(), isLocal);
}

void QDFXController::localSend(NArray* rows, int64_t targetRow) {
    nlogAction(kQDFXControllerTag, this, "local: send.");
    if (!local.path || !rows) return;
    NRef<NMutableArray> paths = NMutableArray::array();
    for (uint64_t i = 0; i < rows->count(); ++i) {
        NNumber* row = ncast<NNumber>(rows->objectAtIndexNoRetain(i));
        NRef<NString> path =
            row ? itemPath(rowAt(local, row->unsignedLongLongValue()).get(), local) : nullptr;
        if (path) paths->addObject(path.get());
    }
    NRef<NString> destination = remoteItemPath(targetRow);
    if (paths->count() > 0 && destination) sendItems(paths.get(), destination.get());
}

void QDFXController::localSendPaths(NArray* paths, int64_t targetRow) {
    nlogAction(kQDFXControllerTag, this, "local: send paths.");
    NRef<NString> destination = remoteItemPath(targetRow);
    if (paths && paths->count() > 0 && destination) sendItems(paths, destination.get());
}

void QDFXController::remoteSend(NArray* rows, int64_t targetRow) {
    nlogAction(kQDFXControllerTag, this, "remote: send.");
    if (!local.path || !remote.path || !rows) return;
    NRef<NMutableArray> paths = NMutableArray::array();
    for (uint64_t i = 0; i < rows->count(); ++i) {
        NNumber* row = ncast<NNumber>(rows->objectAtIndexNoRetain(i));
        NRef<NString> path =
            row ? itemPath(rowAt(remote, row->unsignedLongLongValue()).get(), remote) : nullptr;
        if (path) paths->addObject(path.get());
    }
    NRef<NString> destination = local.path;
    if (targetRow >= 0) {
        NRef<NMutableDictionary> target = rowAt(local, uint64_t(targetRow));
        NRef<NString> name = target ? target->stringForKey(NSTR("name")) : nullptr;
        if (!name) return;
        destination = qdfxcAppend(local.path.get(), name.get());
    }
    if (paths->count() > 0) receiveItems(paths.get(), destination.get(), false, false);
}

void QDFXController::localQuickLook(NArray* rows) {
    nlogAction(kQDFXControllerTag, this, "local: quicklook.");
    quickLook(rows, true);
}

void QDFXController::remoteQuickLook(NArray* rows) {
    nlogAction(kQDFXControllerTag, this, "remote: quicklook.");
    quickLook(rows, false);
}

void QDFXController::quickLook(NArray* rows, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    if (!p.path || !rows) return;
    NRef<NString> folder;
    if (!isLocal) {
        folder = makeTaskTempFolder();
    }
    NRef<NMutableArray> folders = NMutableArray::array();
    NRef<NMutableArray> files = NMutableArray::array();
    NRef<NMutableArray> localPaths = NMutableArray::array();
    uint64_t refused = 0;
    for (uint64_t i = 0; i < rows->count(); ++i) {
        NNumber* number = ncast<NNumber>(rows->objectAtIndexNoRetain(i));
        if (!number) continue;
        uint64_t index = number->unsignedLongLongValue();
        NRef<NMutableDictionary> row = rowAt(p, index);
        NRef<NString> path = itemPath(row.get(), p);
        if (!path) continue;
        if (qdfxcBool(row.get(), "isDir")) {
            folders->addObject(path.get());
            row->setObjectForKey(NSTR("..."), NSTR("sizeString"));
            row->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("isSizeNotReady"));
            if (windowController) {
                if (isLocal)
                    windowController->reloadLocalRow(index);
                else
                    windowController->reloadRemoteRow(index);
            }
            continue;
        }
        if (!isLocal && !addTaskFolderPath(folder.get(), row.get(), localPaths.get())) {
            ++refused;
            continue;
        }
        files->addObject(path.get());
    }
    if (refused) tellRefusedReceive(folder.get());
    if (folders->count() > 0) getStats(folders.get(), isLocal);
    if (files->count() == 0) return;
    if (isLocal) {
        if (windowController) windowController->quickLookLocalItems(files.get());
        return;
    }
    quickLookPaths = NRef<NArray>(localPaths.get());
    receiveIntoTaskFolder(files.get(), folder.get(), localPaths.get(), true);
}

void QDFXController::localOpen(NArray* rows) {
    nlogAction(kQDFXControllerTag, this, "local: open.");
    open(rows, true);
}

void QDFXController::remoteOpen(NArray* rows) {
    nlogAction(kQDFXControllerTag, this, "remote: open.");
    open(rows, false);
}

void QDFXController::open(NArray* rows, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    if (!rows || rows->count() == 0) return;
    if (!p.path) {
        NNumber* first = ncast<NNumber>(rows->objectAtIndexNoRetain(0));
        NRef<NMutableDictionary> row = first ? rowAt(p, first->unsignedLongLongValue()) : nullptr;
        NRef<NNumber> index = row ? row->numberForKey(NSTR("shareIndex")) : nullptr;
        if (!index) return;
        p.shareIndex = index->unsignedLongLongValue();
        NRef<QDPFileClientShare> share = shareAt(p, p.shareIndex);
        navigate(share ? share->path.get() : nullptr, true, isLocal);
        return;
    }
    NRef<NString> folder = isLocal ? nullptr : makeTaskTempFolder();
    NRef<NString> firstFolder;
    NRef<NMutableArray> files = NMutableArray::array();
    NRef<NMutableArray> localPaths = NMutableArray::array();
    uint64_t refused = 0;
    for (uint64_t i = 0; i < rows->count(); ++i) {
        NNumber* number = ncast<NNumber>(rows->objectAtIndexNoRetain(i));
        NRef<NMutableDictionary> row = number ? rowAt(p, number->unsignedLongLongValue()) : nullptr;
        NRef<NString> path = itemPath(row.get(), p);
        if (!path) continue;
        if (qdfxcBool(row.get(), "isDir")) {
            if (!firstFolder) firstFolder = path;
            continue;
        }
        if (!isLocal && !addTaskFolderPath(folder.get(), row.get(), localPaths.get())) {
            ++refused;
            continue;
        }
        files->addObject(path.get());
    }
    if (refused) tellRefusedReceive(folder.get());
    if (firstFolder) navigate(firstFolder.get(), true, isLocal);
    if (files->count() == 0) return;
    if (isLocal) {
        if (windowController) windowController->openLocalItems(files.get());
        return;
    }
    receiveIntoTaskFolder(files.get(), folder.get(), localPaths.get(), false);
    openPaths = NRef<NArray>(localPaths.get());
}

void QDFXController::setSort(NString* key, bool ascending, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    if (qdfxcEqual(key, p.sortKey.get()) && ascending == p.sortAscending) return;
    nlogAction(kQDFXControllerTag, this, "%s: set sort: %N %d.", side(isLocal), key, int(ascending));
    p.sortKey = key ? NRef<NString>(key) : qdfxcStr("name");
    p.sortAscending = ascending;
    rememberSelection(isLocal);
    sortItems(isLocal);
    NRef<NMutableIndexSet> selection = selectionFromNames(isLocal);
    handSelection(selection.get(), isLocal);
}

void QDFXController::selectionChanged(NIndexSet* rows, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    p.selection = rows ? NMutableIndexSet::indexSetWithIndexSet(rows) : NMutableIndexSet::indexSet();
    if (windowController) windowController->updateControls();
}

void QDFXController::rename(uint64_t row, NString* name, bool isLocal) {
    nlogAction(kQDFXControllerTag, this, "%s: rename: %llu, [%s].", side(isLocal), (unsigned long long)row,
               qdfxLogPath(name));
    QDFXPane& p = pane(isLocal);
    NRef<NMutableDictionary> item = rowAt(p, row);
    if (!p.path || !item) return;
    NRef<NString> old = item->stringForKey(NSTR("name"));
    if (!old) return;
    if (qdfxcEqual(old.get(), name)) {
        nlog(kQDFXControllerTag, this, kNLogLevelDebug, "name was not changed.");
        return;
    }
    if (!isValidItemName(name)) return refuseName(name);
    renameItem(qdfxcAppend(p.path.get(), old.get()).get(), qdfxcAppend(p.path.get(), name).get(), isLocal);
}

void QDFXController::localReveal(uint64_t row) {
    nlogAction(kQDFXControllerTag, this, "local: reveal: %llu.", (unsigned long long)row);
    NRef<NMutableDictionary> item = rowAt(local, row);
    if (!item || !windowController) return;
    if (!local.path) {
        NRef<NNumber> index = item->numberForKey(NSTR("shareIndex"));
        if (!index) return;
        local.shareIndex = index->unsignedLongLongValue();
    }
    NRef<NString> path = itemPath(item.get(), local);
    if (path) windowController->revealLocalItem(path.get());
}

NRef<NString> QDFXController::largeTransferWarning() {
    uint64_t sum = 0;
    bool unknown = false;
    uint64_t files = 0;
    for (uint64_t i = 0; i < remote.items->count(); ++i) {
        if (!remote.selection->containsIndex(i)) continue;
        NRef<NMutableDictionary> row = rowAt(remote, i);
        if (qdfxcBool(row.get(), "isDir")) continue;
        ++files;
        NRef<NNumber> size = row->numberForKey(NSTR("size"));
        if (!size || size->longLongValue() < 0) {
            unknown = true;
            continue;
        }
        sum += size->unsignedLongLongValue();
    }
    if (files == 0) return nullptr;
    NRef<NString> sizeText;
    if (unknown) {
        // A size the remote side does not know may be any size: say so rather than guess.
        sizeText = nlocalize("unknown size", "[Desktop] FT - size string; size not known");
    } else if (sum <= kQDFXLargeTransferBytes) {
        return nullptr;
    } else if (sum >= 1073741824ull) {
        sizeText = qdfxFormat("%.2f GB", "[Desktop] FT - size string; size in gigabytes",
                              double(sum) / 1073741824.0);
    } else {
        sizeText =
            qdfxFormat("%.1f MB", "[Desktop] FT - size string; size in megabytes", double(sum) / 1048576.0);
    }
    return qdfxFormat("You will transfer a large amount of data (%N).",
                      "[Desktop] FT - large files alert; size string", sizeText.get());
}

// ---- services ----

NRef<NMutableArray> QDFXController::visibleTasks() {
    NRef<NMutableArray> result = NMutableArray::array();
    for (uint64_t i = tasks->count(); i > 0; --i) {
        QDFXTask* task = ncast<QDFXTask>(tasks->objectAtIndexNoRetain(i - 1));
        if (task && task->isListed) result->addObject(task);
    }
    return result;
}

void QDFXController::clearFinishedTasks() {
    nlogAction(kQDFXControllerTag, this, "clear finished tasks.");
    NRef<NMutableArray> finished = NMutableArray::array();
    for (uint64_t i = 0; i < tasks->count(); ++i) {
        QDFXTask* task = ncast<QDFXTask>(tasks->objectAtIndexNoRetain(i));
        if (task && task->isFinished) finished->addObject(task);
    }
    for (uint64_t i = 0; i < finished->count(); ++i) tasks->removeObject(finished->objectAtIndexNoRetain(i));
    if (windowController) windowController->updateTasks();
}

NRef<NString> QDFXController::eventsLogText() {
    NRef<NMutableString> text = NMutableString::string();
    bool first = true;
    for (uint64_t i = 0; i < events->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(events->objectAtIndexNoRetain(i));
        NRef<NString> line = entry ? entry->stringForKey(NSTR("logLine")) : nullptr;
        if (!line) continue;
        if (!first) text->appendUTF8String("\r\n");
        text->appendString(line.get());
        first = false;
    }
    return NRef<NString>(text.get());
}

void QDFXController::requestIcon(uint64_t row, bool isLocal) {
    QDFXPane& p = pane(isLocal);
    NRef<NString> path = itemPath(rowAt(p, row).get(), p);
    if (!path) return;
    for (uint64_t i = 0; i < tasks->count(); ++i) {
        QDFXGetIconTask* icon = ncast<QDFXGetIconTask>(tasks->objectAtIndexNoRetain(i));
        if (icon && icon->isLocal == isLocal && qdfxcEqual(icon->iconPath.get(), path.get())) return;
    }
    NRef<QDFXGetIconTask> task =
        nnew<QDFXGetIconTask>(isLocal, fileAPI(isLocal), p.separator.get(), path.get());
    startTask(task.get(), isLocal);
}

void QDFXController::toggleShowHiddenFiles() {
    showsHiddenFiles = !showsHiddenFiles;
    if (local.path) {
        rememberLocalSelection();
        reloadLocal();
    }
    if (remote.path) {
        rememberRemoteSelection();
        reloadRemote();
    }
}

NRef<NString> QDFXController::remoteName() {
    return serverSettings ? serverSettings->name() : nullptr;
}

void QDFXController::windowClosedByUser() {
    if (serverConnection) serverConnection->closeWithDelegate(nullptr);
}
