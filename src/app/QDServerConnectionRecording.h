// Screenshots, recording and the playback speeds of one server connection: a PNG of the remote screen
// and a ".trec" recording of a running session, saved where the user chooses, and the speed steps of a
// recording played back in place of a live computer. The server connection keeps one and forwards the
// viewer's actions to it, telling it at each call what it may use of the connection (`Session`);
// playing a recording, pausing and resuming change the connection's state and stay with it.
//
// Threads: GUI thread only. Lifetime: a member of its server connection.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"

class MQDPlaybackControl;
class MQDPRenderer;
class MQDRecordingControl;
class NClassFactory;
class NString;
class RFBServerSettings;

class QDServerConnectionRecording {
public:
    // What the recording sees of its connection at the moment of a call.
    struct Session {
        bool hasSession = false;
        // The session's current settings, read when needed.
        std::function<NRef<RFBServerSettings>()> settings = [] { return NRef<RFBServerSettings>(); };
        NClassFactory* classFactory = nullptr;  // where the policy is read
        // A PNG of the remote screen fitted into the size, from the viewer that draws it; empty
        // without a viewer.
        std::function<NRef<NData>(int32_t width, int32_t height)> captureScreenshot;
        MQDPRenderer* renderer = nullptr;  // the session's renderer holder, if any
        MQDRecordingControl* recordingControl = nullptr;
        MQDPlaybackControl* playbackControl = nullptr;
    };
    // Asks where to save a file (title, folder, proposed name, extension): the chosen path, or null
    // when cancelled.
    using SaveChooser = std::function<NRef<NString>(NString*, NString*, NString*, NString*)>;

    // `logObject`: the object the log lines name (the server connection).
    explicit QDServerConnectionRecording(const void* logObject);

    // Where files are saved: the chooser, or without one the desktop's save panel.
    void setSaveChooser(SaveChooser chooser) { chooseSaveFile_ = std::move(chooser); }
    NRef<NString> chooseSavePath(NString* title, NString* folder, NString* proposed, NString* extension,
                                 NString* filter);

    // Asks where to save a PNG of the remote screen (the desktop folder, else the home folder;
    // "<name> YYYY-MM-DD HH.MM.SS") and writes it; without a session, or when the policy forbids
    // session recording, only logs.
    void takeScreenshot(const Session& session);
    // Writes the remote screen at its full size as PNG to the path (".png" appended unless it ends in
    // exactly that); false without a viewer, without a picture or when the file cannot be written.
    bool screenshotPanelDidEnd(const Session& session, NString* path);
    // Asks where to save a recording of the session and starts it there; without a session, a session
    // that cannot record, or when the policy forbids session recording, only logs.
    void startRecording(const Session& session);
    // Records into the file (".trec" appended unless the path ends in it); false, after an alert,
    // when the file cannot be opened or the session cannot record.
    bool recordingPanelDidEnd(const Session& session, NString* path);
    void stopRecording(const Session& session);
    // When the last recording started (seconds since 2001-01-01 UTC; 0 before any).
    double recordingStartTime() const { return recordingStartTime_; }

    // The playback speeds ("name", "numer", "denom"), slowest first, and the one in use (from "1x").
    NRef<NArray> playbackSpeeds() const { return NRef<NArray>(playbackSpeeds_.get()); }
    int64_t playbackSpeedIndex() const { return playbackSpeedIndex_; }
    // One step slower or faster (staying at the ends), then the speed given to the playback.
    void decreasePlaybackSpeed(const Session& session);
    void increasePlaybackSpeed(const Session& session);
    void setPlaybackSpeed(const Session& session);
    // The speed's name ("1/2x"), "N/A" when there is none.
    NRef<NString> playbackSpeedName() const;

    // "<name> YYYY-MM-DD HH.MM.SS" ("Screenshot" without a name), sanitised as below.
    static NRef<NString> proposedScreenshotName(NString* name, int64_t now);
    // "<name> (<machine>) YYYY-MM-DD HH.MM" for a recording, with every "/" and control character of
    // the name made "-"; `machineUID` may be null.
    static NRef<NString> proposedRecordingName(NString* name, NString* machineUID, int64_t now);
    static NRef<NString> sanitizedFileName(NString* name);
    // The folder a save dialog opens in: `preferred` (the desktop or documents folder) when it is an
    // existing folder, else the home folder (a user without those folders would otherwise start in
    // the program's working folder).
    static NRef<NString> saveDialogFolder(NString* preferred, NString* home);

private:
    const void* logObject_;
    SaveChooser chooseSaveFile_;
    double recordingStartTime_ = 0;
    NRef<NMutableArray> playbackSpeeds_;
    int64_t playbackSpeedIndex_ = 2;
};
