#include "foundation/core/NLog.h"

#include <atomic>
#include <string>

#include "foundation/core/NDebug.h"
#include "foundation/core/NObject.h"

namespace {
std::atomic<NLogHandler> gHandler{nullptr};
}  // namespace

void nlogSetHandler(NLogHandler handler) {
    gHandler.store(handler, std::memory_order_release);
}

void nlogv(const char* tag, const void* object, int32_t level, const char* format, va_list arguments) {
    if (NLogHandler handler = gHandler.load(std::memory_order_acquire))
        handler(tag, object, level, format, arguments);
}

void nlog(const char* tag, const void* object, int32_t level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    nlogv(tag, object, level, format, arguments);
    va_end(arguments);
}

void nlogAction(const char* tag, const void* object, const char* format, ...) {
    std::string actionFormat = "action: ";
    if (format) actionFormat += format;
    va_list arguments;
    va_start(arguments, format);
    nlogv(tag, object, kNLogLevelInfo, actionFormat.c_str(), arguments);
    va_end(arguments);
}

void nlogObject(const char* tag, const void* object, int32_t level, MObject* value) {
    nlog(tag, object, level, "%N", value ? value->self() : nullptr);
}

void nlogHexDump(const char* tag, const void* object, int32_t level, const void* bytes, uint64_t length) {
    if (!bytes || length == 0) return;
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    for (uint64_t offset = 0; offset < length; offset += 16) {
        int32_t count = static_cast<int32_t>(length - offset < 16 ? length - offset : 16);
        char row[128];
        nhexDumpRow(row, data + offset, count, static_cast<uint32_t>(offset));
        nlog(tag, object, level, "%s", row);
    }
}
