#pragma once

// The main of a benchmark that draws with the Direct3D 11 stand-in on Mesa's llvmpipe in a private
// Xvfb: start-up with the program's offer, the X server, a QGuiApplication without the benchmark's
// arguments, then the program's scene (made after the application, published through the program's
// pointer for the benchmarks to use while they run, reporting `ready`), the GL shut down before the
// application goes, the X server stopped and the process ended. The exit status is 1 when the X
// server does not start or the scene was not ready.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <string>

#include "foundation/NStartup.h"
#include "peers/XvfbDisplay.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/SoftwareGLDisplay.h"

namespace benchgl {

// `withApplication`, when given, runs once the application exists and before the scene is made.
template <typename Scene>
int runSoftwareGLBench(int argc, char** argv, const char* name, NStartupOffer offer, Scene*& current,
                       void (*withApplication)() = nullptr) {
    nstartup(offer);
    peers::XvfbDisplay xvfb;
    if (!xvfb.start()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    testgl::useSoftwareGLOn(xvfb);
    // The application keeps its arguments for its whole life.
    static std::string qtName;
    qtName = name;
    static int qtArgc = 1;
    static char* qtArgv[] = {qtName.data(), nullptr};
    int status = 0;
    {
        QGuiApplication application(qtArgc, qtArgv);
        if (withApplication) withApplication();
        {
            Scene scene;
            current = &scene;
            fprintf(stderr, "renderer: %s\n", nd3d11RendererName().c_str());
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            current = nullptr;
            status = scene.ready ? 0 : 1;
        }
        nd3d11ShutdownGL();
    }
    xvfb.stop();
    nshutdown();
    return status;
}

}  // namespace benchgl
