// The system clipboard over Qt's QClipboard (the X11 CLIPBOARD selection under the xcb platform).
// Needs a QGuiApplication; without one the clipboard reads as empty and writes fail.
#pragma once

#include <QMetaObject>

#include "platform/clipboard/NSystemClipboard.h"

class NSystemClipboardQt : public NSystemClipboard {
    N_OBJECT(NSystemClipboardQt)
public:
    NSystemClipboardQt();
    void* cast(const char* token) override;

    uint32_t sequenceNumber() override;
    NRef<NArray> formats() override;
    bool isFormatAvailable(NString* format) override;
    NRef<NData> dataForFormat(NString* format) override;
    NResult setFormats(NDictionary* formats) override;
    bool ownsContent() override;

protected:
    ~NSystemClipboardQt() override;

private:
    void clipboardChanged();

    QMetaObject::Connection connection_;
    uint32_t sequenceNumber_ = 0;
};
