// Start-up's steps that tie the program into the desktop: the web engine loaded on demand with the
// program's URL schemes, the application font, and the master-password gate before the session component
// starts.
//
// GUI thread (the process's first thread) only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

class QDMasterPasswordController;

// The web engine is a module of its own (libquendal_webengine.so), loaded the first time a page
// needs it, never at start: the program's URL schemes ("quendal", "corvendconnect") are registered
// with the engine as it loads, before its first page exists (the engine takes registrations until
// then). Code that makes a page calls `qdLoadWebEngine` first.
//
// Loads the module once per process (it stays loaded) and registers the schemes. The module is
// looked for beside the program, then in the program's installed library folder; tests name it.
// Answers whether the engine is loaded with the schemes; a failure is logged and answered again by
// later calls without a second attempt.
bool qdLoadWebEngine(const char* modulePath = nullptr);
// Whether the module is loaded, and whether the loaded engine knows a scheme (false when not loaded).
bool qdWebEngineLoaded();
bool qdWebEngineHasScheme(const char* name);
// Makes the module the maker of the program's embedded pages (widgets/QDWebContent.h): the first
// page loads it (with the module path given, else the program's own), and no page is made when it
// cannot be loaded. Start-up calls it; loading nothing by itself.
void qdInstallWebContentMaker(const char* modulePath = nullptr);
// Where the program looks for the module: beside its executable when the file is there (a build
// tree), otherwise in its installed library folder.
std::string qdWebEngineModulePath();

// The family of the desktop's general font (Qt's platform theme), or the fallback "DejaVu Sans" when
// the desktop names none. Needs the application object.
QString qdApplicationFontFamily();
// The application font with that family (size and style kept).
void qdApplyApplicationFont();

// A top-level widget whose first exposure does not yet show what it is for (a session's viewer
// window, whose remote picture comes later) holds this property set to true until it does; the
// window then sets it to false. The work after the first window waits for that (below).
constexpr char kQDAwaitsFirstPictureProperty[] = "quendalAwaitsFirstPicture";

// Work start-up leaves until the program is on the screen. Runs `work` once, on the GUI thread, after
// the first top-level window was exposed (the X server maps it and the window draws itself in that
// event) and the events queued by then were handled. When that window's widget holds
// kQDAwaitsFirstPictureProperty (a viewer window before its remote picture), the work waits until the
// property turns false, the window hides or closes, or another top-level window without it is
// exposed (a question or an error), so the picture is not held up by the work. When nothing of that
// comes within `fallbackMilliseconds` of the construction (a start that shows no window), it runs
// then. Logs "first window shown." or "no window shown yet." before the work. Made before the event
// loop runs, kept while it runs; destroying it first drops the work.
class QDAfterFirstWindow : public QObject {
public:
    QDAfterFirstWindow(std::function<void()> work, int fallbackMilliseconds);
    ~QDAfterFirstWindow() override;
    bool fired() const { return fired_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire(bool windowShown);
    // Runs the work once the events queued by now (the window's own drawing) are handled.
    void fireSoon();

    std::function<void()> work_;
    QTimer fallback_;
    bool exposed_ = false;
    bool fired_ = false;
    // The exposed window whose picture the work waits for, while it waits.
    QPointer<QWidget> awaited_;
};

// With a master password set: shows its requester, which runs `start` once the password was entered
// or reset (closing it otherwise quits); without one: runs `start` now. Answers whether the
// requester was shown. Later hand-overs and activations go through `qdStartupGateHolds`. The gate is
// the shared master-password controller unless one is given.
bool qdRunStartupGate(std::function<void()> start, QDMasterPasswordController* gate = nullptr);
// True (and the requester shown again) while the program is locked by its master password.
bool qdStartupGateHolds(QDMasterPasswordController* gate = nullptr);
