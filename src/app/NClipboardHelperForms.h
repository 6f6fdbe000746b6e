// The clipboard helper's conversions between the system clipboard's forms and the forms the program's
// clipboard bridge reads: a DIB inside a BMP file, a CF_HTML block around an HTML text, and the local
// files of a URI list. The clipboard's content comes from any other program of the session: each
// reader refuses what does not hold together instead of reading past it.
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
// {"path", "is_dir"} for each local file of a text/uri-list (comments, other schemes and malformed
// lines left out).
NRef<NArray> nclipboardFilesFromURIList(const std::string& uriList);
