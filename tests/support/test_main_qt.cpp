// The main function of every test program that links the foundation's Qt layer (test_main.cpp is the
// one of the others). Start-up registers the classes the program links (see foundation/NStartup.h);
// the end of the process shuts the class factory down and lets the shared logger go, so leak checks
// see only what a test itself left behind.
//
// A program whose tests need the GUI thread's run loop (the Qt bridge) defines
// ntestNeedsQtApplication answering true: its tests then run on the GUI thread of a
// QCoreApplication that has the bridge's event filter installed (see support/QtTestSupport.h).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/NStartup.h"
#include "foundation/qt/FoundationQtStartup.h"
#include "foundation/qt/QtEventFilter.h"

// A test program of a higher library defines this (with a strong definition) to offer its library's
// classes; without one, the offer of the foundation with its Qt layer is taken.
__attribute__((weak)) void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundationQt);
}

// Defined (strongly) by programs that want an application object.
__attribute__((weak)) bool ntestNeedsQtApplication() {
    return false;
}

// Defined (strongly) by programs whose tests make widgets: their application object (a
// QApplication); the others get a QCoreApplication.
__attribute__((weak)) std::unique_ptr<QCoreApplication> ntestMakeApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace {
QtEventFilter* gEventFilter = nullptr;

#if defined(__SANITIZE_ADDRESS__)
#define QUENDAL_TEST_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENDAL_TEST_LEAK_CHECKED 1
#endif
#endif

// Under the leak checker: keeps the software GL driver mapped until the process ends. Mesa loads it
// with the first GL context and unloads it when the X display closes, but its one-time set-up keeps
// what it allocated in the driver's own globals; once the module is gone those blocks are reachable
// from nothing, and the check at exit reports them as leaks of an unknown module (no suppression can
// name one). Loaded once more here, never to be unloaded, its globals stay in place.
void testMainPinGLDriver() {
#if defined(QUENDAL_TEST_LEAK_CHECKED) && defined(QUENDAL_TEST_GL_DRIVER_DIR)
    std::string folder = QUENDAL_TEST_GL_DRIVER_DIR;
    if (const char* chosen = std::getenv("LIBGL_DRIVERS_PATH"); chosen && *chosen) {
        folder = chosen;
        folder = folder.substr(0, folder.find(':'));
    }
    (void)dlopen((folder + "/swrast_dri.so").c_str(), RTLD_LAZY | RTLD_NODELETE);  // absent: nothing to keep
#endif
}
}  // namespace

QtEventFilter* ntestEventFilter() {
    return gEventFilter;
}

int main(int argc, char** argv) {
    testMainPinGLDriver();
    nstartup(&ntestStartupOffer);
    testing::InitGoogleTest(&argc, argv);
    int status;
    if (ntestNeedsQtApplication()) {
        // As the program's application object does: the filter is its member, installed on it, and
        // goes before it.
        std::unique_ptr<QCoreApplication> application = ntestMakeApplication(argc, argv);
        auto filter = std::make_unique<QtEventFilter>();
        application->installEventFilter(filter.get());
        gEventFilter = filter.get();
        status = RUN_ALL_TESTS();
        gEventFilter = nullptr;
        filter.reset();
        application.reset();
    } else {
        status = RUN_ALL_TESTS();
    }
    nshutdown();
    return status;
}
