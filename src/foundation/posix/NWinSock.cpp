#include "foundation/posix/NWinSock.h"

#include <signal.h>

#include "foundation/NDebug.h"
#include "foundation/NString.h"

void NWinSock::startup() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGPIPE, &action, nullptr) != 0) ndebugPrint(NSTR("WSAStartup failed"));
}
