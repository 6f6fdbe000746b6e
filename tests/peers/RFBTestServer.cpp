#include "peers/RFBTestServer.h"

namespace peers {

std::string RFBTestServer::programPath() {
    return QUENDAL_RFB_TEST_SERVER;
}

bool RFBTestServer::start(const RFBTestServerOptions& options) {
    if (!folder_.valid()) return false;
    auto arguments = [&](int port) {
        std::vector<std::string> a{programPath(),
                                   "--port",
                                   std::to_string(port),
                                   "--width",
                                   std::to_string(options.width),
                                   "--height",
                                   std::to_string(options.height),
                                   "--version",
                                   options.version};
        if (!options.encoding.empty()) a.insert(a.end(), {"--encoding", options.encoding});
        if (!options.picture.empty()) a.insert(a.end(), {"--picture", options.picture});
        if (!options.password.empty()) a.insert(a.end(), {"--password", options.password});
        return a;
    };
    return startOnFreePort(process_, arguments, folder_.file("rfb_test_server.log"), &port_);
}

void RFBTestServer::stop() {
    (void)process_.stop();
}

}  // namespace peers
