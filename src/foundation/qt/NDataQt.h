// Byte data read through Qt's file class.
#pragma once

#include "foundation/containers/NData.h"

class QString;

class NDataQt {
public:
    // The whole file read through Qt's file class (the path may name an entry of the program's Qt
    // resources, ":/..."; it is consumed); null when it cannot be opened, is empty, or the read
    // delivers fewer bytes than its size. Include <QString> to call it.
    static NRef<NData> dataWithContentsOfQtFile(QString&& path);
};
