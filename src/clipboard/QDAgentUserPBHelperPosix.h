// The watcher of the local clipboard on this OS: the system clipboard stand-in (NSystemClipboard, the
// X11 clipboard) tells it of changes; it reads the clipboard into a clipboard model, answers the
// clipboard's types as property lists, and writes remote content to the clipboard without taking
// that change for a local one. While the clipboard holds "SKIPQD" (a file contract this program put
// there) changes are not read: "File contract in CB, skip.".
//
// Type identifiers and MIME types: the text types come from "text/plain" (UTF-8), "public.html" from
// "text/html", "public.rtf" from "text/rtf", the image types from "image/png", "image/jpeg",
// "image/gif", "image/tiff" and "image/bmp", and "public.file-url" from "text/uri-list" (one
// representation per URL).
//
// Threads: the GUI thread, like the system clipboard.
#pragma once

#include "clipboard/QDAgentUserPBHelper.h"

class NArray;
class NData;
class NSystemClipboard;
class QDClipboard;

class QDAgentUserPBHelperPosix : public QDAgentUserPBHelper {
    N_OBJECT(QDAgentUserPBHelperPosix)
public:
    // Watches the given system clipboard (NSystemClipboard::create() for the real one).
    explicit QDAgentUserPBHelperPosix(NSystemClipboard* systemClipboard);
    void* cast(const char* token) override;
    // The "text/uri-list" bytes of local paths ("file://" URLs, CR LF after each); null for none.
    static NRef<NData> uriListOfPaths(NArray* paths);

    NRef<NDictionary> propertyListForType(NString* type) override;
    // Reads every type the clipboard offers into `currentClipboard`.
    NResult readClipboard(NObject* context) override;

    // The content read at the last handled change, or null before the first one.
    NRef<QDClipboard> currentClipboard();
    // The type identifiers the clipboard offers now, in this watcher's order.
    NRef<NArray> availableTypes();
    // Puts the content on the system clipboard; the change this causes is skipped.
    NResult writeClipboard(QDClipboard* clipboard);
    // Stops watching (also done by the destructor).
    void stop();

protected:
    ~QDAgentUserPBHelperPosix() override;

private:
    static void systemClipboardChanged(QDAgentUserPBHelperPosix* self, NRef<NSystemClipboard> clipboard);

    NRef<NSystemClipboard> systemClipboard_;
    NRef<QDClipboard> currentClipboard_;
};
