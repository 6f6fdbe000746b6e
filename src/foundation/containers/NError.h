// Errors that travel as objects: NError carries a result code and a user-info dictionary, optionally
// with a human-readable description under kNErrorHumanReadableTag. NException is the foundation's
// named exception object (name, reason, user info); nothing throws it.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class NDictionary;

// The user-info key of the human-readable description (an interned constant string).
#define kNErrorHumanReadableTag NSTR("kNErrorHumanReadableTag")

class NError : public NObject {
    N_OBJECT(NError)
public:
    // A new error with the code; the user info (may be null) is retained, not copied.
    static NRef<NError> errorWithCode(NResult code, NDictionary* userInfo);
    // A new error with code NResultFail and a one-entry user info holding the text under
    // kNErrorHumanReadableTag.
    static NRef<NError> errorWithDescription(NString* text);

    void* cast(const char* token) override;
    // "<NError: " code, the user info's description (when there is one), ">".
    NRef<NString> description() override;

    NResult code() const { return code_; }
    NRef<NDictionary> userInfo();
    // The string under kNErrorHumanReadableTag when the user info holds one, else the description.
    virtual NRef<NString> localizedDescription();

protected:
    NError(NResult code, NDictionary* userInfo);
    ~NError() override;

private:
    NResult code_;
    NDictionary* userInfo_;  // retained, may be null
};

class NException : public NObject {
    N_OBJECT(NException)
public:
    // Each of the three is retained and may be null.
    static NRef<NException> exceptionWithNameReasonUserInfo(NString* name, NString* reason,
                                                            NDictionary* userInfo);
    // An exception with all three null.
    static NRef<NException> init();

    void* cast(const char* token) override;
    // "<NException " followed directly by the name, the reason and the user info's description, those
    // that are set, with no closing bracket.
    NRef<NString> description() override;

    NRef<NString> name();
    NRef<NString> reason();
    NRef<NDictionary> userInfo();

protected:
    NException(NString* name, NString* reason, NDictionary* userInfo);
    ~NException() override;

private:
    NString* name_;
    NString* reason_;
    NDictionary* userInfo_;
};
