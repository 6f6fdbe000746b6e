#include "filemanager/QDFXTask.h"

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

NRef<NString> qdfxLastComponent(NString* path) {
    if (!path) return NString::stringWithUTF8String("");
    NRef<NString> last = path->lastPathComponent();
    return last ? last : NString::stringWithUTF8String("");
}

const char* qdfxLogPath(NString* path) {
    return path ? path->UTF8String() : "NULL";
}
