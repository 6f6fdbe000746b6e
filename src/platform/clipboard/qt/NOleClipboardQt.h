// The data-object clipboard over Qt's QClipboard (the X11 CLIPBOARD selection under the xcb platform).
// A data object is put on the clipboard inside a QMimeData of our own, which answers other programs'
// requests from the data object only when they come:
// - its own named formats ("SKIPQD", "com.vostrel.cb_uuids", "FileGroupDescriptorW", ...) as the
//   bytes the data object gives for them;
// - for a data object with virtual files, "text/uri-list" and "x-special/gnome-copied-files": the
//   first request makes the files (NVirtualFileStore.h) and every request answers their local paths;
// - for a data object holding one picture file, that picture's own type ("image/png", ...): its bytes,
//   read through the file's stream without making a file.
// The QMimeData holds one reference to the data object; Qt deletes it when another program takes the
// clipboard or the content is replaced, which lets the reference go.
//
// Threads: the QMimeData lives on the GUI thread, and the requests reach it there (reading a file's
// stream waits there for the other computer's blocks). `setClipboard` from another thread posts to
// the GUI thread and waits at most kNOleClipboardWaitSeconds; `releaseClipboard` posts without waiting.
// Needs a QGuiApplication; without one `setClipboard` fails.
#pragma once

#include <QPointer>

#include "platform/clipboard/NOleClipboard.h"
#include "platform/clipboard/NVirtualFileStore.h"

class QMimeData;

class NOleClipboardQt : public NOleClipboard {
    N_OBJECT(NOleClipboardQt)
public:
    NOleClipboardQt();
    void* cast(const char* token) override;

    void setFileFolderParent(NString* folder) override;
    NComResult setClipboard(MDataObject* object) override;
    void releaseClipboard(MDataObject* object) override;

    // The store of the files that pastes of this placement make.
    NVirtualFileStore* store() const { return store_.get(); }

protected:
    ~NOleClipboardQt() override;

private:
    // On the GUI thread.
    NComResult placeOnClipboard(MDataObject* object);
    void takeOffClipboard(MDataObject* object);

    NRef<NVirtualFileStore> store_;
    QPointer<QMimeData> placed_;  // the QMimeData this object placed last (GUI thread)
};
