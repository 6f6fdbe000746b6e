// File helpers shared by the tests: a fresh temporary folder, and whole files read and written as bytes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "foundation/text/NString.h"

// A fresh folder under /tmp ("quendal-<name>-" and six random characters), removed with everything
// in it when the object goes. The path is empty when the folder could not be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& name) {
        std::string pattern = "/tmp/quendal-" + name + "-XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    NRef<NString> nfile(const std::string& name) const {
        return NString::stringWithUTF8String(file(name).c_str());
    }

private:
    std::string path_;
};

// The whole file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file's contents with the bytes; false when that failed.
inline bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}
