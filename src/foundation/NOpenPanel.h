// The desktop's panel for choosing existing files or folders. A user-interface layer registers its
// implementation with the class factory under "NOpenPanel" (the widget kit's is NOpenPanelQt); a
// program without one gets none from `create`. A panel is configured, then run once on the GUI thread;
// running blocks until the user has chosen or cancelled.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NArray;
class NDictionary;
class NString;

class NOpenPanel : public NObject {
    N_OBJECT(NOpenPanel)
public:
    void* cast(const char* token) override;

    // A new panel of the registered kind, or null when this program registers none.
    static NRef<NOpenPanel> openPanel();

    virtual void setTitle(NString* title) = 0;
    // The folder the panel opens in.
    virtual void setDirectory(NString* path) = 0;
    // The proposed file, "name.extension"; used only when both are given.
    virtual void setFileName(NString* name, NString* extension) = 0;
    // Filters, one per pair: descriptions[i] for files ending in "." + extensions[i] (both arrays of
    // strings; pairs beyond the shorter array are ignored).
    virtual void setFileTypes(NArray* descriptions, NArray* extensions) = 0;
    // Options, NNumber booleans under their names: "showHiddenFiles" lists hidden files too;
    // "showAsSheet" is accepted and changes nothing on this desktop (panels never run as sheets here).
    virtual void setOptions(NDictionary* options) = 0;
    // The window the panel belongs to (its native window id), 0 for none.
    virtual void setParentWindow(uint64_t windowId) = 0;
    // Folders are chosen instead of files.
    virtual void setCanChooseDirectories(bool canChooseDirectories) = 0;
    virtual void setAllowsMultipleSelection(bool allowsMultipleSelection) = 0;
    // Always false here: the panel runs modally (so there is no sheet to begin).
    virtual bool runsAsSheet() { return false; }
    virtual bool isAsynchronous() { return false; }

    // The chosen paths (an array of strings), or null when the user cancelled.
    virtual NRef<NArray> runModal() = 0;

protected:
    NOpenPanel() = default;
    ~NOpenPanel() override = default;
};
