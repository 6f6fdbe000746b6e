#include "filemanager/QDFXTask.h"

#include "connection/QDRemoteConnectionInfo.h"

#include <cstdarg>

#include "foundation/core/NResult.h"
#include "foundation/text/NLocalize.h"

void* QDFXTask::cast(const char* token) {
    N_CAST_AS(QDFXTask)
    return NObject::cast(token);
}

QDFXTask::~QDFXTask() {
    // The observer lists go in the reverse order of their declaration: states, then events.
    stateObservers.removeAll();
    eventObservers.removeAll();
}

void QDFXTask::cancel(bool) {}

int32_t QDFXTask::state() {
    if (!isFinished) return QDFXTaskStateRunning;
    return result != 0 ? QDFXTaskStateFailed : QDFXTaskStateDone;
}

float QDFXTask::progress() {
    return -1.0f;
}

NRef<NString> QDFXTask::statusText() {
    NRef<NMutableString> text = NMutableString::string();
    if (!isFinished) {
        text->appendString(qdfxText("Running", "[Desktop] FT Task - progress string").get());
    } else if (result == 0) {
        text->appendString(qdfxText("Done", "[Desktop] FT Task - progress string").get());
    } else if (result == NResultCancelled.code()) {
        text->appendString(qdfxText("Canceled", "[Desktop] FT Task - progress string").get());
    } else {
        if (path) {
            text->appendString(path.get());
            text->appendUTF8String(": ");
        }
        text->appendString(
            qdfxFormat("error: %s", "[Desktop] FT Task - progress string; path precedes", nresultName(result))
                .get());
        if (failureReason && failureReason->length() > 0) {
            text->appendUTF8String(" (");
            text->appendString(failureReason.get());
            text->appendUTF8String(")");
        }
    }
    return text;
}

void QDFXTask::postEvent(NString* line) {
    eventObservers.perform(NRef<QDFXTask>(this), NRef<NString>(line));
}

void QDFXTask::notifyState() {
    stateObservers.perform(NRef<QDFXTask>(this));
}

NRef<NString> QDFXTask::sidePath(NString* item) {
    if (!item) return NRef<NString>();
    if (!separator) return NRef<NString>(item);
    return item->pathWithSeparator(separator.get());
}

// ---- helpers ----

NRef<NString> qdfxText(const char* text, const char* comment) {
    return nlocalize(text, comment);
}

NRef<NString> qdfxFormat(const char* format, const char* comment, ...) {
    NRef<NString> localized = nlocalize(format, comment);
    va_list arguments;
    va_start(arguments, comment);
    NRef<NString> text = NString::stringWithFormatV(localized.get(), arguments);
    va_end(arguments);
    return text;
}

NRef<NString> qdfxResultName(int32_t code) {
    return NString::stringWithUTF8String(nresultName(code));
}

namespace {

constexpr uint64_t kQDFXKilobyte = 1024;
constexpr uint64_t kQDFXMegabyte = 1024 * kQDFXKilobyte;
constexpr uint64_t kQDFXGigabyte = 1024 * kQDFXMegabyte;

}  // namespace

NRef<NString> qdfxSizeText(uint64_t bytes) {
    if (bytes < kQDFXKilobyte)
        return qdfxFormat("%llu B", "[Desktop] FT - size string; size in bytes", (unsigned long long)bytes);
    return QDRemoteConnectionInfo::sizeString(bytes);
}

// The units of the connection information's size text, chosen by the total.
NRef<NString> qdfxProgressText(uint64_t done, uint64_t total) {
    const double d = double(done), t = double(total);
    if (total < kQDFXKilobyte)
        return qdfxFormat("%llu B / %llu B", "[Desktop] FT Task - progress; bytes done and in all",
                          (unsigned long long)done, (unsigned long long)total);
    if (total < kQDFXMegabyte)
        return qdfxFormat("%.1f KB / %.1f KB", "[Desktop] FT Task - progress; kilobytes done and in all",
                          d / double(kQDFXKilobyte), t / double(kQDFXKilobyte));
    if (total < kQDFXGigabyte)
        return qdfxFormat("%.1f MB / %.1f MB", "[Desktop] FT Task - progress; megabytes done and in all",
                          d / double(kQDFXMegabyte), t / double(kQDFXMegabyte));
    return qdfxFormat("%.2f GB / %.2f GB", "[Desktop] FT Task - progress; gigabytes done and in all",
                      d / double(kQDFXGigabyte), t / double(kQDFXGigabyte));
}

NRef<NString> qdfxLastComponent(NString* path) {
    if (!path) return NString::stringWithUTF8String("");
    NRef<NString> last = path->lastPathComponent();
    return last ? last : NString::stringWithUTF8String("");
}

const char* qdfxLogPath(NString* path) {
    return path ? path->UTF8String() : "NULL";
}
