// The text of the calling thread's last system error, for the debugger output.
#include <cerrno>
#include <cstring>

#include "foundation/core/NDebug.h"

void ndebugPrintLastError() {
    int error = errno;
    char buffer[1024];
    // The GNU form answers the text, in the buffer or a static one.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    ndebugPuts(text ? text : "Unknown error");
    errno = error;
}
