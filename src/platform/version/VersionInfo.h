// The version information of the program file, as the version reader expects it of the platform.
//
// On this OS a program file carries no version resource. The program's own one is a table of strings
// generated at build time from the project's version and product settings (VersionResource.cpp.in)
// and compiled into the program, so the installed program and the one in the build tree answer
// alike. It is found under the program's file name, the way the platform finds a program's resource:
//
// - `getFileVersionInfoSize` answers the size of the version block of the named file (the running
//   program's file name; a name alone, no folder), or 0 with the reason in `versionLastError`:
//   ENOENT for any other file, ENODATA when the program carries no version resource.
// - `getFileVersionInfo` copies the block into a buffer of at least that size.
// - `verQueryValue` looks a value up in a block by its path, "\StringFileInfo\<language and code
//   page>\<key>", and points at its zero-terminated UTF-16 text inside the block.
//
// Only strings of string tables are held; the fixed version record and other blocks are not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nplatform {

// One string of a string table of the version resource.
struct VersionResourceString {
    const char16_t* translation;  // language and code page in hexadecimal, e.g. u"040904e4"
    const char16_t* key;
    const char16_t* value;
};

// The program's own resource (generated at build time).
extern const VersionResourceString kProgramVersionStrings[];
extern const uint32_t kProgramVersionStringCount;

uint32_t getFileVersionInfoSize(const char16_t* fileName, uint32_t* handle);
bool getFileVersionInfo(const char16_t* fileName, uint32_t handle, uint32_t length, void* data);
bool verQueryValue(const void* block, const char16_t* subBlock, const void** buffer, uint32_t* length);
// The reason of the calling thread's last failure above (an errno value).
uint32_t versionLastError();

// The file name of the running program (its path's last component); empty when it cannot be read.
std::u16string programFileName();

// ---- tests ----
// Stands in for the program's resource until cleared with null: the strings (values may hold zero
// units), or no resource at all; `failReading` makes the copy fail once the size is known.
struct VersionResourceOverride {
    struct Entry {
        std::u16string translation, key, value;
    };
    bool hasResource = true;
    bool failReading = false;
    std::vector<Entry> entries;
};
void setVersionResourceOverride(const VersionResourceOverride* resource);

}  // namespace nplatform
