#include "foundation/posix/NWinSock.h"

#include <signal.h>

#include "foundation/core/NDebug.h"
#include "foundation/text/NString.h"

void NWinSock::startup() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGPIPE, &action, nullptr) != 0) ndebugPrint(NSTR("WSAStartup failed"));
}
