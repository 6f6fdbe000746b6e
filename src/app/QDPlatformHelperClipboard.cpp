// The platform helper's clipboard bridge: the typed clipboard model to and from the system clipboard
// through the clipboard helper's numbered types (NClipboardHelperPosix.h). Log tag "PHelperWin".
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "app/NClipboardHelperPosix.h"
#include "app/QDPlatformHelper.h"
#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

namespace {

constexpr char kBridgeTag[] = "PHelperWin";

// The UUID list of the clipboard into the model.
void bridgeTakeUUIDs(NClipboardHelperPosix* helper, QDClipboard* model) {
    NRef<NString> text = helper->string(true);
    model->setUUIDs(QDClipboard::uuidsFromString(text.get()).get());
}

template <typename T>
NRef<T> bridgeRead(NClipboardHelperPosix* helper, int32_t type) {
    NRef<NObject> value = helper->dataOfType(type);
    return NRef<T>(ncast<T>(value.get()));
}

bool bridgeIsTextType(NString* type) {
    return QDClipboard::isTextType(type);
}

}  // namespace

NResult QDPlatformHelper::fillSystemClipboard(NClipboardHelperPosix* helper, QDClipboard* model) {
    if (!model) return NResultInvalidArguments;
    nlog(kBridgeTag, nullptr, kNLogLevelDebug, "filling system clipboard.");
    // A model with nothing this bridge writes leaves the clipboard as it was.
    const bool picture = model->hasDIB() || model->hasPNG() || model->hasTIFF() || model->hasJPEG();
    if (!model->hasString() && !picture && !model->hasRTF() && !model->hasFiles()) return NResultFail;
    if (!helper || helper->openClipboard(true).failed()) return NResultFail;
    (void)helper->setStringOrUUIDs(QDClipboard::uuidsString(model->uuids().get()).get(), true);
    bool written = false;
    if (model->hasString()) {
        NRef<NString> text = model->string();
        written |= text && helper->setDataOfType(text.get(), kNClipboardTypeText).isOK();
    }
    if (picture) {
        NRef<NData> dib = model->dibData();
        written |= dib && helper->setDataOfType(dib.get(), kNClipboardTypeDIB).isOK();
    }
    if (model->hasRTF()) {
        NRef<NString> rtf = model->rtfString();
        written |= rtf && helper->setDataOfType(rtf.get(), kNClipboardTypeRTF).isOK();
    }
    if (model->hasFiles()) {
        NRef<NArray> files = model->filePaths();
        written |= files && helper->setDataOfType(files.get(), kNClipboardTypeFiles).isOK();
    }
    const NResult closed = helper->closeClipboard();
    return written && closed.isOK() ? NResultOK : NResultFail;
}

NResult QDPlatformHelper::readSystemClipboard(NClipboardHelperPosix* helper, QDClipboard* model,
                                              bool withData) {
    if (!model) return NResultInvalidArguments;
    if (!helper) return NResultFail;
    bridgeTakeUUIDs(helper, model);
    NRef<NArray> types = helper->typesFittingSize(kQDClipboardReadLimit, false);
    for (uint64_t i = 0; types && i < types->count(); ++i) {
        NNumber* number = ncast<NNumber>(types->objectAtIndex(i).get());
        const int32_t type = number ? number->intValue() : -1;
        switch (type) {
            case kNClipboardTypeText:
                if (!withData) {
                    (void)model->setString(nullptr);
                } else if (NRef<NString> text = bridgeRead<NString>(helper, type)) {
                    (void)model->setString(text.get());
                }
                break;
            case kNClipboardTypeRTF:
                if (!withData) {
                    (void)model->setRTFString(nullptr);
                } else if (NRef<NString> rtf = bridgeRead<NString>(helper, type)) {
                    (void)model->setRTFString(rtf.get());
                }
                break;
            case kNClipboardTypeHTML:
                if (!withData) {
                    (void)model->setHTMLData(nullptr);
                } else if (NRef<NData> html = bridgeRead<NData>(helper, type)) {
                    (void)model->setCFHTMLData(html.get());
                }
                break;
            case kNClipboardTypeDIB:
                if (!withData) {
                    (void)model->setPNGData(nullptr);
                } else if (NRef<NData> png = bridgeRead<NData>(helper, kNClipboardTypeBitmap)) {
                    (void)model->setPNGData(png.get());
                }
                break;
            case kNClipboardTypeFileContract:
                nlog(kBridgeTag, nullptr, kNLogLevelDebug, "Set file contract cb promise");
                if (NRef<NArray> proposal = bridgeRead<NArray>(helper, type))
                    (void)model->setFileContractProposal(proposal.get());
                break;
            default:  // files: nothing is stored
                break;
        }
    }
    return model->isEmpty() ? NResultFail : NResultOK;
}

NResult QDPlatformHelper::clipboardDataForType(NClipboardHelperPosix* helper, NString* type,
                                               QDClipboard* model) {
    if (!type || !model) return NResultInvalidArguments;
    nlog(kBridgeTag, nullptr, kNLogLevelDebug, "getting data for [%N] from clipboard.", type);
    if (!helper) return NResultFail;
    bridgeTakeUUIDs(helper, model);
    if (bridgeIsTextType(type)) {
        NRef<NString> text = bridgeRead<NString>(helper, kNClipboardTypeText);
        return text ? model->setString(text.get()) : NResultFail;
    }
    if (QDClipboard::isPNGType(type)) {
        NRef<NData> png = bridgeRead<NData>(helper, kNClipboardTypeBitmap);
        return png ? model->setPNGData(png.get()) : NResultFail;
    }
    if (QDClipboard::isRTFType(type)) {
        NRef<NString> rtf = bridgeRead<NString>(helper, kNClipboardTypeRTF);
        return rtf ? model->setRTFString(rtf.get()) : NResultFail;
    }
    if (QDClipboard::isHTMLType(type)) {
        NRef<NData> html = bridgeRead<NData>(helper, kNClipboardTypeHTML);
        return html ? model->setCFHTMLData(html.get()) : NResultFail;
    }
    return NResultFail;  // the file list is never sent as data; other types are not read
}

NResult QDPlatformHelper::fillSystemClipboard(QDClipboard* model) {
    return fillSystemClipboard(clipboardHelper(), model);
}

NResult QDPlatformHelper::copySystemClipboardToModel(QDClipboard* model) {
    nlog(kBridgeTag, nullptr, kNLogLevelDebug, "copying data to qd clipboard.");
    return readSystemClipboard(clipboardHelper(), model, true);
}

NResult QDPlatformHelper::clipboardDataForType(NString* type, QDClipboard* model) {
    return clipboardDataForType(clipboardHelper(), type, model);
}

NResult QDPlatformHelper::copyPromisesToClipboard(QDClipboard* model) {
    nlog(kBridgeTag, nullptr, kNLogLevelDebug, "copying promises to qd clipboard.");
    return readSystemClipboard(clipboardHelper(), model, false);
}

NRef<QDClipboard> QDPlatformHelper::promisesFor(QDClipboard* model) {
    NRef<QDClipboard> promises = nnew<QDClipboard>();
    promises->setUUIDs(nullptr);
    NRef<NMutableArray> types = model ? model->types() : nullptr;
    for (uint64_t i = 0; types && i < types->count(); ++i) {
        NString* type = ncast<NString>(types->objectAtIndex(i).get());
        if (!type) continue;
        if (QDClipboard::isTextType(type))
            (void)promises->setString(nullptr);
        else if (QDClipboard::isDIBType(type))
            (void)promises->setDIBData(nullptr);
        else if (QDClipboard::isPNGType(type))
            (void)promises->setPNGData(nullptr);
        else if (QDClipboard::isTIFFType(type))
            (void)promises->setTIFFData(nullptr);
        else if (QDClipboard::isJPEGType(type))
            (void)promises->setJPEGData(nullptr);
        else if (QDClipboard::isRTFType(type))
            (void)promises->setRTFString(nullptr);
    }
    return promises;
}

void QDPlatformHelper::setClipboardText(NString* text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QGuiApplication::clipboard()->setText(text ? QString::fromUtf8(text->UTF8String()) : QString(),
                                          QClipboard::Clipboard);
}
