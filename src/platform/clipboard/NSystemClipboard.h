// Stand-in for the platform's clipboard: what the Windows clipboard calls give (the sequence number,
// the formats on offer, the bytes of a format, replacing the content, and the update notice a
// clipboard listener window receives), over this OS's clipboard. Formats are named by MIME type
// ("text/plain", "text/html", "image/png", "text/uri-list", ...).
//
// The implementation is registered at start-up under "NSystemClipboard" (NSystemClipboardQt, the X11
// clipboard through Qt, in qt/); `create` answers null in a program without it.
//
// Threads: the GUI thread only (the system clipboard belongs to the GUI event loop). Change listeners
// are called there, after the content changed, with the clipboard object.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class NArray;
class NData;
class NDictionary;
class NString;

// MIME types of the formats the system reads and writes.
constexpr char kNSystemClipboardFormatText[] = "text/plain";
constexpr char kNSystemClipboardFormatUTF8Text[] = "text/plain;charset=utf-8";
constexpr char kNSystemClipboardFormatHTML[] = "text/html";
constexpr char kNSystemClipboardFormatRTF[] = "text/rtf";
constexpr char kNSystemClipboardFormatPNG[] = "image/png";
constexpr char kNSystemClipboardFormatJPEG[] = "image/jpeg";
constexpr char kNSystemClipboardFormatGIF[] = "image/gif";
constexpr char kNSystemClipboardFormatTIFF[] = "image/tiff";
constexpr char kNSystemClipboardFormatBMP[] = "image/bmp";
constexpr char kNSystemClipboardFormatURIList[] = "text/uri-list";

class NSystemClipboard : public NObject {
    N_OBJECT(NSystemClipboard)
public:
    using ChangeListeners = NSelectorList<NRef<NSystemClipboard>>;

    // A new object over the system clipboard through the class factory, or null without one.
    static NRef<NSystemClipboard> create();

    void* cast(const char* token) override;

    // Grows by one for every change of the content (the platform's sequence number; 0 before the
    // first change seen).
    virtual uint32_t sequenceNumber() = 0;
    // The MIME types on offer now, in the owner's order; empty when the clipboard is empty.
    virtual NRef<NArray> formats() = 0;
    virtual bool isFormatAvailable(NString* format) = 0;
    // The bytes of a format, or null when it is not on offer.
    virtual NRef<NData> dataForFormat(NString* format) = 0;
    // Replaces the content by {MIME type: NData}; an empty or null dictionary empties the clipboard.
    virtual NResult setFormats(NDictionary* formats) = 0;
    // Whether the content is this program's own (it set the content last).
    virtual bool ownsContent() { return false; }

    void addChangeListener(ChangeListeners::Selector* listener) { changeListeners_.addSelector(listener); }
    template <class T, class U>
    void addChangeFunction(T* target, void (*function)(U*, NRef<NSystemClipboard>)) {
        changeListeners_.addFunction(target, function);
    }
    void removeChangeListenersForTarget(MObject* target) {
        changeListeners_.removeSelectorsForTarget(target);
    }

protected:
    NSystemClipboard() = default;
    ~NSystemClipboard() override = default;
    // The implementation calls it when the content changed.
    void notifyChange() { ChangeListeners(changeListeners_).perform(NRef<NSystemClipboard>(this)); }

private:
    ChangeListeners changeListeners_;
};
