#include "foundation/qt/NFileIconExtractorQt.h"

#include <QApplication>
#include <QBuffer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

#include "foundation/containers/NData.h"
#include "foundation/qt/NStringQt.h"

namespace {
// Qt's icon and style code is not made for several threads at once.
std::mutex gQtIconMutex;
}  // namespace

void* NFileIconExtractorQt::cast(const char* token) {
    N_CAST_AS(NFileIconExtractorQt)
    return NFileIconExtractor::cast(token);
}

void NFileIconExtractorQt::setIconSize(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (width > 0 && height > 0) {
        width_ = width;
        height_ = height;
    }
}

int64_t NFileIconExtractorQt::idForImage(const QImage& image, QByteArray* png, bool* seenBefore) {
    for (size_t i = 0; i < images_.size(); ++i) {
        if (images_[i] == image) {
            *seenBefore = true;
            *png = pngs_[i];
            return static_cast<int64_t>(i + 1);
        }
    }
    QBuffer buffer(png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return 0;
    images_.push_back(image);
    pngs_.push_back(*png);
    return static_cast<int64_t>(images_.size());
}

NRef<NData> NFileIconExtractorQt::iconForPath(NString* path, int64_t* iconId, bool* seenBefore) {
    *iconId = 0;
    *seenBefore = false;
    if (!path || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    QString file = NStringQt::toQString(path);
    std::lock_guard<std::mutex> guard(mutex_);
    QImage image;
    {
        std::lock_guard<std::mutex> qtGuard(gQtIconMutex);
        QFileIconProvider provider;
        QIcon icon = provider.icon(QFileInfo(file));
        if (icon.isNull()) return nullptr;
        image = icon.pixmap(width_, height_).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    if (image.isNull()) return nullptr;
    QByteArray png;
    *iconId = idForImage(image, &png, seenBefore);
    if (*iconId == 0) return nullptr;
    return NData::dataWithBytes(png.constData(), static_cast<uint64_t>(png.size()));
}
