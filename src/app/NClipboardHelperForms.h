// The clipboard helper's conversions between the system clipboard's forms and the forms the program's
// clipboard bridge reads: a DIB inside a BMP file, a CF_HTML block around an HTML text, the local
// files of a URI list or of a file manager's copied-files list, the line ends of texts, and the file
// names another computer sends. The clipboard's content comes from any other program of the session,
// file names from the other computer: each reader refuses what does not hold together instead of
// reading past it.
//
// Any thread (no state).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"

class NArray;

// The offset of a DIB's pixels behind its header, masks and colour table; 0 when the header is
// malformed or the table does not fit.
uint64_t nclipboardDIBPixelOffset(const std::string& dib);
// A BMP file made of the DIB (a file header computed from the DIB's own), or empty when the DIB is
// refused.
std::string nclipboardBMPFromDIB(const std::string& dib);
// The DIB inside a BMP file, or empty when it is none.
std::string nclipboardDIBFromBMP(const std::string& bmp);
// A CF_HTML block ("Version:0.9" and the byte offsets of document and fragment) around the HTML; a
// text without the fragment markers becomes the fragment of a document made around it.
std::string nclipboardCFHTMLBlock(const std::string& html);
// The file list of a text/uri-list, in its order: for each local path that exists, the path (NString)
// for a file and {"path": NString, "is_dir": true} for a folder. Comments, other schemes, relative or
// malformed lines and paths that do not exist are left out.
NRef<NArray> nclipboardFilesFromURIList(const std::string& uriList);
// The same from "x-special/gnome-copied-files": a first line "copy" or "cut", then one URI a line.
NRef<NArray> nclipboardFilesFromCopiedFiles(const std::string& copiedFiles);
// A text read from the clipboard: trailing zero characters removed, every CR LF pair made LF (a lone
// CR or LF stays).
std::string nclipboardTextWithLF(const std::string& text);
// A text for a clipboard format of CR LF line ends: every LF not already preceded by CR becomes CR LF.
std::string nclipboardTextWithCRLF(const std::string& text);
// The name under which a file another computer sent is stored: its last path component ("/" and "\"
// both separate), or empty when that is refused: empty, ".", "..", or holding a NUL or another
// control character (below 0x20, and 0x7F).
std::string nclipboardSafeFileName(const std::string& peerName);
