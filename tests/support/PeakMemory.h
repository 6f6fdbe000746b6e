// The growth of the process's peak resident memory over a stretch of code, from the kernel's
// high-water mark (reset through /proc/self/clear_refs). Good for "this reader holds about one copy
// of its output" with inputs of a few MiB; not for exact figures.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

class PeakMemoryGrowth {
public:
    // False when the kernel does not let the mark be reset (the caller skips its check).
    bool start() {
        std::ofstream reset("/proc/self/clear_refs");
        if (!reset) return false;
        reset << "5";
        reset.close();
        if (reset.fail()) return false;
        base_ = field("VmRSS:");
        return base_ > 0;
    }
    // Bytes the peak rose above the resident size at start.
    uint64_t growth() const {
        uint64_t peak = field("VmHWM:");
        return peak > base_ ? peak - base_ : 0;
    }

private:
    static uint64_t field(const std::string& name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, name.size(), name) == 0) return std::stoull(line.substr(name.size())) * 1024;
        return 0;
    }

    uint64_t base_ = 0;
};
