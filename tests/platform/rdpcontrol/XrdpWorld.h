// Tests of whole sessions against xrdp on 127.0.0.1 (tests/peers/RdpPeers.h): the server started in a
// folder of the test's own, certificates trusted in a store of the test's own, sound to nowhere. A
// machine where xrdp cannot run skips the test, saying why.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "peers/RdpPeers.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/NRdpControlProperties.h"
#include "support/TestFiles.h"

class XrdpWorld : public testing::Test {
protected:
    // `folderName` names the test's folder (a temporary one).
    explicit XrdpWorld(const char* folderName) : folder_(folderName) {}

    void SetUp() override {
        const std::string reason = peers::XrdpPeer::unavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        ASSERT_TRUE(server_.start(folder_.path())) << server_.error();
        NRdpTrustStore::forgetAllInMemory();
        NRdpTrustStore::setDefaultPath(folder_.file("trusted"));
        nrdpSetAudioSubsystems("fake", "fake");
    }
    void TearDown() override { NRdpTrustStore::setDefaultPath(std::string()); }

    TempFolder folder_;
    peers::XrdpPeer server_;
};
