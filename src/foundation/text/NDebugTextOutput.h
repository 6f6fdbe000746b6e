// The shared text output to the debugger. On this OS the debugger output is standard error. Text is
// kept until a line feed arrives; every complete line (with its line feed) is then sent as UTF-8 and
// removed, so a line written in pieces arrives whole.
#pragma once

#include <mutex>

#include "foundation/core/NDebugLines.h"
#include "foundation/text/MTextOutput.h"

class NDebugTextOutput : public NObject, public MTextOutput {
    N_OBJECT(NDebugTextOutput)
public:
    // The process-wide instance, made on first request.
    static NRef<NDebugTextOutput> shared();
    static NDebugTextOutput* sharedNoRetain();

    // Where complete lines go instead of standard error (tests capture them here). The hook is
    // called with the output's lock held; null sends lines to standard error again.
    using LineHook = NDebugLineHook;
    static void setLineHook(LineHook hook, void* context);

    void* cast(const char* token) override;

    // Held around several writes that must arrive together (a debug print's prefix, text and line
    // feed). Recursive, like the lock every write takes.
    void lockOutput() { lock_.lock(); }
    void unlockOutput() { lock_.unlock(); }

    // Every write answers 0. Zero-terminated text is always read as UTF-8, whatever the encoding.
    NResult writeCString(const char* text, NStringEncoding encoding) override;
    NResult writeString(NString* s) override;
    NResult writeSubstring(NString* s, NRange range) override;
    NResult writeUTF8Bytes(const char* bytes, uint64_t count) override;
    NResult writeCharacters(const char16_t* units, uint64_t count) override;
    // A formatted write holds the lock throughout, so its pieces are not mixed with other threads'.
    NResult writeCFormatV(const char* format, va_list arguments) override;
    NResult writeFormatV(NString* format, va_list arguments) override;
    NResult writeCharacterRepeated(char16_t unit, uint64_t count) override;

private:
    NDebugTextOutput();
    ~NDebugTextOutput() override;
    // Sends and removes every complete line of the buffer. The lock is held.
    void sendCompleteLines();

    std::recursive_mutex& lock_;  // the line sink's lock (core/NDebugLines.h)
    NMutableString* buffer_;      // retained
};
