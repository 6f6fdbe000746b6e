// The window-state record of a viewer window and the per-computer set of them.
//
// A record holds the window's geometry ("windowTopLeftX", "windowTopLeftY", "windowWidth",
// "windowHeight", logical pixels), its client size in device pixels ("contentWidth", "contentHeight",
// only when it could be read), "windowCondition" and "isGeometry". The set maps a display identifier to
// its record and is stored in the computer's settings, a property list whose keys are strings: the
// identifiers are written as decimal strings; sets written with number keys are still read.
//
// Threading: GUI thread (the records are plain dictionaries). No lifetime of its own.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NDictionary;
class NMutableDictionary;
class MQDWindowGeometry;
class QDViewerWindowSizing;

// A record's geometry as read back.
struct QDSavedWindowState {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool hasContentSize = false;
    int contentWidth = 0;
    int contentHeight = 0;
    int windowCondition = 0;
};

class QDViewerWindowState {
public:
    // The record of the window now: its geometry from before its own maximise or full screen while a
    // placement is saved, else its current geometry.
    static NRef<NMutableDictionary> record(QDViewerWindowSizing& sizing, MQDWindowGeometry& geometry);

    // Stores the record under the display's decimal key.
    static void setRecordForDisplay(NMutableDictionary* states, int64_t display, NDictionary* record);
    // The display's record under its decimal key or, from older sets, its number key; null when
    // neither is a dictionary.
    static NRef<NDictionary> recordForDisplay(NDictionary* states, int64_t display);

    // Reads a record; numbers and decimal strings both read. False (with a warning logged) when a
    // geometry value is missing or unreadable, or the size is not above zero; the state is then
    // untouched.
    static bool read(NDictionary* record, QDSavedWindowState* state);
};
