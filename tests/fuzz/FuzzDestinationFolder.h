// The destination folder of the fuzz targets that write received files: "<parent>/dest" inside a
// fresh temporary parent that holds nothing else, removed when the process ends. After every input
// the parent must still hold the destination alone (nothing was written beside it).
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <string>

#include "foundation/io/NFileManager.h"
#include "foundation/text/NString.h"

class FuzzDestinationFolder {
public:
    // Makes the folders (aborts when it cannot); `name` goes into the temporary parent's name.
    static void create(const char* name) {
        std::string pattern = std::string("/tmp/fuzz-") + name + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) abort();
        parent() = pattern;
        atexit(&removeParent);
        folder() = parent() + "/dest";
        if (NFileManager::defaultManager()
                ->createDirectory(NString::stringWithUTF8String(folder().c_str()).get(), false)
                .failed())
            abort();
    }
    static std::string& parent() {
        static std::string path;
        return path;
    }
    static std::string& folder() {
        static std::string path;
        return path;
    }
    // True while the parent holds exactly one entry, the destination.
    static bool parentHoldsOnlyTheDestination() { return entryCount(parent()) == 1; }

private:
    static int entryCount(const std::string& path) {
        DIR* dir = opendir(path.c_str());
        if (!dir) return -1;
        int count = 0;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") ++count;
        }
        closedir(dir);
        return count;
    }
    static void removeParent() {
        (void)NFileManager::defaultManager()->removeItemAtPath(
            NString::stringWithUTF8String(parent().c_str()).get());
    }
};
