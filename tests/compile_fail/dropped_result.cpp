// expect: ignoring return value|unused-result|nodiscard
// A result that nobody looks at must not compile: NResult is [[nodiscard]] and our builds make the
// warning an error. The control form says why the result may go.
#include "foundation/core/NResult.h"

NResult closeEverything();

void shutDown() {
#ifdef QUENDAL_COMPILE_FAIL_CONTROL
    (void)closeEverything();  // best effort: the process is ending anyway
#else
    closeEverything();
#endif
}
