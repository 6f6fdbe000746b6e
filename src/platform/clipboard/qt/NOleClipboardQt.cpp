#include "platform/clipboard/qt/NOleClipboardQt.h"

#include "platform/clipboard/qt/NClipboardOwnershipQt.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "foundation/core/NLog.h"
#include "platform/clipboard/NFileGroupDescriptor.h"

namespace {

constexpr char kNOleClipboardQtTag[] = "OleClipboard";
constexpr char kFormatURIList[] = "text/uri-list";
constexpr char kFormatCopiedFiles[] = "x-special/gnome-copied-files";
// A picture answered under its own type is read into memory: at most this much.
constexpr uint64_t kMaxPictureLength = 64ull << 20;

bool onGUIThread() {
    QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// A data object on the clipboard (see the header).
class NVirtualFileMimeData : public QMimeData {
public:
    NVirtualFileMimeData(MDataObject* object, NOleClipboardQt* owner)
        : object_(NComPtr<MDataObject>::retain(object)), owner_(owner) {
        findPicture();
    }
    ~NVirtualFileMimeData() override {
        nlog(kNOleClipboardQtTag, owner_.get(), kNLogLevelDebug, "data object left the clipboard.");
    }
    MDataObject* object() const { return object_.get(); }

    QStringList formats() const override {
        QStringList names;
        NComPtr<MEnumFormatEtc> records;
        if (ncomFailed(object_->enumFormatEtc(kNOleDirectionGet, records.put())) || !records) return names;
        NFormatEtc record;
        uint32_t fetched = 0;
        bool files = false;
        while (records->next(1, &record, &fetched) == kNComOK && fetched == 1) {
            std::string name = nclipboardFormatName(record.format);
            if (name.empty() || name == kNClipboardFormatFileContents) continue;
            if (name == kNClipboardFormatFileGroupDescriptor) files = true;
            names << QString::fromStdString(name);
        }
        if (files) names << QString::fromLatin1(kFormatURIList) << QString::fromLatin1(kFormatCopiedFiles);
        if (!pictureType_.isEmpty()) names << pictureType_;
        return names;
    }

    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QVariant::Type /*type*/) const override {
        if (mimeType == QLatin1String(kFormatURIList) || mimeType == QLatin1String(kFormatCopiedFiles))
            return fileList(mimeType == QLatin1String(kFormatCopiedFiles));
        if (!pictureType_.isEmpty() && mimeType == pictureType_) {
            std::string bytes;
            NResult read = owner_->store()->readFile(object_.get(), pictureIndex_, kMaxPictureLength, &bytes);
            if (!read.isOK()) return QVariant();
            return QByteArray(bytes.data(), int(bytes.size()));
        }
        std::string name = mimeType.toStdString();
        if (name.empty() || name == kNClipboardFormatFileContents) return QVariant();
        NFormatEtc format;
        format.format = nclipboardRegisterFormat(name.c_str());
        NStgMedium medium;
        NComResult got = object_->getData(&format, &medium);
        QVariant answer;
        if (ncomSucceeded(got) && medium.medium == kNOleMediumGlobal && medium.global &&
            medium.global->bytes.size() <= size_t(INT32_MAX))
            answer = QByteArray(reinterpret_cast<const char*>(medium.global->bytes.data()),
                                int(medium.global->bytes.size()));
        noleReleaseMedium(&medium);
        return answer;
    }

private:
    // The local files, made by the first request: a URI list, or the copied-files form.
    QVariant fileList(bool copiedFiles) const {
        std::vector<std::string> items;
        NResult made = owner_->store()->materialize(object_.get(), &items);
        if (!made.isOK() || items.empty()) {
            nlog(kNOleClipboardQtTag, owner_.get(), kNLogLevelWarn, "no files to paste [%d].", made.code());
            return QVariant();
        }
        QByteArray list;
        if (copiedFiles) list = "copy";
        for (const std::string& item : items) {
            QByteArray url = QUrl::fromLocalFile(QString::fromStdString(item)).toEncoded();
            if (copiedFiles)
                list += "\n" + url;
            else
                list += url + "\r\n";
        }
        return list;
    }

    // A data object of one picture file offers the picture under its type.
    void findPicture() {
        std::vector<NFileDescriptor> descriptors;
        if (!NVirtualFileStore::descriptorsOf(object_.get(), &descriptors).isOK()) return;
        if (descriptors.size() != 1 || descriptors[0].isEmpty() || descriptors[0].isFolder() ||
            descriptors[0].size > kMaxPictureLength)
            return;
        QString name = QString::fromUtf16(descriptors[0].name.data(), int(descriptors[0].name.size()));
        QString type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        if (!type.startsWith(QLatin1String("image/"))) return;
        pictureType_ = type;
        pictureIndex_ = 0;
    }

    NComPtr<MDataObject> object_;
    NRef<NOleClipboardQt> owner_;
    QString pictureType_;
    int32_t pictureIndex_ = -1;
};

// One placement posted to the GUI thread; the caller stops waiting after a while.
struct PlacementRequest {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
    NComResult result = kNOleClipboardCannotOpen;
};

}  // namespace

NOleClipboardQt::NOleClipboardQt() : store_(nnew<NVirtualFileStore>()) {
    nlog(kNOleClipboardQtTag, this, kNLogLevelDebug, "ctor.");
}

NOleClipboardQt::~NOleClipboardQt() {
    nlog(kNOleClipboardQtTag, this, kNLogLevelDebug, "dtor.");
}

void* NOleClipboardQt::cast(const char* token) {
    N_CAST_AS(NOleClipboardQt)
    return NOleClipboard::cast(token);
}

void NOleClipboardQt::setFileFolderParent(NString* folder) {
    store_->setParentFolder(folder);
}

NComResult NOleClipboardQt::placeOnClipboard(MDataObject* object) {
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard || !object) return kNOleClipboardCannotOpen;
    auto* content = new NVirtualFileMimeData(object, this);
    nclipboardQtRefreshServerTime();
    clipboard->setMimeData(content, QClipboard::Clipboard);  // the clipboard owns it from here
    placed_ = content;
    nlog(kNOleClipboardQtTag, this, kNLogLevelDebug, "data object on the clipboard.");
    return kNComOK;
}

void NOleClipboardQt::takeOffClipboard(MDataObject* object) {
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    auto* placed = static_cast<NVirtualFileMimeData*>(placed_.data());
    if (!clipboard || !placed || placed->object() != object) return;
    if (clipboard->mimeData(QClipboard::Clipboard) != placed) return;
    nlog(kNOleClipboardQtTag, this, kNLogLevelDebug, "taking the data object off the clipboard.");
    clipboard->clear(QClipboard::Clipboard);
}

NComResult NOleClipboardQt::setClipboard(MDataObject* object) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!object || !qobject_cast<QGuiApplication*>(application)) return kNOleClipboardCannotOpen;
    if (onGUIThread()) return placeOnClipboard(object);
    auto request = std::make_shared<PlacementRequest>();
    NRef<NOleClipboardQt> self(this);
    NComPtr<MDataObject> held = NComPtr<MDataObject>::retain(object);
    QMetaObject::invokeMethod(
        application,
        [request, self, held] {
            std::lock_guard<std::mutex> guard(request->lock);
            if (request->abandoned) return;
            request->result = self->placeOnClipboard(held.get());
            request->done = true;
            request->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> guard(request->lock);
    bool done = request->changed.wait_for(guard, std::chrono::duration<double>(kNOleClipboardWaitSeconds),
                                          [&] { return request->done; });
    if (!done) {
        request->abandoned = true;
        nlog(kNOleClipboardQtTag, this, kNLogLevelWarn, "the GUI thread did not take the data object.");
        return kNOleClipboardCannotOpen;
    }
    return request->result;
}

void NOleClipboardQt::releaseClipboard(MDataObject* object) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!object || !application) return;
    if (onGUIThread()) {
        takeOffClipboard(object);
        return;
    }
    NRef<NOleClipboardQt> self(this);
    MDataObject* compared = object;  // only compared, never called: no reference needed
    QMetaObject::invokeMethod(
        application, [self, compared] { self->takeOffClipboard(compared); }, Qt::QueuedConnection);
}
