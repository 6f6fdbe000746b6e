// Checks of the start-up registrations of a test program's libraries against the system's table:
// every offered class is registered once, under its row's interface and priority, and every
// interface's chain has the order the table gives (without creating any object).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/NStartup.h"
#include "support/Capture.h"

namespace startupchecks {

// The chains of the interfaces with several implementations, position 0 first, as the system's
// start-up table makes them (classes under this OS's names).
inline const std::map<std::string, std::vector<std::string>>& expectedChains() {
    static const std::map<std::string, std::vector<std::string>> chains = {
        {"NGLFrameBuffer", {"NGLDirectX11FrameBuffer", "NGLDirectX9FrameBuffer"}},
        {"NGLProgram", {"NGLDirectX11Program", "NGLDirectX9Program"}},
        {"NGLStateManager", {"NGLDirectX11StateManager", "NGLDirectX9StateManager"}},
        {"NGLTexture", {"NGLDirectX11Texture", "NGLDirectX9Texture"}},
        {"NGLVertexBuffer", {"NGLDirectX11VertexBuffer", "NGLDirectX9VertexBuffer"}},
        {"NGLShaderCreator",
         {"NGLDirectX11ShadersCreator", "QDGLDirectX9ShaderCreator", "QDGLDirectX11ShaderCreator",
          "NGLDirectX9ShadersCreator"}},
        {"NGLVideoSprite", {"NGLVideoSpriteDX11", "NGLRGBVideoSprite", "NGLVideoSpriteDX9"}},
        {"NImageEncoder", {"NImageEncoderJPEG", "NImageEncoderPNG"}},
        {"NImageDecoder", {"NImageDecoderPNG", "NImageDecoderQt"}},
        {"NVideoDecoder", {"IntelH264Decoder", "NOpenH264Decoder", "NVidiaH264Decoder"}},
        {"NAudioDecoder", {"NMFAACDecoder", "NOpusDecoder"}},
        {"NProxyClient", {"NHTTPProxyClient", "NSocksProxyClient"}},
        {"QDRemoteConnection", {"MSRDPConnection", "QDRemoteConnectionQDP", "RFBConnection"}},
        {"QDCommonModel", {"QDDesktopModel", "QDTVModel", "QDMobileModel", "QDKioskModel"}},
        {"RFBServerSettings", {"RDPSettings", "QDPSettings", "RFBSettings"}},
    };
    return chains;
}

struct Member {
    std::string className;
    int priority;
};

// The factory's table entries (class or interface name) with their chains, from its dump.
inline std::map<std::string, std::vector<Member>> registeredChains(NClassFactory* factory) {
    DebugCapture capture;
    factory->dumpRegistrations();
    std::map<std::string, std::vector<Member>> chains;
    for (const std::string& text : debugTexts(capture)) {
        // A test that ran before may have left the debug log writing a time before each line.
        const size_t start = text.find("mod[");
        const std::string line = start == std::string::npos ? text : text.substr(start);
        int position = 0, priority = 0;
        char key[256], cls[256];
        if (std::sscanf(line.c_str(), "mod[%d] %255s (%*[^)]) %255s (%*[^)]) %d", &position, key, cls,
                        &priority) != 4) {
            ADD_FAILURE() << "unexpected dump line: " << line;
            continue;
        }
        std::vector<Member>& chain = chains[key];
        EXPECT_EQ(position, static_cast<int>(chain.size())) << line;
        chain.push_back(Member{cls, priority});
    }
    return chains;
}

inline std::vector<std::string> namesOf(const std::vector<Member>& chain) {
    std::vector<std::string> names;
    for (const Member& m : chain) names.push_back(m.className);
    return names;
}

// Compares the factory's table with the start-up table restricted to what the catalog offers.
inline void expectTableOrder(NClassFactory* factory, NStartupCatalog& catalog) {
    std::map<std::string, std::vector<Member>> chains = registeredChains(factory);
    EXPECT_FALSE(chains.empty()) << "the factory's dump was not read";
    uint64_t count = 0;
    const NStartupRegistration* rows = nstartupRegistrations(&count);
    std::map<std::string, std::vector<const NStartupRegistration*>> offeredByInterface;
    std::set<std::string> keys;
    for (uint64_t i = 0; i < count; ++i) {
        const NStartupRegistration& row = rows[i];
        if (!catalog.find(row.className)) {
            EXPECT_EQ(chains.count(row.className), 0u) << row.className << " is registered but not offered";
            continue;
        }
        keys.insert(row.className);
        ASSERT_EQ(chains.count(row.className), 1u) << row.className << " is offered but not registered";
        EXPECT_EQ(namesOf(chains[row.className]), std::vector<std::string>{row.className});
        if (row.interfaceName) offeredByInterface[row.interfaceName].push_back(&row);
    }
    for (const auto& [interfaceName, offered] : offeredByInterface) {
        keys.insert(interfaceName);
        ASSERT_EQ(chains.count(interfaceName), 1u) << interfaceName;
        const std::vector<Member>& chain = chains[interfaceName];
        EXPECT_EQ(chain.size(), offered.size()) << interfaceName;
        for (const Member& m : chain) {
            bool listed = false;
            for (const NStartupRegistration* row : offered)
                if (m.className == row->className) {
                    listed = true;
                    EXPECT_EQ(m.priority, row->priority) << interfaceName << " " << m.className;
                }
            EXPECT_TRUE(listed) << interfaceName << " holds " << m.className;
        }
        auto expected = expectedChains().find(interfaceName);
        if (expected == expectedChains().end()) {
            EXPECT_EQ(offered.size(), 1u) << interfaceName << " has several implementations in the table";
        } else if (offered.size() == expected->second.size()) {
            EXPECT_EQ(namesOf(chain), expected->second) << interfaceName;
        } else if (!chain.empty()) {
            // Part of the chain exists: the first registered of equal priority stays in front.
            EXPECT_EQ(chain.front().className, offered.front()->className) << interfaceName;
        }
    }
    EXPECT_EQ(chains.size(), keys.size()) << "the factory holds entries that the table does not list";
}

// Registers the catalog of `offer` into a factory of its own, as start-up does, and checks it and the
// shared factory (filled when the test program started) against the table.
inline void expectStartupRegistrations(NStartupOffer offer) {
    NStartupCatalog catalog;
    catalog.include(nstartupOfferFoundation);
    catalog.include(offer);
    DebugCapture debug;
    NRef<NClassFactory> factory = NClassFactory::create();
    uint64_t made = nstartupRegisterClasses(factory.get(), catalog);
    EXPECT_EQ(made, catalog.offers().size());
    EXPECT_FALSE(debugContains(debug, "ALREADY REGISTERED"));
    EXPECT_FALSE(debugContains(debug, "ASSERTION"));
    expectTableOrder(factory.get(), catalog);
    NRef<NClassFactory> shared = NClassFactory::shared();
    expectTableOrder(shared.get(), catalog);
}

}  // namespace startupchecks
