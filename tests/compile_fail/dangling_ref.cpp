// expect: (cannot convert|no viable conversion from) [^ ]*NRef<NString>[^ ]* to [^ ]*NString ?\*
// A creator hands back the only reference to a new string; keeping a plain pointer to it would leave
// the pointer dangling once the temporary reference goes, so the conversion must not compile.
#include "foundation/text/NString.h"

void keepCreatedString() {
#ifdef QUENDAL_COMPILE_FAIL_CONTROL
    NRef<NString> s = NString::stringWithUTF8String("x");
#else
    NString* s = NString::stringWithUTF8String("x");
#endif
    (void)s;
}
