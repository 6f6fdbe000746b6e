// Relative paths of a synchronised cloud folder, and the one way they become local paths.
//
// Every path the storage works with is relative to its folder: those its owner gives, and those that
// come from the cloud (a listing's "path_display", a download's result). A path from outside could
// name any place on the disk ("/../../home/x", "a/../../b", "C:\x", a link inside the folder that points
// elsewhere), so a path is taken only when it is sound:
// - it is not empty and holds no zero unit;
// - none of its components (separated by "/") is empty, "." or "..";
// - it holds no backslash, and no component starts with a letter followed by ":" (a drive);
// and it becomes a local path only when, once made canonical (links resolved), it stays inside the
// folder. Cloud paths carry one leading "/", which is removed before the checks.
//
// Stateless; any thread.
#pragma once

#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

namespace ncloudpath {

// True for a sound relative path (the rules above).
bool isSoundRelativePath(NString* relative);

// The relative path of a cloud path: one leading "/" removed. NResultInvalidArguments (and null) when
// the rest is not a sound relative path.
NResult relativePathOfCloudPath(NString* cloudPath, NRef<NString>* relative);

// "/" followed by the relative path: how a relative path travels in the cloud's requests.
NRef<NString> cloudPathOfRelativePath(NString* relative);

// The local path of a relative path in the folder: NResultInvalidArguments for a path that is not
// sound, NResultNoPermission when the path, made canonical, would leave the folder (through a link),
// NResultFileNotFound when the folder itself cannot be made canonical.
NResult localPathInFolder(NString* folder, NString* relative, NRef<NString>* local);

// The same for a folder given as its UTF-8 text (not empty) and a relative path the caller has found
// sound already (relativePathOfCloudPath): for callers that keep the folder's text.
NResult localPathOfSoundPathInFolder(const std::string& folderText, NString* relative, NRef<NString>* local);

}  // namespace ncloudpath
