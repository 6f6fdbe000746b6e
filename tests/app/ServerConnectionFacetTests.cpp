// The server connection's facets on their own: the session clipboard's gates (what reaches the session
// for each state of synchronisation, input, first frame and the user's ask), the recording facet's
// speed steps, save choices and recording files, and the live settings each kind of session takes, each
// driven through the facet's interface with a small session of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/QDServerConnectionClipboard.h"
#include "app/QDServerConnectionLiveSettings.h"
#include "app/QDServerConnectionRecording.h"
#include "clipboard/QDClipboard.h"
#include "connection/MQDClipboardOperations.h"
#include "connection/MQDPlaybackControl.h"
#include "foundation/NClassFactory.h"
#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "settings/QDPSettings.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/TestFiles.h"

namespace {

NRef<NString> facetText(const char* s) {
    return NString::stringWithUTF8String(s);
}

std::string facetTypesOf(QDClipboard* clipboard) {
    std::string out;
    NRef<NMutableArray> types = clipboard ? clipboard->types() : nullptr;
    for (uint64_t i = 0; types && i < types->count(); ++i) {
        NString* type = ncast<NString>(types->objectAtIndexNoRetain(i));
        out += std::string(" ") + (type ? type->UTF8String() : "?");
    }
    return out;
}

NRef<QDClipboard> facetPromises(std::vector<const char*> types) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    NRef<NMutableArray> list = NMutableArray::array();
    for (const char* type : types) list->addObject(facetText(type).get());
    clipboard->setPromisedTypes(list.get());
    return clipboard;
}

// The session's clipboard channel: what it is asked to send.
class FacetClipboardChannel final : public NObject, public MQDClipboardOperations {
    N_OBJECT(FacetClipboardChannel)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FacetClipboardChannel)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDClipboardOperations)
        return nullptr;
    }
    NRef<QDClipboard> newClipboard() override { return nnew<QDClipboard>(); }
    NResult sendClipboardPromises(QDClipboard* clipboard) override {
        calls.push_back("promises" + facetTypesOf(clipboard));
        return NResultOK;
    }
    NResult sendClipboardData(QDClipboard* clipboard) override {
        calls.push_back("data" + facetTypesOf(clipboard));
        return NResultOK;
    }
    NResult sendClipboardDataRequest(QDClipboard* clipboard) override {
        calls.push_back("request" + facetTypesOf(clipboard));
        return NResultOK;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
};

// A session's settings with automatic synchronisation available and on or off.
NRef<RFBServerSettings> facetSyncSettings(bool available, bool enabled) {
    NRef<RFBSettings> settings = nnew<RFBSettings>();
    (void)settings->setObjectForKey(NNumber::numberWithBool(available).get(),
                                    kRFBKeyClipboardIsAutoSyncAvailable);
    (void)settings->setObjectForKey(NNumber::numberWithBool(enabled).get(),
                                    kRFBKeyClipboardIsAutoSyncEnabled);
    return NRef<RFBServerSettings>(settings.get());
}

struct FacetClipboardState {
    bool hasSession = true;
    bool syncAvailable = true;
    bool syncOn = true;
    bool inputAllowed = true;
    bool screenShown = true;
    bool hasChannel = true;
};

QDServerConnectionClipboard::Session facetClipboardSession(const FacetClipboardState& state,
                                                           FacetClipboardChannel* channel) {
    QDServerConnectionClipboard::Session s;
    s.hasSession = state.hasSession;
    NRef<RFBServerSettings> settings = facetSyncSettings(state.syncAvailable, state.syncOn);
    s.settings = [settings] { return settings; };
    s.operations = state.hasChannel ? channel : nullptr;
    s.inputAllowed = state.inputAllowed;
    s.screenShown = state.screenShown;
    s.hasViewer = true;
    return s;
}

enum class FacetClipboardEvent { PromisesPNGAndHTML, PromisesHTMLOnly, RequestText, RequestNothing, Get };

TEST(ServerConnectionClipboardFacet, WhatReachesTheSessionFollowsItsGates) {
    using Calls = std::vector<std::string>;
    const struct {
        const char* name;
        FacetClipboardState state;
        FacetClipboardEvent event;
        Calls calls;
        bool asked;
    } cases[] = {
        {"promises: the types this system takes are asked for",
         {},
         FacetClipboardEvent::PromisesPNGAndHTML,
         {"request public.png"},
         false},
        {"promises of nothing this system takes ask for nothing",
         {},
         FacetClipboardEvent::PromisesHTMLOnly,
         {},
         false},
        {"promises with synchronisation off are left",
         {true, true, false, true, true, true},
         FacetClipboardEvent::PromisesPNGAndHTML,
         {},
         false},
        {"promises where synchronisation is not available are left",
         {true, false, true, true, true, true},
         FacetClipboardEvent::PromisesPNGAndHTML,
         {},
         false},
        {"promises before the first frame are left",
         {true, true, true, true, false, true},
         FacetClipboardEvent::PromisesPNGAndHTML,
         {},
         false},
        {"promises after the session went are left",
         {false, true, true, true, true, true},
         FacetClipboardEvent::PromisesPNGAndHTML,
         {},
         false},
        {"a request for types never promised is answered empty",
         {},
         FacetClipboardEvent::RequestText,
         {"data"},
         false},
        {"a request of no types is answered empty", {}, FacetClipboardEvent::RequestNothing, {"data"}, false},
        {"a request while input is not allowed is answered empty",
         {true, true, true, false, true, true},
         FacetClipboardEvent::RequestText,
         {"data"},
         false},
        {"a request after the session went is not answered",
         {false, true, true, true, true, true},
         FacetClipboardEvent::RequestText,
         {},
         false},
        {"the user's get asks for everything", {}, FacetClipboardEvent::Get, {"request"}, true},
        {"the user's get asks even with synchronisation off",
         {true, true, false, true, true, true},
         FacetClipboardEvent::Get,
         {"request"},
         true},
        {"a get without a clipboard channel asks nothing",
         {true, true, true, true, true, false},
         FacetClipboardEvent::Get,
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<FacetClipboardChannel> channel = nnew<FacetClipboardChannel>();
        QDServerConnectionClipboard clipboard(channel.get());
        clipboard.sessionAttached();
        const QDServerConnectionClipboard::Session s = facetClipboardSession(c.state, channel.get());
        switch (c.event) {
            case FacetClipboardEvent::PromisesPNGAndHTML:
                clipboard.promisesReceived(s,
                                           facetPromises({kQDClipboardTypeHTML, kQDClipboardTypePNG}).get());
                break;
            case FacetClipboardEvent::PromisesHTMLOnly:
                clipboard.promisesReceived(s, facetPromises({kQDClipboardTypeHTML}).get());
                break;
            case FacetClipboardEvent::RequestText:
                clipboard.dataRequested(s, facetPromises({kQDClipboardTypeUTF8Text}).get());
                break;
            case FacetClipboardEvent::RequestNothing:
                clipboard.dataRequested(s, nullptr);
                break;
            case FacetClipboardEvent::Get:
                clipboard.get(s);
                break;
        }
        EXPECT_EQ(channel->take(), c.calls);
        EXPECT_EQ(clipboard.asked(), c.asked);
        EXPECT_FALSE(clipboard.promisedTypes());
        EXPECT_FALSE(clipboard.skipNextPasteboardChange());
    }
}

TEST(ServerConnectionClipboardFacet, TheUsersAskLastsUntilItsDataComeOrANewSession) {
    NRef<FacetClipboardChannel> channel = nnew<FacetClipboardChannel>();
    QDServerConnectionClipboard clipboard(channel.get());
    FacetClipboardState off;
    off.syncOn = false;
    const QDServerConnectionClipboard::Session s = facetClipboardSession(off, channel.get());
    EXPECT_FALSE(clipboard.takesRemoteClipboard(s));
    EXPECT_TRUE(clipboard.takesRemoteClipboard(facetClipboardSession(FacetClipboardState{}, channel.get())));

    clipboard.get(s);
    EXPECT_TRUE(clipboard.asked());
    EXPECT_TRUE(clipboard.takesRemoteClipboard(s));
    // While the ask lasts, promises that come are asked for.
    clipboard.promisesReceived(s, facetPromises({kQDClipboardTypeUTF8Text}).get());
    const std::vector<std::string> asked = channel->take();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "request");
    EXPECT_EQ(asked[1].rfind("request public.utf8-plain-text", 0), 0u) << asked[1];
    // Damaged data end the ask.
    clipboard.dataReceived(s, facetPromises({kQDClipboardTypeUTF8Text}).get(), NResultFail.code());
    EXPECT_FALSE(clipboard.asked());
    EXPECT_FALSE(clipboard.takesRemoteClipboard(s));

    // A new session starts without the ask; letting one go keeps it (the next session resets it).
    clipboard.get(s);
    clipboard.sessionDetached();
    EXPECT_TRUE(clipboard.asked());
    clipboard.sessionAttached();
    EXPECT_FALSE(clipboard.asked());
}

TEST(ServerConnectionClipboardFacet, AFileContractIsLeftToTheChannelAndItsLocalChangeSkipped) {
    NRef<FacetClipboardChannel> channel = nnew<FacetClipboardChannel>();
    QDServerConnectionClipboard clipboard(channel.get());
    NRef<QDClipboard> contract = nnew<QDClipboard>();
    const std::string bytes = "contract";
    ASSERT_EQ(contract->setFileContractData(NData::dataWithBytes(bytes.data(), bytes.size()).get()).code(),
              0);
    const QDServerConnectionClipboard::Session s =
        facetClipboardSession(FacetClipboardState{}, channel.get());
    clipboard.promisesReceived(s, contract.get());
    EXPECT_TRUE(channel->take().empty());
    EXPECT_TRUE(clipboard.skipNextPasteboardChange());

    // A local change while input is not allowed neither goes out nor uses up the skip.
    FacetClipboardState observing;
    observing.inputAllowed = false;
    clipboard.localClipboardChanged(facetClipboardSession(observing, channel.get()));
    clipboard.send(facetClipboardSession(observing, channel.get()));
    EXPECT_TRUE(channel->take().empty());
    EXPECT_TRUE(clipboard.skipNextPasteboardChange());
    // The change the contract's files made is the one skipped.
    clipboard.localClipboardChanged(s);
    EXPECT_TRUE(channel->take().empty());
    EXPECT_FALSE(clipboard.skipNextPasteboardChange());
}

// The playback's and the recording's controls: the rates asked for, the stream recorded into.
class FacetPlayback final : public NObject, public MQDPlaybackControl, public MQDRecordingControl {
    N_OBJECT(FacetPlayback)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FacetPlayback)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDPlaybackControl)
        N_CAST_AS(MQDRecordingControl)
        return nullptr;
    }
    NResult restartPlayback(NInputStream*) override { return NResultOK; }
    bool isPlayback() override { return true; }
    NResult setPlaybackRate(int64_t numerator, int64_t denominator) override {
        rates.push_back(std::to_string(numerator) + "/" + std::to_string(denominator));
        return NResultOK;
    }
    double playbackPosition() override { return 0; }
    double playbackDuration() override { return 0; }
    bool isPlaying() override { return true; }
    void pausePlayback() override {}
    void resumePlayback() override {}
    double volume() override { return 1; }
    void setVolume(double) override {}
    EndOfRecordingCallbacks& endOfRecordingCallbacks() override { return endOfRecording_; }
    NResult startRecording(NOutputStream* stream) override {
        stream_ = NRef<NOutputStream>(stream);
        const char header[] = "TREC";
        return stream->write(header, 4);
    }
    NResult finishRecording() override {
        ++finished;
        stream_ = nullptr;
        return NResultOK;
    }
    RecordingStateCallbacks& recordingStateCallbacks() override { return recordingState_; }

    std::vector<std::string> rates;
    int finished = 0;

private:
    EndOfRecordingCallbacks endOfRecording_;
    RecordingStateCallbacks recordingState_;
    NRef<NOutputStream> stream_;
};

TEST(ServerConnectionRecordingFacet, SpeedsStepWithinTheirTableAndReachThePlayback) {
    NRef<FacetPlayback> playback = nnew<FacetPlayback>();
    QDServerConnectionRecording recording(playback.get());
    QDServerConnectionRecording::Session s;
    s.hasSession = true;
    s.playbackControl = playback.get();
    ASSERT_EQ(recording.playbackSpeeds()->count(), 10u);
    EXPECT_STREQ(recording.playbackSpeedName()->UTF8String(), "1x");
    const struct {
        int steps;  // negative: slower
        const char* name;
        const char* rate;
    } cases[] = {{-1, "1/2x", "1/2"}, {-5, "1/4x", "1/4"}, {1, "1/2x", "1/2"},
                 {3, "3x", "3/1"},    {20, "64x", "64/1"}, {-1, "32x", "32/1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playback->rates.clear();
        for (int i = 0; i < (c.steps < 0 ? -c.steps : c.steps); ++i) {
            if (c.steps < 0)
                recording.decreasePlaybackSpeed(s);
            else
                recording.increasePlaybackSpeed(s);
        }
        EXPECT_STREQ(recording.playbackSpeedName()->UTF8String(), c.name);
        ASSERT_FALSE(playback->rates.empty());
        EXPECT_EQ(playback->rates.back(), c.rate);
    }
    // Without a playback the steps still move, and nothing is asked of anyone.
    QDServerConnectionRecording alone(nullptr);
    alone.increasePlaybackSpeed(QDServerConnectionRecording::Session{});
    EXPECT_STREQ(alone.playbackSpeedName()->UTF8String(), "2x");
    EXPECT_EQ(alone.playbackSpeedIndex(), 3);
}

TEST(ServerConnectionRecordingFacet, TheSaveChoiceIsAskedOnlyWithASessionAndNamesTheComputer) {
    NRef<NClassFactory> factory = NClassFactory::create();  // no policy: recording is allowed
    QDServerConnectionRecording recording(nullptr);
    std::vector<std::string> asked;
    recording.setSaveChooser([&](NString* title, NString*, NString* proposed, NString* extension) {
        asked.push_back(std::string(title->UTF8String()) + "|" + proposed->UTF8String() + "|" +
                        extension->UTF8String());
        return NRef<NString>();  // cancelled
    });
    QDServerConnectionRecording::Session none;
    none.classFactory = factory.get();
    recording.takeScreenshot(none);
    recording.startRecording(none);
    EXPECT_TRUE(asked.empty());

    QDServerConnectionRecording::Session s = none;
    s.hasSession = true;
    NRef<RFBSettings> settings = nnew<RFBSettings>();
    (void)settings->setObjectForKey(facetText("lab/one").get(), facetText("name").get());
    s.settings = [settings] { return NRef<RFBServerSettings>(settings.get()); };
    recording.takeScreenshot(s);
    recording.startRecording(s);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].rfind("Save screenshot|lab-one ", 0), 0u) << asked[0];
    EXPECT_EQ(asked[0].substr(asked[0].size() - 4), "|png");
    EXPECT_EQ(asked[1].rfind("Save recording|lab-one ", 0), 0u) << asked[1];
    EXPECT_EQ(asked[1].substr(asked[1].size() - 5), "|trec");
    EXPECT_EQ(recording.recordingStartTime(), 0);
}

TEST(ServerConnectionRecordingFacet, ARecordingGoesIntoTheChosenFileWithItsExtension) {
    TempFolder folder("recording-facet");
    NRef<FacetPlayback> control = nnew<FacetPlayback>();
    QDServerConnectionRecording recording(control.get());
    QDServerConnectionRecording::Session s;
    s.hasSession = true;
    s.recordingControl = control.get();
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {{"plain", "plain.trec"},
                 {"kept.trec", "kept.trec"},
                 {"upper.TREC", "upper.TREC.trec"},
                 {"dotted.name", "dotted.name.trec"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        ASSERT_TRUE(recording.recordingPanelDidEnd(s, facetText(folder.file(c.chosen).c_str()).get()));
        recording.stopRecording(s);
        EXPECT_EQ(readFile(folder.file(c.written)), "TREC");
        EXPECT_GT(recording.recordingStartTime(), 0);
    }
    EXPECT_EQ(control->finished, 4);
    // A cancelled choice records nothing.
    EXPECT_FALSE(recording.recordingPanelDidEnd(s, nullptr));
    EXPECT_FALSE(recording.recordingPanelDidEnd(s, facetText("").get()));
    // Without a viewer there is no picture to write.
    EXPECT_FALSE(recording.screenshotPanelDidEnd(s, facetText(folder.file("shot").c_str()).get()));
    struct stat info {};
    EXPECT_NE(stat(folder.file("shot.png").c_str(), &info), 0);
}

TEST(ServerConnectionRecordingFacet, AScreenshotWritesTheViewersPictureWhereChosen) {
    TempFolder folder("screenshot-facet");
    QDServerConnectionRecording recording(nullptr);
    QDServerConnectionRecording::Session s;
    s.hasSession = true;
    std::vector<std::string> sizes;
    s.captureScreenshot = [&](int32_t width, int32_t height) {
        sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
        return NData::dataWithBytes("picture", 7);
    };
    const struct {
        const char* chosen;
        const char* written;  // null: nothing written
        bool done;
    } cases[] = {{"shot", "shot.png", true},
                 {"kept.png", "kept.png", true},
                 {"upper.PNG", "upper.PNG.png", true},
                 {"missing-folder/shot", nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(recording.screenshotPanelDidEnd(s, facetText(folder.file(c.chosen).c_str()).get()), c.done);
        if (c.written) {
            EXPECT_EQ(readFile(folder.file(c.written)), "picture");
        }
    }
    // Without a renderer the remote screen's size is not known: the viewer fits nothing.
    EXPECT_EQ(sizes, std::vector<std::string>(4, "0x0"));
    // A viewer without a picture writes nothing.
    s.captureScreenshot = [](int32_t, int32_t) { return NRef<NData>(); };
    EXPECT_FALSE(recording.screenshotPanelDidEnd(s, facetText(folder.file("none").c_str()).get()));
    struct stat info {};
    EXPECT_NE(stat(folder.file("none.png").c_str(), &info), 0);
}

// Each live change on each kind of session: the value it leaves in the session's settings, and whether
// the settings went back to the session.
TEST(ServerConnectionLiveSettingsFacet, ChangesApplyOnlyToTheSessionsTheyFit) {
    enum Kind { VNC, RDP, TARN };
    using Change =
        std::function<void(QDServerConnectionLiveSettings&, const QDServerConnectionLiveSettings::Session&)>;
    NRef<NString> mode = facetText("mode-7");
    NRef<NString> display9 = QDPSettings::displayModeIDAtIndex(9);
    NRef<NString> display0 = QDPSettings::displayModeIDAtIndex(0);
    ASSERT_TRUE(display9 && display0);
    const struct {
        const char* name;
        Kind kind;
        Change change;
        const char* key;
        const char* value;  // as text ("1"/"0" for switches); null: the key stays unset
        bool applied;
    } cases[] = {
        {"colour depth on VNC", VNC, [](auto& l, const auto& s) { l.setBitsPerPixel(s, 16); },
         "generic.preferredBpp", "16", true},
        {"colour depth is VNC's only", RDP, [](auto& l, const auto& s) { l.setBitsPerPixel(s, 16); },
         "generic.preferredBpp", nullptr, false},
        {"Apple scaling switches over", VNC, [](auto& l, const auto& s) { l.toggleAppleScaling(s); },
         "apple.serverScalingEnabled", nullptr, true},
        {"Apple display type", VNC, [](auto& l, const auto& s) { l.setAppleDisplayType(s, true); },
         "apple.displayType", "apple.virtualDisplay", true},
        {"RDP scale on RDP", RDP, [](auto& l, const auto& s) { l.setRDPScale(s, NSTR("150")); },
         "rdp.desktopScaleProfile", "150", true},
        {"RDP scale is RDP's only", VNC, [](auto& l, const auto& s) { l.setRDPScale(s, NSTR("150")); },
         "rdp.desktopScaleProfile", nullptr, false},
        {"TARN quality on any session", RDP,
         [](auto& l, const auto& s) { l.setQDPQuality(s, NSTR("sharp")); }, "qdp.qualityLevel", "sharp",
         true},
        {"display mode of display 9", TARN,
         [&](auto& l, const auto& s) { l.setDisplayMode(s, 9, mode.get()); }, display9->UTF8String(),
         "mode-7", true},
        {"no display mode past display 9", TARN,
         [&](auto& l, const auto& s) { l.setDisplayMode(s, 10, mode.get()); }, display9->UTF8String(),
         nullptr, false},
        {"display modes are TARN's only", VNC,
         [&](auto& l, const auto& s) { l.setDisplayMode(s, 0, mode.get()); }, display0->UTF8String(), nullptr,
         false},
        {"clipboard synchronisation set", VNC,
         [](auto& l, const auto& s) { l.setClipboardAutoSyncEnabled(s, true); },
         "clipboard.isAutoSyncEnabled", "1", true},
        {"local cursor switch", RDP, [](auto& l, const auto& s) { l.toggleHideLocalCursor(s); },
         "hideLocalCursor", "1", true},
        {"sound is TARN's only", VNC, [](auto& l, const auto& s) { l.toggleSound(s); }, "qdp.enableSound",
         nullptr, false},
        {"sound on TARN switches", TARN, [](auto& l, const auto& s) { l.toggleSound(s); }, "qdp.enableSound",
         nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RFBServerSettings> settings;
        if (c.kind == VNC) settings = NRef<RFBServerSettings>(nnew<RFBSettings>().get());
        if (c.kind == RDP) settings = NRef<RFBServerSettings>(nnew<RDPSettings>().get());
        if (c.kind == TARN) settings = NRef<RFBServerSettings>(nnew<QDPSettings>().get());
        NRef<NString> key = facetText(c.key);
        const bool hadKey = settings->objectForKey(key.get()) != nullptr;
        const bool before = settings->boolForKey(key.get());
        int applied = 0;
        QDServerConnectionLiveSettings::Session s;
        s.settings = [settings] { return settings; };
        s.apply = [&](RFBServerSettings* changed) {
            EXPECT_EQ(changed, settings.get());
            ++applied;
        };
        QDServerConnectionLiveSettings live(nullptr);
        c.change(live, s);
        EXPECT_EQ(applied, c.applied ? 1 : 0);
        NRef<NObject> value = settings->objectForKey(key.get());
        if (c.value) {
            ASSERT_TRUE(value);
            NNumber* number = ncast<NNumber>(value.get());
            NString* text = ncast<NString>(value.get());
            EXPECT_EQ(
                number ? std::to_string(number->intValue()) : std::string(text ? text->UTF8String() : "?"),
                c.value);
        } else if (!c.applied) {
            EXPECT_EQ(value != nullptr, hadKey);
        } else {
            // A switch without a given value flips.
            EXPECT_NE(settings->boolForKey(key.get()), before);
        }
    }
    // Without a session nothing is asked of anyone.
    QDServerConnectionLiveSettings live(nullptr);
    live.setQDPQuality(QDServerConnectionLiveSettings::Session{}, NSTR("sharp"));
}

}  // namespace
