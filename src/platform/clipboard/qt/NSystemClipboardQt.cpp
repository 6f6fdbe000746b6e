#include "platform/clipboard/qt/NSystemClipboardQt.h"

#include "platform/clipboard/qt/NClipboardOwnershipQt.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <climits>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"

namespace {

constexpr char kNSystemClipboardQtTag[] = "SystemClipboard";

QClipboard* systemClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

const QMimeData* currentMimeData() {
    QClipboard* clipboard = systemClipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

QString qstringOf(NString* text) {
    return NStringQt::toQString(text);
}

}  // namespace

NSystemClipboardQt::NSystemClipboardQt() {
    if (QClipboard* clipboard = systemClipboard())
        connection_ = QObject::connect(clipboard, &QClipboard::changed, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard) clipboardChanged();
        });
    nlog(kNSystemClipboardQtTag, this, kNLogLevelDebug, "ctor.");
}

NSystemClipboardQt::~NSystemClipboardQt() {
    QObject::disconnect(connection_);
    nlog(kNSystemClipboardQtTag, this, kNLogLevelDebug, "dtor.");
}

void* NSystemClipboardQt::cast(const char* token) {
    N_CAST_AS(NSystemClipboardQt)
    return NSystemClipboard::cast(token);
}

void NSystemClipboardQt::clipboardChanged() {
    ++sequenceNumber_;
    nlog(kNSystemClipboardQtTag, this, kNLogLevelDebug, "clipboard changed [%u].", sequenceNumber_);
    NRef<NSystemClipboardQt> keep(this);  // a listener may drop the last other reference
    notifyChange();
}

uint32_t NSystemClipboardQt::sequenceNumber() {
    return sequenceNumber_;
}

NRef<NArray> NSystemClipboardQt::formats() {
    NRef<NMutableArray> formats = NMutableArray::array();
    const QMimeData* data = currentMimeData();
    if (!data) return formats;
    for (const QString& format : data->formats())
        formats->addObject(NStringQt::stringWithQString(QString(format)).get());
    return formats;
}

bool NSystemClipboardQt::isFormatAvailable(NString* format) {
    const QMimeData* data = currentMimeData();
    return data && format && data->hasFormat(qstringOf(format));
}

NRef<NData> NSystemClipboardQt::dataForFormat(NString* format) {
    const QMimeData* data = currentMimeData();
    if (!data || !format) return nullptr;
    QString name = qstringOf(format);
    if (!data->hasFormat(name)) return nullptr;
    QByteArray bytes = data->data(name);
    return NData::dataWithBytes(bytes.constData(), static_cast<uint64_t>(bytes.size()));
}

bool NSystemClipboardQt::ownsContent() {
    QClipboard* clipboard = systemClipboard();
    return clipboard && clipboard->ownsClipboard();
}

NResult NSystemClipboardQt::setFormats(NDictionary* formats) {
    QClipboard* clipboard = systemClipboard();
    if (!clipboard) return NResultFail;
    nclipboardQtRefreshServerTime();  // emptying takes the selection too
    if (!formats || formats->count() == 0) {
        clipboard->clear(QClipboard::Clipboard);
        return NResultOK;
    }
    auto* content = new QMimeData;
    NDictionaryIterator keys(formats, true);
    while (NRef<NObject> key = keys.next()) {
        NString* format = ncast<NString>(key.get());
        NRef<NData> bytes = format ? formats->dataForKey(format) : nullptr;
        if (!bytes || bytes->length() > static_cast<uint64_t>(INT_MAX))
            continue;  // Qt's byte arrays hold less
        content->setData(qstringOf(format), QByteArray(reinterpret_cast<const char*>(bytes->bytes()),
                                                       static_cast<int>(bytes->length())));
    }
    clipboard->setMimeData(content, QClipboard::Clipboard);  // the clipboard owns it from here
    if (QX11Info::isPlatformX11() && !clipboard->ownsClipboard()) {
        nlog(kNSystemClipboardQtTag, this, kNLogLevelWarn, "the X server refused the clipboard.");
        return NResultFail;
    }
    return NResultOK;
}
