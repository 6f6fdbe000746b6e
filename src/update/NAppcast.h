// The reader of the update feed: an RSS 2.0 document with the sparkle namespace, of which the first
// "item" of the first "channel" holding one is read. The feed comes from the network: any bytes give
// a clear answer, never a crash.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NData;
class NDictionary;

// Why a feed could not be read (the updater's error codes).
constexpr int32_t kNAppcastNotWellFormed = 2001;
constexpr int32_t kNAppcastNoItem = 2002;

// The item as a dictionary: each child with text adds name → text (names as written, prefix
// included: "sparkle:releaseNotesLink"); a child "enclosure" adds "enclosure" → the dictionary of its
// attributes. 0 with *item set, or kNAppcastNotWellFormed or kNAppcastNoItem.
int32_t nappcastReadItem(NData* data, NRef<NDictionary>* item);
