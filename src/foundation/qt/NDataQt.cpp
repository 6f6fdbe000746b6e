#include "foundation/qt/NDataQt.h"

#include <QFile>
#include <QString>

NRef<NData> NDataQt::dataWithContentsOfQtFile(QString&& path) {
    const QString consumed = std::move(path);
    QFile file(consumed);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const qint64 size = file.size();
    if (size <= 0) return nullptr;
    QByteArray bytes = file.read(size);
    if (bytes.size() != size) return nullptr;
    return NData::dataWithBytes(bytes.constData(), static_cast<uint64_t>(size));
}
