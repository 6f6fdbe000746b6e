// The modes (resolutions) of a remote display as the settings keep them in a computer's display list,
// their order (best first) and their short titles. The viewer's resolution menus and the settings
// editor's mode choice both use these, so both show the same modes in the same order.
//
// A mode in the display list is a dictionary ("modeId", "physicalWidth", "physicalHeight",
// "logicalWidth", "logicalHeight", "scale", "refreshRate", "interlaced"); the session builds it from
// the display description `QDDisplayMode` (keyboard/QDDisplayMode.h) with `displayModeDictionary`, and
// the functions below read it back into the same value type, so there is one mode record and one
// ordering. An absent or mistyped entry reads as 0 (false for "interlaced").
//
// Free functions without state: callable from any thread.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "keyboard/QDDisplayMode.h"

// The entries of a mode dictionary.
#define kQDDisplayModeKeyModeID NSTR("modeId")
#define kQDDisplayModeKeyPhysicalWidth NSTR("physicalWidth")
#define kQDDisplayModeKeyPhysicalHeight NSTR("physicalHeight")
#define kQDDisplayModeKeyLogicalWidth NSTR("logicalWidth")
#define kQDDisplayModeKeyLogicalHeight NSTR("logicalHeight")
#define kQDDisplayModeKeyScale NSTR("scale")
#define kQDDisplayModeKeyRefreshRate NSTR("refreshRate")
#define kQDDisplayModeKeyInterlaced NSTR("interlaced")

// The mode as a dictionary of the display list: all eight entries, the refresh rate rounded to whole
// hertz.
NRef<NMutableDictionary> displayModeDictionary(QDDisplayMode* mode);
// The values of a mode dictionary (null: all zero); the colour depth, which the list does not keep, 0.
QDDisplayMode::Values displayModeValues(NDictionary* mode);

// -1 when a comes first, 1 when b comes first, 0 when they tie: the larger scale first, then the
// larger physical width, the larger physical height, the higher refresh rate, progressive before
// interlaced.
int64_t compareDisplayModeValues(const QDDisplayMode::Values& a, const QDDisplayMode::Values& b);
int64_t compareDisplayModes(NDictionary* a, NDictionary* b);
// Sorts mode dictionaries in place, best first; modes that tie keep no defined order. Elements that
// are not dictionaries sort as all-zero modes.
void sortDisplayModes(NMutableArray* modes);

// "1080p", "1080i", "720p", "720i" for those two sizes, else "WxH".
NRef<NString> displayModeShortName(int64_t width, int64_t height, bool interlaced);
// With `allowHighDensity` and a scale above 1.5: "LWxLH Retina (PWxPH)"; otherwise the short name of
// the logical size. Not translated. Callers allow the high-density form for macOS computers.
NRef<NString> displayModeTitle(NDictionary* mode, bool allowHighDensity);
NRef<NString> displayModeTitle(const QDDisplayMode::Values& mode, bool allowHighDensity);
