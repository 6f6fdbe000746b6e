#include "widgets/QDImageHelpers.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "widgets/QDImageNames.h"

namespace {

// An icon of one image file that reads the file when it is first drawn or measured: windows make
// their icons when they are built (the main window well over a hundred, most of them on pages and
// in views that are not shown yet), and reading each at once decoded every picture on the start
// path. Once read it answers as Qt's own icon of that file.
class QDFileIconEngine : public QIconEngine {
public:
    explicit QDFileIconEngine(const QString& path) : path_(path) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        icon().addFile(fileName, size, mode, state);
    }
    QString key() const override { return QStringLiteral("QDFileIconEngine"); }
    QIconEngine* clone() const override {
        auto* copy = new QDFileIconEngine(path_);
        copy->icon_ = icon_;
        return copy;
    }
    void virtual_hook(int id, void* data) override {
        switch (id) {
            case QIconEngine::AvailableSizesHook: {
                auto* argument = static_cast<QIconEngine::AvailableSizesArgument*>(data);
                argument->sizes = icon().availableSizes(argument->mode, argument->state);
                return;
            }
            case QIconEngine::IsNullHook:
                *static_cast<bool*>(data) = icon().isNull();
                return;
            default:
                QIconEngine::virtual_hook(id, data);
        }
    }

private:
    // An icon of a file is never null, so a null one has not been read yet.
    QIcon& icon() {
        if (icon_.isNull()) icon_ = QIcon(path_);
        return icon_;
    }

    QString path_;
    QIcon icon_;
};

}  // namespace

double qdDevicePixelRatio() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return application ? application->devicePixelRatio() : 1.0;
}

QString qdImagePath(const QString& name, const QString& folder, bool high) {
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    path += name;
    if (high) path += QLatin1String("_2x");
    path += QLatin1String(".png");
    return path;
}

QIcon qdIconNamed(const QString& name, const QString& folder, bool forceHighResolution) {
    bool high = forceHighResolution || qdDevicePixelRatio() > 1.0;
    // QIcon of a path without a file is not null by itself: the caller tells a missing image by isNull.
    QString path = qdImagePath(name, folder, high);
    if (!QFile::exists(path)) return QIcon();
    return QIcon(new QDFileIconEngine(path));
}

QPixmap qdPixmapNamed(const QString& name, const QString& folder, bool forceHighResolution) {
    double ratio = qdDevicePixelRatio();
    bool high = forceHighResolution || ratio > 1.0;
    QPixmap pixmap;
    if (name == QLatin1String(kQDAboutLogoName)) {
        // The program's own icon, in the size asked for; its folder is the program's, not the caller's.
        QImage image(
            qdImagePath(QLatin1String(kQDProgramIconName), QLatin1String(kQDProgramIconFolder), high));
        if (image.isNull()) return QPixmap();
        int side = high ? 96 : 48;
        if (image.width() != side || image.height() != side)
            image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixmap = QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    } else {
        pixmap = QPixmap(qdImagePath(name, folder, high));
    }
    if (!pixmap.isNull()) pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

bool qdIsHighDpi() {
    return qdDevicePixelRatio() > 1.0;
}

double qdScreenScaleFactor() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1.0;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1.0;
    // Whole dots per inch, as a display's settings give them: Qt derives its values in floating point,
    // and two equal settings may differ in their last bits.
    int x = qRound(screen->logicalDotsPerInchX());
    int y = qRound(screen->logicalDotsPerInchY());
    if (x != y) return qdDevicePixelRatio();
    return x / 96.0;
}

QPushButton* qdPushButtonWithTitle(const QString& title, QWidget* parent) {
    QPushButton* button = new QPushButton(title, parent);
    if (qdScreenScaleFactor() != qdDevicePixelRatio()) {
        button->setFixedHeight(button->sizeHint().height() + 2);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    return button;
}
