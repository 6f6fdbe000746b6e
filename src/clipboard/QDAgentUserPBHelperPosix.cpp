#include "clipboard/QDAgentUserPBHelperPosix.h"

#include <cctype>
#include <string>

#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "platform/clipboard/NOleClipboard.h"
#include "platform/clipboard/NSystemClipboard.h"

namespace {

constexpr char kQDAgentUserPBHelperPosixTag[] = "PBHelper";

// The types whose bytes are a system clipboard format as they stand.
struct TypeFormat {
    const char* type;
    const char* format;
};
const TypeFormat kByteTypes[] = {
    {kQDClipboardTypeHTML, kNSystemClipboardFormatHTML}, {kQDClipboardTypeRTF, kNSystemClipboardFormatRTF},
    {kQDClipboardTypePNG, kNSystemClipboardFormatPNG},   {kQDClipboardTypeJPEG, kNSystemClipboardFormatJPEG},
    {kQDClipboardTypeGIF, kNSystemClipboardFormatGIF},   {kQDClipboardTypeTIFF, kNSystemClipboardFormatTIFF},
    {kQDClipboardTypeBMP, kNSystemClipboardFormatBMP},
};
// The text formats, best first.
const char* const kTextFormats[] = {kNSystemClipboardFormatUTF8Text, kNSystemClipboardFormatText};
const char* const kHelperTextTypes[] = {kQDClipboardTypeUTF8Text, kQDClipboardTypeUTF16ExternalText,
                                        kQDClipboardTypeUTF16Text};

NString* nameString(const char* text) {
    return NString::constantStringNoRetain(text);
}

NRef<NDictionary> propertyListOf(NString* type, MObject* representation) {
    return NDictionary::dictionaryWithObjectForKey(representation, type);
}

NRef<NMutableDictionary> representationWithData(NData* data) {
    return NMutableDictionary::dictionaryWithObjectForKey(data, NSTR("data"));
}

NRef<NString> clipboardText(NSystemClipboard* clipboard) {
    for (const char* format : kTextFormats) {
        NRef<NData> data = clipboard->dataForFormat(nameString(format));
        if (data) return NString::stringWithData(data.get(), NStringEncodingUTF8);
    }
    return nullptr;
}

// One representation per URL of a "text/uri-list" (comment lines start with "#").
NRef<NMutableArray> uriListRepresentations(NData* list) {
    NRef<NMutableArray> representations = NMutableArray::array();
    NRef<NString> text = list ? NString::stringWithData(list, NStringEncodingUTF8) : nullptr;
    if (!text) return representations;
    NRef<NMutableString> lines = text->stringByReplacingOccurrencesOfString(NSTR("\r\n"), NSTR("\n"));
    NFOREACH(NString, line, lines->componentsSeparatedByString(NSTR("\n"))) {
        if (!line || line->length() == 0 || line->hasPrefix(NSTR("#"))) continue;
        representations->addObject(
            representationWithData(line->dataUsingEncoding(NStringEncodingUTF8).get()).get());
    }
    return representations;
}

// A local path as the path of a file URL: UTF-8, every byte outside the unreserved characters and
// "/" written as %XX.
void appendEscapedPath(NMutableString* list, NString* path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    if (!path->encodedBytes(NStringEncodingUTF8, &bytes)) return;
    std::string escaped;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            escaped.push_back(static_cast<char>(c));
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[c >> 4]);
            escaped.push_back(kHex[c & 0x0F]);
        }
    }
    list->appendUTF8String(escaped.c_str());
}

}  // namespace

NRef<NData> QDAgentUserPBHelperPosix::uriListOfPaths(NArray* paths) {
    NRef<NMutableString> list = NMutableString::string();
    NFOREACH(NString, path, paths) {
        if (!path) continue;
        list->appendUTF8String("file://");
        appendEscapedPath(list.get(), path.get());
        list->appendUTF8String("\r\n");
    }
    return list->length() ? list->dataUsingEncoding(NStringEncodingUTF8) : nullptr;
}

QDAgentUserPBHelperPosix::QDAgentUserPBHelperPosix(NSystemClipboard* systemClipboard)
    : systemClipboard_(systemClipboard) {
    if (!systemClipboard_) return;
    setClipboardContext(systemClipboard_.get());
    systemClipboard_->addChangeFunction(this, &systemClipboardChanged);
}

QDAgentUserPBHelperPosix::~QDAgentUserPBHelperPosix() {
    stop();
}

void* QDAgentUserPBHelperPosix::cast(const char* token) {
    N_CAST_AS(QDAgentUserPBHelperPosix)
    return QDAgentUserPBHelper::cast(token);
}

void QDAgentUserPBHelperPosix::stop() {
    if (systemClipboard_) systemClipboard_->removeChangeListenersForTarget(this);
}

void QDAgentUserPBHelperPosix::systemClipboardChanged(QDAgentUserPBHelperPosix* self,
                                                      NRef<NSystemClipboard> clipboard) {
    // Files of a contract put there by this program: offering them back would also fetch them.
    if (clipboard && clipboard->isFormatAvailable(nameString(kNClipboardFormatSkip))) {
        nlog(kQDAgentUserPBHelperPosixTag, self, kNLogLevelDebug, "File contract in CB, skip.");
        return;
    }
    self->clipboardDidChange(clipboard.get());
}

NRef<NDictionary> QDAgentUserPBHelperPosix::propertyListForType(NString* type) {
    if (!systemClipboard_ || !type) return nullptr;
    if (QDClipboard::isTextType(type)) {
        NRef<NString> text = clipboardText(systemClipboard_.get());
        NRef<QDClipboard> converted = nnew<QDClipboard>();
        (void)converted->setString(text.get());  // always NResultOK
        NRef<NMutableDictionary> representation = text ? converted->representationForType(type) : nullptr;
        return representation ? propertyListOf(type, representation.get()) : nullptr;
    }
    if (QDClipboard::isFileURLType(type) || QDClipboard::isFilesType(type)) {
        NRef<NData> list = systemClipboard_->dataForFormat(nameString(kNSystemClipboardFormatURIList));
        NRef<NMutableArray> representations = uriListRepresentations(list.get());
        return representations->count() ? propertyListOf(type, representations.get()) : nullptr;
    }
    for (const TypeFormat& entry : kByteTypes) {
        if (!type->isEqual(nameString(entry.type))) continue;
        NRef<NData> data = systemClipboard_->dataForFormat(nameString(entry.format));
        return data ? propertyListOf(type, representationWithData(data.get()).get()) : nullptr;
    }
    return nullptr;
}

NRef<NArray> QDAgentUserPBHelperPosix::availableTypes() {
    NRef<NMutableArray> types = NMutableArray::array();
    if (!systemClipboard_) return types;
    bool hasText = false;
    for (const char* format : kTextFormats)
        hasText = hasText || systemClipboard_->isFormatAvailable(nameString(format));
    if (hasText)
        for (const char* type : kHelperTextTypes) types->addObject(nameString(type));
    for (const TypeFormat& entry : kByteTypes)
        if (systemClipboard_->isFormatAvailable(nameString(entry.format)))
            types->addObject(nameString(entry.type));
    if (systemClipboard_->isFormatAvailable(nameString(kNSystemClipboardFormatURIList)))
        types->addObject(nameString(kQDClipboardTypeFileURL));
    return types;
}

NResult QDAgentUserPBHelperPosix::readClipboard(NObject* context) {
    NRef<QDClipboard> clipboard = clipboardForTypes(availableTypes().get());
    if (!clipboard) clipboard = nnew<QDClipboard>();
    nlog(kQDAgentUserPBHelperPosixTag, this, kNLogLevelDebug, "read clipboard [%N].",
         clipboard->types().get());
    currentClipboard_ = clipboard;
    return NResultOK;
}

NRef<QDClipboard> QDAgentUserPBHelperPosix::currentClipboard() {
    return currentClipboard_;
}

NResult QDAgentUserPBHelperPosix::writeClipboard(QDClipboard* clipboard) {
    if (!systemClipboard_ || !clipboard) return NResultInvalidArguments;
    NRef<NMutableDictionary> formats = NMutableDictionary::dictionary();
    if (NRef<NString> text = clipboard->string()) {
        NRef<NData> utf8 = text->dataUsingEncoding(NStringEncodingUTF8);
        for (const char* format : kTextFormats)
            formats->setObjectForKeyOrRemove(utf8.get(), nameString(format));
    }
    for (const TypeFormat& entry : kByteTypes)
        formats->setObjectForKeyOrRemove(clipboard->dataForType(nameString(entry.type)).get(),
                                         nameString(entry.format));
    NRef<NData> uriList = uriListOfPaths(clipboard->fileURLPaths().get());
    formats->setObjectForKeyOrRemove(uriList.get(), nameString(kNSystemClipboardFormatURIList));
    setSkipNextChange(true);
    NResult written = systemClipboard_->setFormats(formats.get());
    if (!written.isOK()) setSkipNextChange(false);
    return written;
}
