// The typed clipboard model: what the system holds while it moves clipboard content between the local
// clipboard and a remote computer (the QDP clipboard channel, the VNC clipboards, drag and drop).
//
// The content is an ordered list of type identifiers ("public.png") with one representation per type:
// a mutable dictionary holding the type's bytes under "data", or no "data" when the type is only
// promised, and optionally alternative names under "tags" (dictionaries {"tagClass", "tag"}). A type
// whose "data" is empty counts as data, not as a promise. Beside the content the model keeps the
// UUIDs of the parties that handled it (so content is never sent back where it came from), local file
// paths, the proposal of a file copy and, for Apple drags, a drag image.
//
// Threads: the model has no lock. One thread fills it and hands it on; its owner serialises later
// use. `types` and `uuids` hand out the model's own lists: read them, do not change them.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NBitmap;
class NData;
class NDictionary;
class NGUID;
class NMutableArray;
class NMutableData;
class NMutableDictionary;
class NString;
class QDScrapReader;

// The type identifiers of the system.
constexpr char kQDClipboardTypeUTF8Text[] = "public.utf8-plain-text";
constexpr char kQDClipboardTypeUTF16ExternalText[] = "public.utf16-external-plain-text";  // big-endian
constexpr char kQDClipboardTypeUTF16Text[] = "public.utf16-plain-text";                   // little-endian
constexpr char kQDClipboardTypeRTF[] = "public.rtf";
constexpr char kQDClipboardTypeHTML[] = "public.html";
constexpr char kQDClipboardTypePNG[] = "public.png";
constexpr char kQDClipboardTypeJPEG[] = "public.jpeg";
constexpr char kQDClipboardTypeTIFF[] = "public.tiff";
constexpr char kQDClipboardTypeGIF[] = "com.compuserve.gif";
constexpr char kQDClipboardTypeBMP[] = "com.microsoft.bmp";
constexpr char kQDClipboardTypeDIB[] = "com.microsoft.dib";
constexpr char kQDClipboardTypeDIBV5[] = "com.microsoft.dibv5";
constexpr char kQDClipboardTypeURL[] = "public.url";
constexpr char kQDClipboardTypeFileURL[] = "public.file-url";
constexpr char kQDClipboardTypeFiles[] = "com.vostrel.files";
constexpr char kQDClipboardTypeFileContract[] = "com.vostrel.file-contract";
constexpr char kQDClipboardTypeFileContractProposal[] = "com.vostrel.file-contract-proposal";
// The prefix of the identifiers made for unnamed Apple scrap flavours.
constexpr char kQDClipboardDynamicTypePrefix[] = "dyn.qd-";
// Scrap flavours with a meaning of their own: a file URL, and the PNG picture of a drag.
constexpr char kQDClipboardTypeAppleDragImage[] = "com.apple.remotedesktop.dragimage-png";

// Keys of a representation and of a tag.
constexpr char kQDClipboardKeyData[] = "data";
constexpr char kQDClipboardKeyTags[] = "tags";
constexpr char kQDClipboardKeyTagClass[] = "tagClass";
constexpr char kQDClipboardKeyTag[] = "tag";

class QDClipboard : public NObject {
    N_OBJECT(QDClipboard)
public:
    // An empty clipboard.
    QDClipboard();
    void* cast(const char* token) override;
    // "QDClipboard\ntypes: ..." and, unless the content is promises only, "\ncontents: ...".
    NRef<NString> description() override;

    // ---- the content as a whole ----
    // A new representation for the type, holding the data when given (null: a promise). A present
    // type keeps its place and loses whatever its old representation held; a new one is appended.
    NRef<NMutableDictionary> setDataForType(NString* type, NData* data);
    NRef<NMutableDictionary> representationForType(NString* type);
    // The type's bytes; null when the type is absent or promised.
    NRef<NData> dataForType(NString* type);
    NRef<NData> contentsForType(NString* type);
    NRef<NArray> tagsForType(NString* type);
    NRef<NMutableArray> types();
    void removeType(NString* type);
    // The type keeps its place and tags, with empty data.
    void clearDataForType(NString* type);
    // Empties the content, the file paths and the drag image; the UUIDs and the proposal stay.
    void removeAll();
    // The types in order, each promised.
    void setPromisedTypes(NArray* types);
    // Rebuilds the content from {type: representation} (the representations are taken over as they
    // are). With skipFiles, "com.vostrel.files" and "public.file-url" only feed the file paths.
    void setFromPropertyList(NDictionary* propertyList, bool skipFiles = false);
    bool isEmpty();
    // True when no type holds data (also for an empty clipboard).
    bool isPromiseOnly();
    uint64_t totalDataLength();
    // The first type with the longest non-empty data; null when no type has any.
    NRef<NString> largestRepresentationType();
    // A new "dyn.qd-" identifier that is not among the types.
    NRef<NString> uniqueDynamicType();

    // ---- typed setters: null data makes the type a promise ----
    // The three text types: UTF-8, UTF-16 big-endian, UTF-16 little-endian (no byte-order mark).
    NResult setString(NString* text);
    NResult setRTFString(NString* text);
    NResult setRTFData(NData* data);
    NResult setHTMLData(NData* data);
    // A Windows "HTML Format" block: the document between its StartHTML and EndHTML offsets becomes
    // "public.html" (UTF-8 with a byte-order mark, line ends LF). NResultFail for a block whose labels
    // are missing, whose offsets are not 0 <= start <= end <= length, or whose text is not UTF-8.
    NResult setCFHTMLData(NData* data);
    NResult setPNGData(NData* data);
    NResult setJPEGData(NData* data);
    NResult setGIFData(NData* data);
    NResult setTIFFData(NData* data);
    NResult setBMPData(NData* data);
    NResult setDIBData(NData* data);
    NResult setDIBV5Data(NData* data);
    NResult setFileContractData(NData* data);
    // Keeps a copy of the list; a non-empty list that writes as a property list becomes the only
    // type "com.vostrel.file-contract-proposal". NResultFail for an empty list or a failed write.
    NResult setFileContractProposal(NArray* proposal);
    // The paths become the file paths, and "public.file-url" holds the last one's UTF-8 bytes.
    void setFileURLs(NArray* paths);
    // For the Windows file list: answers NResultOK and changes nothing.
    NResult setURLNoOp(NArray* files);

    // ---- typed getters ----
    // The first text type with data, decoded (null when those bytes do not decode).
    NRef<NString> string();
    NRef<NString> rtfString();
    NRef<NString> urlString();
    NRef<NData> htmlData();
    NRef<NData> pngData();
    NRef<NData> jpegData();
    NRef<NData> gifData();
    NRef<NData> tiffData();
    NRef<NData> bmpData();
    // "com.microsoft.dib", else a 32-bit bottom-up DIB decoded from PNG, TIFF or JPEG (then stored).
    NRef<NData> dibData();
    NRef<NArray> filePaths();
    NRef<NDictionary> fileContract();
    NRef<NArray> fileContractProposal();
    // Local paths, as given to setFileURLs or taken from file URLs (their paths, unescaped).
    NRef<NMutableArray> fileURLPaths();
    // The drag image of Apple scrap data ("RGBA32") and its PNG bytes; null otherwise.
    NRef<NBitmap> dragImage();
    NRef<NData> dragImageData();

    // ---- presence of a type, with or without data ----
    bool hasString();
    bool hasRTF() { return hasType(kQDClipboardTypeRTF); }
    bool hasHTML() { return hasType(kQDClipboardTypeHTML); }
    bool hasPNG() { return hasType(kQDClipboardTypePNG); }
    bool hasJPEG() { return hasType(kQDClipboardTypeJPEG); }
    bool hasGIF() { return hasType(kQDClipboardTypeGIF); }
    bool hasTIFF() { return hasType(kQDClipboardTypeTIFF); }
    bool hasDIB() { return hasType(kQDClipboardTypeDIB); }
    bool hasDIBV5() { return hasType(kQDClipboardTypeDIBV5); }
    bool hasURL() { return hasType(kQDClipboardTypeURL); }
    bool hasFiles() { return hasType(kQDClipboardTypeFiles); }
    bool hasFileURL() { return hasType(kQDClipboardTypeFileURL); }
    bool hasFileContract() { return hasType(kQDClipboardTypeFileContract); }
    bool hasType(const char* type);

    // ---- kinds of type identifiers (exact text) ----
    static bool isTextType(NString* type);
    static bool isRTFType(NString* type);
    static bool isHTMLType(NString* type);
    static bool isPNGType(NString* type);
    static bool isJPEGType(NString* type);
    static bool isBMPType(NString* type);
    static bool isDIBType(NString* type);
    static bool isDIBV5Type(NString* type);
    static bool isTIFFType(NString* type);
    static bool isFilesType(NString* type);
    static bool isFileURLType(NString* type);

    // ---- the parties that handled the content ----
    void setUUIDs(NArray* uuids);
    NRef<NMutableArray> uuids();
    // False when an equal UUID is listed already; otherwise appends it.
    bool addUUID(NGUID* uuid);
    bool containsUUID(NGUID* uuid);
    // The upper-case text forms joined by "\n" (none at the end); "" for null.
    static NRef<NString> uuidsString(NArray* uuids);
    // The text form of this content's UUIDs.
    NRef<NString> uuidsString();
    // The UUIDs of the lines that read as one, in order; never null.
    static NRef<NArray> uuidsFromString(NString* text);

    // ---- Apple scrap data (big-endian flavour lists of Apple servers) ----
    NRef<NMutableData> appleScrapData();
    // Replaces the content by the flavours of the scrap bytes. Answers NResultOK; a damaged tail
    // ends the reading and keeps the flavours read before it.
    NResult fillWithAppleScrapData(NData* data);

    // ---- lists of local paths ----
    // The file-contract dictionary of the paths (NString files, NDictionary {"path"} folders) as a
    // binary property list; with a root text, "root" holds it with slashes. Null when nothing results.
    static NRef<NData> fileContractDataForPaths(NArray* paths, NString* root);
    // [{"name", "contents"}] of the files among the paths as a binary property list, or null.
    static NRef<NData> fileBundleDataForPaths(NArray* paths);
    // A copy with every backslash turned into a slash.
    static NRef<NString> slashedPath(NString* path);

protected:
    ~QDClipboard() override;

private:
    int64_t indexOfType(NString* type);
    NRef<NMutableDictionary> representationAtIndex(int64_t index);
    void replaceRepresentation(NString* type, NMutableDictionary* representation);
    void setDragImage(NBitmap* image, NData* data);
    NRef<NData> dataForTypeName(const char* type);
    NResult setDataForTypeName(const char* type, NData* data);
    [[nodiscard]] bool readScrapFlavour(QDScrapReader& reader, int32_t index);
    NResult scrapDamaged(QDScrapReader& reader);
    void addFileURLFlavour(int32_t index, NData* data);
    void addDragImageFlavour(NData* data);

    NRef<NMutableArray> types_;
    NRef<NMutableArray> representations_;
    NRef<NMutableArray> fileContractProposal_;
    NRef<NMutableArray> fileURLPaths_;
    NRef<NMutableArray> uuids_;
    NRef<NBitmap> dragImage_;
    NRef<NData> dragImageData_;
};
