#include "foundation/NVirtualLibraries.h"

#include <map>
#include <mutex>

namespace {

struct Libraries {
    std::mutex lock;
    std::map<std::string, std::map<std::string, void*>> tables;
};

Libraries& libraries() {
    static Libraries* all = new Libraries;  // kept for the whole process
    return *all;
}

std::string folded(const char* name) {
    std::string text = name ? name : "";
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

void nvirtualLibraryRegister(const char* libraryName, const NVirtualLibraryEntry* entries, uint64_t count) {
    if (!libraryName || !*libraryName) return;
    std::map<std::string, void*> table;
    for (uint64_t i = 0; entries && i < count; ++i)
        if (entries[i].name) table[entries[i].name] = entries[i].address;
    Libraries& all = libraries();
    std::lock_guard<std::mutex> hold(all.lock);
    all.tables[folded(libraryName)] = std::move(table);
}

void nvirtualLibraryUnregister(const char* libraryName) {
    Libraries& all = libraries();
    std::lock_guard<std::mutex> hold(all.lock);
    all.tables.erase(folded(libraryName));
}

bool nvirtualLibraryIsRegistered(const char* libraryName) {
    Libraries& all = libraries();
    std::lock_guard<std::mutex> hold(all.lock);
    return all.tables.count(folded(libraryName)) != 0;
}

bool nvirtualLibraryNameIsPlatformModule(const char* libraryName) {
    std::string name = folded(libraryName);
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0;
}

void* nvirtualLibrarySymbol(const char* libraryName, const char* entryName) {
    if (!entryName) return nullptr;
    Libraries& all = libraries();
    std::lock_guard<std::mutex> hold(all.lock);
    auto library = all.tables.find(folded(libraryName));
    if (library == all.tables.end()) return nullptr;
    auto entry = library->second.find(entryName);
    return entry == library->second.end() ? nullptr : entry->second;
}
