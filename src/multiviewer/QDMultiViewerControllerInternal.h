// What the controller's source files share: the log helper and the translated texts.
#pragma once

#include <cstdarg>

#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

constexpr char kQDMultiViewerControllerTag[] = "MVController";

void qdmvLog(const void* object, const char* format, ...);
// The translation of an item status line or another text of the multi-viewer.
NRef<NString> qdmvTranslated(const char* text);
