// What the local asynchronous file manager shares with the FILE channel's send and receive sessions:
// the path statistics walk and the test of item names received from the other side. (The wire status
// conversions are beside the FILE channel's messages.)
#include "foundation/NLogger.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManager.h"
#include "foundation/thread/NThread.h"
#include "qdp/channels/MQDPFileAsync.h"
#include "qdp/messages/QDPFileMessages.h"

namespace {

constexpr char kQDPFTUtilsTag[] = "QDPFTUtils";

bool isCancelled(MQDPFileCancellator* canceller) {
    return canceller && canceller->isCancelled();
}

NResult statsForFile(NFileManager* manager, NString* path, QDPFileStatistics* statistics,
                     MQDPFTUtilsStatsProgress* progress) {
    NRef<NError> error;
    NRef<NDictionary> attributes = manager->attributesOfItemAtPath(path, &error);
    if (!attributes) {
        NResult code = error ? error->code() : NResultFail;
        nlog(kQDPFTUtilsTag, nullptr, kNLogLevelInfo, "attributes retrieving error: %s", nresultName(code));
        return code;
    }
    NRef<NNumber> size = attributes->numberForKey(kNFileManagerFileSize);
    if (size && size->longLongValue() > 0)
        statistics->totalBytes += static_cast<uint64_t>(size->longLongValue());
    statistics->files += 1;
    if (progress) progress->progress(*statistics);
    return NResultOK;
}

NResult statsForFolder(NFileManager* manager, NString* path, QDPFileStatistics* statistics,
                       NRef<NString>* lastPath, MQDPFileCancellator* canceller) {
    NResult result = NResultOK;
    NRef<NDirectoryEnumerator> enumerator = manager->enumeratorAtPath(path, &result);
    if (!enumerator) return result < NResultOK ? result : NResultFail;
    for (;;) {
        NRef<NString> name = ncast<NString>(enumerator->nextObject());
        if (!name) break;
        if (isCancelled(canceller)) return NResultCancelled;
        result = QDPFTUtils::statsForPath(path->stringByAppendingPathComponent(name.get()).get(), statistics,
                                          lastPath, canceller);
        if (result < NResultOK) return result;
    }
    statistics->folders += 1;
    return NResultOK;
}

}  // namespace

NResult QDPFTUtils::statsForPath(NString* path, QDPFileStatistics* statistics, NRef<NString>* lastPath,
                                 MQDPFileCancellator* canceller) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !path) return NResultInvalidArguments;
    bool isLink = manager->isSymbolicLink(path);
    if (lastPath) *lastPath = NRef<NString>(path);
    if (NThread::isCurrentThreadCancelled()) return NResultCancelled;
    MQDPFTUtilsStatsProgress* progress = canceller ? ncast<MQDPFTUtilsStatsProgress>(canceller) : nullptr;
    if (isLink) {
        statistics->symbolicLinks += 1;
        return NResultOK;
    }
    bool isFolder = false;
    if (!manager->fileExistsAtPath(path, &isFolder)) return NResultFail;
    if (!isFolder) return statsForFile(manager.get(), path, statistics, progress);
    return statsForFolder(manager.get(), path, statistics, lastPath, canceller);
}

NResult QDPFTUtils::statsForPaths(NArray* paths, QDPFileStatistics* statistics, NRef<NString>* lastPath,
                                  MQDPFileCancellator* canceller) {
    uint64_t count = paths ? paths->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (isCancelled(canceller)) return NResultCancelled;
        NRef<NString> path = ncast<NString>(paths->objectAtIndex(i));
        NResult result = statsForPath(path.get(), statistics, lastPath, canceller);
        if (result < NResultOK) return result;
    }
    return NResultOK;
}

bool QDPFTUtils::isValidItemName(NString* name) {
    if (!name) return false;
    if (name->isEqual(NSTR(".")) || name->isEqual(NSTR(".."))) return false;
    NRef<NMutableString> trimmed = name->stringByTrimmingWhitespace();
    if (!trimmed || trimmed->length() == 0) return false;
    // On this system "/" separates folders (a name holding one would reach outside the folder it is
    // meant for) and a zero character ends the name early: both are refused like the backslash.
    for (uint64_t i = 0; i < name->length(); ++i) {
        char16_t unit = name->characterAtIndex(i);
        if (unit == u'\\' || unit == u'/' || unit == 0) return false;
    }
    return true;
}
