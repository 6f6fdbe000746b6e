// This OS's system folders, after the XDG base directories:
// - application data: $XDG_CONFIG_HOME or ~/.config; local application data: $XDG_DATA_HOME or
//   ~/.local/share; caches: $XDG_CACHE_HOME or ~/.cache; run-time files: $XDG_RUNTIME_DIR (or none);
//   a variable counts only when it holds an absolute path;
// - the personal folders from $XDG_CONFIG_HOME/user-dirs.dirs (XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR,
//   XDG_DOWNLOAD_DIR, XDG_MUSIC_DIR, XDG_PICTURES_DIR, XDG_VIDEOS_DIR), else ~/Desktop, ~/Documents,
//   ~/Downloads, ~/Music, ~/Pictures and ~/Videos;
// - home: $HOME, else the user database; the executable: /proc/self/exe; temporary files: $TMPDIR,
//   else /tmp;
// - machine-wide application data: /var/lib, or $QUENDAL_COMMON_APP_DATA when that names an absolute
//   path (tests, installations elsewhere).
// Log tag "SystemDirs".
#pragma once

#include <string>

#include "foundation/NSystemDirectories.h"

// The variable that moves the machine-wide application-data folder.
constexpr char kNCommonAppDataVariable[] = "QUENDAL_COMMON_APP_DATA";

class NSystemDirectoriesPosix : public NSystemDirectories {
    N_OBJECT(NSystemDirectoriesPosix)
public:
    NSystemDirectoriesPosix() = default;
    void* cast(const char* token) override;

    NRef<NString> executablePath() override;
    NRef<NString> appDataFolder(NString* name, bool create) override;
    NRef<NString> localAppDataFolder(NString* name, bool create) override;
    NRef<NString> commonAppDataFolder(NString* name, bool create) override;
    NRef<NString> programDataFolder(NString* name, bool create) override;
    NRef<NString> temporaryDirectory() override;
    NRef<NString> profileDirectory() override;
    NRef<NString> homeDirectory() override;
    NRef<NString> windowsDirectory() override;
    NRef<NString> desktopDirectory() override;
    NRef<NString> documentsDirectory() override;
    NRef<NString> downloadsDirectory() override;
    NRef<NString> musicDirectory() override;
    NRef<NString> picturesDirectory() override;
    NRef<NString> videosDirectory() override;
    NRef<NString> cachesDirectory() override;
    NRef<NString> runtimeDirectory() override;

private:
    ~NSystemDirectoriesPosix() override = default;

    // The base joined with the name, made when asked; failures log the text with the name.
    NRef<NString> subfolder(const std::string& base, NString* name, bool create, unsigned mode,
                            const char* failureFormat);
    NRef<NString> userDirectory(const char* key, const char* fallbackName);
};
