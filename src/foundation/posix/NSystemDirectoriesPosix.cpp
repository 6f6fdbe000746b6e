#include "foundation/posix/NSystemDirectoriesPosix.h"

#include <unistd.h>

#include <QFile>
#include <QString>

#include "foundation/NString.h"

void* NSystemDirectoriesPosix::cast(const char* token) {
    N_CAST_AS(NSystemDirectoriesPosix)
    return NSystemDirectories::cast(token);
}

NRef<NString> NSystemDirectoriesPosix::executablePath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) return nullptr;
    return NString::stringWithQString(QFile::decodeName(QByteArray(buffer, static_cast<int>(n))));
}
