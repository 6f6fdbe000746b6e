// The built-in cursor images of QDP sessions (PNG data of the program).
#pragma once

#include "foundation/containers/NGeometry.h"
#include "media/imaging/NBitmap.h"

// The cursor scale of the built-in images.
constexpr double kQDPBuiltInCursorScale = 2.0;

// The arrow for Windows remotes, or for macOS remotes, decoded into a new bitmap with its hot spot;
// null when no PNG decoder is registered.
NRef<NBitmap> qdpBuiltInCursorImage(bool windows, NIntPoint* hotSpot);
