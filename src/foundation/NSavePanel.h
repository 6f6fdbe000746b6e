// The desktop's panel for choosing where to save a file. A user-interface layer registers its
// implementation with the class factory under "NSavePanel" (the widget kit's is NSavePanelQt); a
// program without one gets none from `create`. Configured, then run once on the GUI thread; running
// blocks until the user has chosen or cancelled.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NArray;
class NDictionary;
class NString;
class NURL;

class NSavePanel : public NObject {
    N_OBJECT(NSavePanel)
public:
    void* cast(const char* token) override;

    // A new panel of the registered kind, or null when this program registers none.
    static NRef<NSavePanel> savePanel();

    virtual void setTitle(NString* title) = 0;
    virtual void setDirectory(NString* path) = 0;
    // The proposed file, "name.extension"; used only when both are given.
    virtual void setFileName(NString* name, NString* extension) = 0;
    // As NOpenPanel::setFileTypes.
    virtual void setFileTypes(NArray* descriptions, NArray* extensions) = 0;
    // As NOpenPanel::setOptions.
    virtual void setOptions(NDictionary* options) = 0;
    virtual void setParentWindow(uint64_t windowId) = 0;
    // Always false here: the panel runs modally (so there is no sheet to begin).
    virtual bool runsAsSheet() { return false; }

    // The chosen file as a "file" URL, or null when the user cancelled.
    virtual NRef<NURL> runModal() = 0;

protected:
    NSavePanel() = default;
    ~NSavePanel() override = default;
};
