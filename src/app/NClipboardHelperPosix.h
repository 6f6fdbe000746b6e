// The clipboard helper: the system clipboard (NSystemClipboard, X11 through Qt) read and written by
// numbered data types, as the program's clipboard bridge asks for them.
//
// Types and the MIME types they map onto:
// - 0 text (a string): "text/plain;charset=utf-8", else "text/plain". Read with every CR LF made LF
//   and trailing zero characters removed; written as UTF-8 with the same rule (LF is the line end of
//   this system's programs).
// - 1 RTF (a string): "text/rtf", else "application/rtf"; UTF-8 (written under both).
// - 2 HTML (data): a CF_HTML block ("Version:0.9" with the byte offsets of the document and fragment)
//   made from the clipboard's "text/html". Read only.
// - 3 a device-independent bitmap (data): "image/bmp" without its 14-byte file header, else any
//   picture the clipboard offers ("image/png", JPEG, GIF, TIFF) decoded into a 32-bit bottom-up DIB.
//   Written as "image/bmp" and, for the DIBs `NDIBImage` converts, also as "image/png".
// - 4 the picture as PNG data: "image/png", else the DIB of type 3 converted. It has no format of its
//   own, so `hasType` answers false for it.
// - 5 and 6 the file list: read from "text/uri-list", else "x-special/gnome-copied-files": for each
//   existing local path the path (NString) for a file, {"path", "is_dir": true} for a folder. Written
//   from {"name", "contents"} dictionaries (the files are made in the helper's temporary folder) or
//   from local paths (NString or {"path"}), as "text/uri-list" and "x-special/gnome-copied-files".
// The program's own UUID list travels in "com.vostrel.cb_uuids": UTF-16 little-endian, CR LF between
// the UUIDs and a terminating zero character.
//
// X11 has no clipboard to open and close: between `openClipboard` and `closeClipboard` the writes are
// gathered and the whole content is replaced once at the close (so a reader never sees half of it).
// Writes outside that answer -3 ("clipboard isn't owned.").
//
// While the clipboard holds "SKIPQD" (files of a contract this program put there), the file list is
// not read (that would fetch every file) and a change of the clipboard posts no
// "QDLocalPasteboardModified"; every other change posts it (`NNull` object, at once, on the GUI
// thread) for the connections' clipboard synchronisation.
//
// Files written as type 5 are made in a private folder "qd.<random UUID>" (mode 0700) in the system's
// temporary folder, removed with its contents when the helper goes.
//
// GUI thread only (the system clipboard's thread). Log tag "ClipboardHelper".
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NData;
class NDictionary;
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
constexpr int32_t kNClipboardTypeUUIDs = 7;
constexpr char kNClipboardUUIDFormat[] = "com.vostrel.cb_uuids";
constexpr char kNClipboardFormatRTFApplication[] = "application/rtf";
constexpr char kNClipboardFormatCopiedFiles[] = "x-special/gnome-copied-files";
constexpr char kNClipboardLocalChangeNotification[] = "QDLocalPasteboardModified";
// The statuses of the writers besides NResultOK and NResultFail.
constexpr int32_t kNClipboardNotOwned = -3;

class NClipboardHelperPosix : public NObject {
    N_OBJECT(NClipboardHelperPosix)
public:
    // Over the system clipboard, or null in a program without one.
    static NRef<NClipboardHelperPosix> create();
    // Over the clipboard; `temporaryBase` is the folder that receives the "qd.<UUID>" folder (empty:
    // the system's temporary folder).
    explicit NClipboardHelperPosix(NSystemClipboard* clipboard, const std::string& temporaryBase = "");
    void* cast(const char* token) override;

    // Starts gathering writes: from an empty clipboard (`empty`, which also drops the specific data)
    // or from the present content. -1 while already open.
    NResult openClipboard(bool empty);
    // Writes what was gathered (when anything was written or emptying was asked); answers the write.
    NResult closeClipboard();

    // Whether the type is on the clipboard (6 is asked as 5; with specific data, 1 and 5 from it).
    bool hasType(int32_t type);
    // The content of the type (see above), or null when it is absent.
    NRef<NObject> dataOfType(int32_t type);
    // The bytes the type takes: 6 counts 0, 5 the sizes of its files (folders 0), 3 with
    // `measureImage` the length of its PNG, 1 from specific data twice its characters, the others the
    // length of their content. NResultFail when the type is absent or a file cannot be measured.
    NResult sizeOfType(int32_t type, bool measureImage, uint64_t* size);
    // Of the types 0, 1, 2, 3, 5 and 6 present, in this order, those whose sizes added up stay within
    // `limit` bytes (a type that does not fit is skipped; later smaller ones may still be kept);
    // NNumbers.
    NRef<NArray> typesFittingSize(uint64_t limit, bool measureImage);
    // Writes types 0 and 1 (NString), 3 (NData, a DIB) and 5 (NArray, see above) while open:
    // NResultOK, NResultFail for a null or unfit value or another type, kNClipboardNotOwned when not
    // open.
    NResult setDataOfType(NObject* value, int32_t type);
    // Writes the text, or with `uuids` the UUID list, while open (statuses as `setDataOfType`).
    NResult setStringOrUUIDs(NString* text, bool uuids);
    // The clipboard's text, or with `uuids` the UUID list's text; null when absent.
    NRef<NString> string(bool uuids);
    // The MIME type a type is read from, or null for 4, 6, 7 and unknown types.
    NRef<NString> formatForType(int32_t type);
    // "[Text, Files, unknown format [4]]": the labels of the types, "unknown format [%d]" for a type
    // without one (4, 6, or outside 0..7).
    static NRef<NString> typesDescription(NArray* types);
    // Logs every format on the clipboard, in the owner's order.
    void logFormats();

    // Fixed data for types 1 (NString) and 5 (NArray), keyed by the type as NNumber, consulted instead
    // of the clipboard while set; dropped by an emptying `openClipboard` and by every write.
    void setSpecificDataTypes(NDictionary* data);
    // {1: the RTF text, 5: the file list} of the clipboard now (entries that are absent left out).
    NRef<NDictionary> specificDataSnapshot();

    // Whether this program set the clipboard's content last.
    bool isClipboardOwner();
    // Whether the helper reads and writes the MIME type itself: the text, RTF, BMP and file-list types.
    static bool isSupportedFormat(NString* format);
    // Whether the clipboard holds a file contract this program put there ("SKIPQD").
    bool holdsFileContract();
    bool hasTemporaryFolder() const { return !temporaryFolder_.empty(); }
    const std::string& temporaryFolder() const { return temporaryFolder_; }
    NSystemClipboard* systemClipboard() const { return clipboard_.get(); }

protected:
    ~NClipboardHelperPosix() override;

private:
    static void systemClipboardChanged(NClipboardHelperPosix* self, NRef<NSystemClipboard> clipboard);
    void createTemporaryFolder(const std::string& base);
    NRef<NData> formatData(const char* format);
    bool formatAvailable(const char* format);
    // The writers; each checks that the clipboard is open first.
    NResult writeRTF(NString* text);
    NResult writeDIB(NData* dib);
    NResult writeFiles(NArray* files);
    // Makes the file in the temporary folder under a safe form of the name (another name when it is
    // taken); the path, or empty when it cannot be made.
    std::string storeFile(const std::string& name, NData* contents);
    NRef<NArray> fileList();
    NRef<NData> dibData();
    NRef<NData> pngData();

    NRef<NSystemClipboard> clipboard_;
    NRef<NMutableDictionary> pending_;  // between open and close
    NRef<NDictionary> specificData_;
    std::string temporaryFolder_;
    uint32_t lastSequence_ = 0;
    bool changed_ = false;
};
