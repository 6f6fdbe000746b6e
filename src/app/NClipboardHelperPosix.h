// The clipboard helper: the system clipboard (NSystemClipboard, X11 through Qt) read and written by
// numbered data types, as the program's clipboard bridge asks for them.
//
// Types: 0 text (a string), 1 RTF (a string), 2 HTML as a CF_HTML block (data: a "Version:0.9"
// header with the byte offsets of the document and fragment, made from the clipboard's text/html),
// 3 a device-independent bitmap (data: image/bmp without its 14-byte file header), 4 the picture as
// image data (PNG), 5 and 6 the file list (an array of {"path": text, "is_dir": bool} from the
// text/uri-list's local files). The program's own UUID list travels in a private format
// ("application/x-quendal-uuids", UUIDs separated by line feeds).
//
// X11 has no clipboard to open and close: between `openClipboard` and `closeClipboard` the writes are
// gathered and the whole content is replaced once at the close (so a reader never sees half of it).
//
// GUI thread only (the system clipboard's thread). Log tag "ClipboardHelper".
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NMutableDictionary;
class NString;
class NSystemClipboard;

constexpr int32_t kNClipboardTypeText = 0;
constexpr int32_t kNClipboardTypeRTF = 1;
constexpr int32_t kNClipboardTypeHTML = 2;
constexpr int32_t kNClipboardTypeDIB = 3;
constexpr int32_t kNClipboardTypeBitmap = 4;
constexpr int32_t kNClipboardTypeFiles = 5;
constexpr int32_t kNClipboardTypeFileContract = 6;
constexpr char kNClipboardUUIDFormat[] = "application/x-quendal-uuids";

class NClipboardHelperPosix : public NObject {
    N_OBJECT(NClipboardHelperPosix)
public:
    // Over the system clipboard, or null in a program without one.
    static NRef<NClipboardHelperPosix> create();
    explicit NClipboardHelperPosix(NSystemClipboard* clipboard);
    void* cast(const char* token) override;

    // Starts gathering writes: from an empty clipboard (emptyFirst) or from the present content.
    // -1 while already open.
    NResult openClipboard(bool emptyFirst);
    // Writes what was gathered (when anything was written or emptying was asked); answers the write.
    NResult closeClipboard();

    // The content of the type (see above), or null when it is absent.
    NRef<NObject> dataOfType(int32_t type);
    // Writes types 0 (NString), 1 (NString), 3 (NData, a DIB) and 5 (NArray of paths or
    // {"path"} dictionaries) while open; other types, other values or a closed clipboard give -1.
    NResult setDataOfType(NObject* value, int32_t type);
    // Writes the text, or with `privateFormat` the UUID list, while open.
    NResult setStringOrUUIDs(NString* text, bool privateFormat);
    // The clipboard's text, or with `privateFormat` the UUID list's text; null when absent.
    NRef<NString> string(bool privateFormat);
    // Of the types 0, 1, 2, 3, 5 and 6 present, in this order, those whose sizes added up stay within
    // `limit` bytes (a type that does not fit is skipped; later smaller ones may still be kept);
    // NNumbers.
    NRef<NArray> typesFittingSize(uint64_t limit, bool forFileContract);

    NSystemClipboard* systemClipboard() const { return clipboard_.get(); }
    // Whether the clipboard holds a file contract this program put there ("SKIPQD"): its file list
    // is not read (that would fetch every file) and `openClipboard` does not keep its content.
    bool holdsFileContract();

protected:
    ~NClipboardHelperPosix() override;

private:
    // The size the type's value (as `dataOfType` answered it) takes on the clipboard.
    uint64_t sizeOfValue(int32_t type, NObject* value);

    NRef<NSystemClipboard> clipboard_;
    NRef<NMutableDictionary> pending_;  // between open and close
    bool changed_ = false;
};
