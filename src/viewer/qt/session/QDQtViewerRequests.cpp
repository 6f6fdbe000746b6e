// The Qt viewer's answers to what a session asks of the user: the lock message, a print job, a drag
// out of the remote screen, and the remote display going to sleep.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "app/QDPlatformHelper.h"
#include "clipboard/QDClipboard.h"
#include "connection/QDAppleDrag.h"
#include "dialogs/QDLockMessageRequester.h"
#include "dialogs/QDPrintDialog.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "media/imaging/NBitmap.h"
#include "settings/RFBServerSettings.h"
#include "viewer/qt/session/QDQtViewer.h"

namespace {

constexpr char kQDQtViewerRequestsTag[] = "QtViewer";
// The name of a print job's document in its private folder.
constexpr char kPrintJobFileName[] = "QuendalPrintJob.pdf";
constexpr char kPrintJobFolderTemplate[] = "QuendalPrintJob-XXXXXX";

QString requestText(const char* source, const char* comment) {
    return QCoreApplication::translate("QDQtViewer", source, comment);
}

// Writes every byte, going on after interrupted or partial writes.
bool writeAll(int fd, const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        length -= uint64_t(written);
    }
    return true;
}

}  // namespace

QWidget* QDQtViewer::firstWindowWidget() {
    if (windowControllers_->count() == 0) return nullptr;
    return qobject_cast<QWidget*>(linkAt(0)->window());
}

void QDQtViewer::showLockMessageRequester() {
    QPointer<QDLockMessageRequester> dialog = new QDLockMessageRequester(
        firstWindowWidget(), NStringQt::toQString(QDPlatformHelper::productName().get()));
    NRef<QDQtViewer> keep(this);
    const int result = dialog->exec();
    if (!dialog) return;
    if (result == QDialog::Accepted)
        requestScreenLock(NStringQt::stringWithQString(dialog->message()).get());
    else
        cancelScreenLockRequest();
    dialog->deleteLater();
}

// ---- print jobs ----

QString QDQtViewer::savePrintJob(const QString& root, NData* data, int* error) {
    *error = 0;
    // A folder of its own that only this user may enter, and in it a file made new here: nothing that
    // another user placed in the shared temporary folder can stand in for the document.
    QByteArray folder = QFile::encodeName(QDir(root).filePath(QLatin1String(kPrintJobFolderTemplate)));
    if (!::mkdtemp(folder.data())) {
        *error = errno;
        return QString();
    }
    const QByteArray file = folder + '/' + kPrintJobFileName;
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno;
        ::rmdir(folder.constData());
        return QString();
    }
    const bool written = !data || writeAll(fd, data->bytes(), data->length());
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        *error = written ? errno : writeError;
        ::unlink(file.constData());
        ::rmdir(folder.constData());
        return QString();
    }
    return QFile::decodeName(file);
}

void QDQtViewer::sessionPrintJob(QDRemoteConnection::Ref, NRef<NString> name, NRef<NData> data) {
    const uint64_t length = data ? data->length() : 0;
    nlogAction(kQDQtViewerRequestsTag, this, "print job: [%N], len [%u].", name.get(), unsigned(length));
    NRef<QDQtViewer> keep(this);
    QPointer<QDPrintDialog> dialog =
        new QDPrintDialog(name ? NStringQt::toQString(name.get()) : QString(), firstWindowWidget());
    const int result = dialog->exec();
    if (!dialog) return;
    const bool open = result == QDialog::Accepted && dialog->selectedAction() == kQDPrintActionOpenDocument;
    dialog->deleteLater();
    if (!open) return;
    nlogAction(kQDQtViewerRequestsTag, this, "open document.");
    int error = 0;
    const QString root = printJobRoot_.isEmpty() ? QDir::tempPath() : printJobRoot_;
    const QString path = savePrintJob(root, data.get(), &error);
    nlog(kQDQtViewerRequestsTag, this, kNLogLevelDebug, "saving print job: [%s].",
         path.isEmpty() ? "<empty>" : path.toUtf8().constData());
    if (path.isEmpty()) {
        nlog(kQDQtViewerRequestsTag, this, kNLogLevelWarn, "print job save error: %s (%d).",
             std::strerror(error), error);
        return;
    }
    if (documentOpener_)
        (void)documentOpener_(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---- the remote display ----

void QDQtViewer::sessionDisplaySleep(QDRemoteConnection::Ref, bool sleeping) {
    if (!serverConnection()) return;
    for (uint64_t i = 0; i < windowControllers_->count(); ++i)
        if (linkAt(i)->isLive()) linkAt(i)->showDisplaySleepNotifier(sleeping);
}

// ---- drags out of the remote screen ----

bool QDQtViewer::acceptableDragName(const QString& path, QString* shown) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? path : path.mid(slash + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..") ||
        last.contains(QLatin1Char('\\')) || last.contains(QChar(0)))
        return false;
    if (shown) *shown = last;
    return true;
}

void QDQtViewer::sessionDragEvent(QDRemoteConnection::Ref, NRef<QDAppleDrag> drag) {
    if (!serverConnection() || !drag || !activeWindowController_) return;
    NRef<QDQtViewer> keep(this);
    NRef<QDClipboard> clipboard = drag->clipboard();
    NRef<NArray> files = clipboard ? clipboard->filePaths() : nullptr;
    if (files && files->count() > 0) {
        nlog(kQDQtViewerRequestsTag, this, kNLogLevelDebug, "files.");
        // Finishing the session empties its clipboard: the list is read first.
        NRef<NArray> taken = NArray::arrayWithArray(files.get());
        drag->finishSession();
        dragOutFiles(taken.get());
        return;
    }
    if (clipboard) dragOutContent(drag.get(), clipboard.get());
}

void QDQtViewer::dragOutFiles(NArray* files) {
    NRef<QDViewerWindowLink> active = activeWindowController_;
    NRef<NMutableArray> names = NMutableArray::array();
    QString shownName;
    for (uint64_t i = 0; i < files->count(); ++i) {
        NString* entry = ncast<NString>(files->objectAtIndexNoRetain(i));
        if (!entry) continue;
        const QString decoded = QUrl::fromPercentEncoding(NStringQt::toQString(entry).toUtf8());
        QString last;
        if (!acceptableDragName(decoded, &last)) {
            nlog(kQDQtViewerRequestsTag, this, kNLogLevelWarn, "refused dragged item name [%s].",
                 decoded.toUtf8().constData());
            continue;
        }
        if (shownName.isEmpty()) shownName = last;
        names->addObject(NStringQt::stringWithQString(QString(decoded)).get());
    }
    if (names->count() == 0) {
        active->releaseDragPointer();
        return;
    }
    NRef<RFBServerSettings> settings = serverSettings();
    const QString computer = settings ? NStringQt::toQString(settings->name().get()) : QString();
    const bool one = names->count() == 1;
    QWidget* parent = qobject_cast<QWidget*>(active->window());
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Question);
    if (one) {
        box->setWindowTitle(requestText("Download item", "[Qt] Drag from Viewer - confirmation title"));
        box->setText(requestText("You dragged %1 from %2. Where do you want to save it?",
                                 "[Qt] Dragging of one item from Viewer - confirmation text")
                         .arg(shownName, computer));
    } else {
        box->setWindowTitle(requestText("Download items", "[Qt] Drag from Viewer - confirmation title"));
        box->setText(requestText("You dragged items from %2. Where do you want to save them?",
                                 "[Qt] Dragging of multiple items from Viewer - confirmation text")
                         .arg(computer));
    }
    box->setTextFormat(Qt::PlainText);
    const QString downloads = downloadsDirectory_;
    QPushButton* yes = nullptr;
    if (!downloads.isEmpty()) {
        QString folderName = QFileInfo(downloads).fileName();
        if (folderName.isEmpty()) folderName = downloads;
        yes = box->addButton(QMessageBox::Yes);
        yes->setText(requestText("Save to \"%1\"", "[Qt] Confirmation button").arg(folderName));
    }
    QPushButton* no = box->addButton(QMessageBox::No);
    no->setText(requestText("Choose directory to save...", "[Qt] Confirmation button"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setText(requestText("Cancel", "[Qt] Confirmation button"));
    box->setDefaultButton(yes ? yes : no);
    box->adjustSize();
    // Centred on the mouse cursor, inside the screen under it.
    const QPoint cursor = QCursor::pos();
    QRect frame(QPoint(0, 0), box->sizeHint());
    frame.moveCenter(cursor);
    if (QScreen* screen = QGuiApplication::screenAt(cursor)) {
        const QRect available = screen->availableGeometry();
        if (frame.left() < available.left()) frame.moveLeft(available.left());
        if (frame.top() < available.top()) frame.moveTop(available.top());
        if (frame.right() > available.right()) frame.moveRight(available.right());
        if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
    }
    box->move(frame.topLeft());
    box->exec();
    if (!box) return;
    QAbstractButton* clicked = box->clickedButton();
    box->deleteLater();
    QString chosen;
    bool choose = clicked == no;
    if (yes && clicked == yes) {
        if (QFileInfo(downloads).isDir())
            chosen = downloads;
        else
            choose = true;
    }
    if (choose) {
        if (folderChooser_)
            chosen = folderChooser_(parent, downloads);
        else
            chosen = QFileDialog::getExistingDirectory(
                parent, requestText("Select folder", "[Qt] Win Open Folder Dialog - Caption"), downloads,
                QFileDialog::ShowDirsOnly);
    }
    if (chosen.isEmpty()) {
        active->releaseDragPointer();
        return;
    }
    nlog(kQDQtViewerRequestsTag, this, kNLogLevelDebug, "downloads directory: %s",
         chosen.toUtf8().constData());
    downloadsDirectory_ = chosen;
    active->finishDragOut(names.get(), NStringQt::stringWithQString(QString(chosen)).get());
}

void QDQtViewer::dragOutContent(QDAppleDrag* drag, QDClipboard* clipboard) {
    NRef<QDViewerWindowLink> active = activeWindowController_;
    auto* mime = new QMimeData();
    if (NRef<NString> text = clipboard->string()) {
        nlog(kQDQtViewerRequestsTag, this, kNLogLevelDebug, "text.");
        mime->setText(NStringQt::toQString(text.get()));
    }
    if (NRef<NData> html = clipboard->htmlData()) {
        nlog(kQDQtViewerRequestsTag, this, kNLogLevelDebug, "html.");
        mime->setHtml(QString::fromUtf8(reinterpret_cast<const char*>(html->bytes()), int(html->length())));
    }
    if (NRef<NString> rtf = clipboard->rtfString()) {
        nlog(kQDQtViewerRequestsTag, this, kNLogLevelDebug, "rtf.");
        mime->setData(QStringLiteral("Rich Text Format"), NStringQt::toQString(rtf.get()).toUtf8());
    }
    struct Picture {
        NRef<NData> data;
        const char* word;
        const char* format;
    } pictures[] = {{clipboard->pngData(), "png.", "PNG"},
                    {clipboard->jpegData(), "jpg.", "JPG"},
                    {clipboard->gifData(), "gif.", "GIF"}};
    for (const Picture& picture : pictures) {
        if (!picture.data) continue;
        nlog(kQDQtViewerRequestsTag, this, kNLogLevelDebug, "%s", picture.word);
        QImage image;
        if (image.loadFromData(picture.data->bytes(), int(picture.data->length()), picture.format))
            mime->setImageData(image);
    }
    QImage dragPicture;
    NRef<NData> dragPNG = clipboard->dragImageData();
    if (!dragPNG || !dragPicture.loadFromData(dragPNG->bytes(), int(dragPNG->length()), "PNG")) {
        dragPicture = QImage();
        NRef<NBitmap> bitmap = clipboard->dragImage();
        if (bitmap && bitmap->size().width > 0 && bitmap->size().height > 0) {
            const NIntSize size = bitmap->size();
            nlog(kQDQtViewerRequestsTag, this, kNLogLevelDebug, "clipboard has dragImage %dx%d.",
                 int(size.width), int(size.height));
            dragPicture = QImage(int(size.width), int(size.height), QImage::Format_ARGB32);
            bitmap->lockPixels();
            const uint8_t* pixels = bitmap->pixelData();
            for (int64_t y = 0; pixels && y < size.height; ++y) {
                const uint8_t* in = pixels + y * bitmap->bytesPerRow();
                uint8_t* out = dragPicture.scanLine(int(y));
                for (int64_t x = 0; x < size.width; ++x) {
                    out[x * 4 + 0] = in[x * 4 + 2];
                    out[x * 4 + 1] = in[x * 4 + 1];
                    out[x * 4 + 2] = in[x * 4 + 0];
                    out[x * 4 + 3] = in[x * 4 + 3];
                }
            }
            bitmap->unlockPixels();
        }
    }
    drag->finishSession();
    active->startDrag(mime, dragPicture);
}
