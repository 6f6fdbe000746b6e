// Debug output of Qt objects (see core/NDebug.h).
#pragma once

class QString;
class QObject;

// The text and a line feed, with the time prefix.
void ndebugPrintQString(const QString& string);
// Qt's own dump of the object (to Qt's message handler); "NULL" for null.
void ndebugDumpQObject(QObject* object);
