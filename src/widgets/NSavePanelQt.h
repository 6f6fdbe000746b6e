// The save panel over Qt's file dialog (never the native one). Registered under "NSavePanel". Runs on
// the GUI thread of a QApplication; without one it answers a cancel.
#pragma once

#include "foundation/NSavePanel.h"
#include "widgets/QDFileDialogs.h"

class NSavePanelQt : public NSavePanel {
    N_OBJECT(NSavePanelQt)
public:
    static NObject* create();
    void* cast(const char* token) override;

    void setTitle(NString* title) override;
    void setDirectory(NString* path) override;
    void setFileName(NString* name, NString* extension) override;
    void setFileTypes(NArray* descriptions, NArray* extensions) override;
    void setOptions(NDictionary* options) override;
    void setParentWindow(uint64_t windowId) override;
    NRef<NURL> runModal() override;

protected:
    ~NSavePanelQt() override = default;

private:
    QDFileDialogSettings settings_;
    QString extension_;
};
