// The open panel over Qt's file dialog (never the native one): existing files, or folders, one or
// several. Registered under "NOpenPanel". Runs on the GUI thread of a QApplication; without one it
// answers a cancel.
#pragma once

#include "foundation/NOpenPanel.h"
#include "widgets/QDFileDialogs.h"

class NOpenPanelQt : public NOpenPanel {
    N_OBJECT(NOpenPanelQt)
public:
    static NObject* create();
    void* cast(const char* token) override;

    void setTitle(NString* title) override;
    void setDirectory(NString* path) override;
    void setFileName(NString* name, NString* extension) override;
    void setFileTypes(NArray* descriptions, NArray* extensions) override;
    void setOptions(NDictionary* options) override;
    void setParentWindow(uint64_t windowId) override;
    void setCanChooseDirectories(bool canChooseDirectories) override;
    void setAllowsMultipleSelection(bool allowsMultipleSelection) override;
    NRef<NArray> runModal() override;

protected:
    ~NOpenPanelQt() override = default;

private:
    QDFileDialogSettings settings_;
    bool choosesFolders_ = false;
    bool allowsMultipleSelection_ = false;
};
