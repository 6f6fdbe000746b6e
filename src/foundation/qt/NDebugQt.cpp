#include "foundation/qt/NDebugQt.h"

#include <QObject>
#include <QString>

#include "foundation/core/NDebug.h"

void ndebugPrintQString(const QString& string) {
    ndebugPrintf("%s", string.toUtf8().constData());
}

void ndebugDumpQObject(QObject* object) {
    if (object)
        object->dumpObjectInfo();
    else
        ndebugPrintf("NULL");
}
