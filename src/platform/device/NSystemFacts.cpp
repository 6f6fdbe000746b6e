#include "platform/device/NSystemFacts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace {

constexpr char kDMIFolder[] = "/sys/class/dmi/id/";
// Device names of /sys/block that are no physical disks: loop devices, RAM disks, optical and
// floppy drives, device-mapper and software RAID volumes, network block devices.
const char* const kNoDiskPrefixes[] = {"loop", "ram", "zram", "sr", "fd", "dm-", "md", "nbd"};
// How deep the stack of device-mapper and RAID volumes over a disk is followed.
constexpr int kMaxVolumeDepth = 4;
// More cores than this in one package is taken for a damaged table.
constexpr int64_t kMaxCores = 65536;

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A decimal number of at most nine digits; false for anything else.
bool readSmallNumber(const std::string& text, int64_t* value) {
    std::string digits = NSystemFacts::trim(text);
    if (digits.empty() || digits.size() > 9) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    *value = std::strtoll(digits.c_str(), nullptr, 10);
    return true;
}

// "major:minor" as written in a "dev" attribute or a mountinfo line.
bool readDeviceNumbers(const std::string& text, uint32_t* major, uint32_t* minor) {
    std::string trimmed = NSystemFacts::trim(text);
    size_t colon = trimmed.find(':');
    int64_t high = 0, low = 0;
    if (colon == std::string::npos || !readSmallNumber(trimmed.substr(0, colon), &high) ||
        !readSmallNumber(trimmed.substr(colon + 1), &low))
        return false;
    *major = static_cast<uint32_t>(high);
    *minor = static_cast<uint32_t>(low);
    return true;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// The value of one os-release assignment: quotes removed, backslash escapes undone.
std::string osReleaseValue(const std::string& raw) {
    std::string value = NSystemFacts::trim(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        char quote = value.front();
        std::string inner = value.substr(1, value.size() - 2), out;
        for (size_t i = 0; i < inner.size(); ++i) {
            if (quote == '"' && inner[i] == '\\' && i + 1 < inner.size()) ++i;
            out += inner[i];
        }
        return out;
    }
    return value;
}

}  // namespace

NSystemFacts::NSystemFacts(NDeviceFacts* facts) : facts_(facts) {}

std::string NSystemFacts::trim(const std::string& text) {
    const char* space = " \t\r\n";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::string NSystemFacts::unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string code = field.substr(i + 1, 3);
            if (code.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::strtol(code.c_str(), nullptr, 8) & 0xFF);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

NDMIValue NSystemFacts::dmiValue(const char* name) {
    NDMIValue value;
    std::string contents;
    value.read = facts_->readFile(std::string(kDMIFolder) + name, &contents);
    if (value.read == NDeviceFactsRead::kRead) {
        // A value is one line of text; a zero byte or anything after the first line is not part of it.
        contents = contents.substr(0, contents.find('\0'));
        value.text = trim(contents.substr(0, contents.find('\n')));
    }
    return value;
}

NOSRelease NSystemFacts::parseOSRelease(const std::string& text) {
    NOSRelease release;
    for (const std::string& line : splitLines(text)) {
        size_t equals = line.find('=');
        if (equals == std::string::npos || line[0] == '#') continue;
        std::string key = trim(line.substr(0, equals));
        std::string value = osReleaseValue(line.substr(equals + 1));
        if (key == "NAME")
            release.name = value;
        else if (key == "VERSION")
            release.version = value;
        else if (key == "VERSION_ID")
            release.versionId = value;
        else if (key == "PRETTY_NAME")
            release.prettyName = value;
        else if (key == "ID")
            release.id = value;
    }
    return release;
}

NOSRelease NSystemFacts::osRelease() {
    std::string text;
    if (facts_->readFile("/etc/os-release", &text) != NDeviceFactsRead::kRead &&
        facts_->readFile("/usr/lib/os-release", &text) != NDeviceFactsRead::kRead)
        return NOSRelease();
    return parseOSRelease(text);
}

std::vector<NProcessorFacts> NSystemFacts::parseCPUInfo(const std::string& text) {
    struct Package {
        NProcessorFacts facts;
        std::set<int64_t> coreIds;
        int64_t declaredCores = 0;
        bool clockKnown = false;
    };
    std::map<int64_t, Package> packages;
    std::map<std::string, std::string> block;
    auto finishBlock = [&]() {
        if (block.count("processor") == 0) {
            block.clear();
            return;
        }
        int64_t physical = 0, number = 0;
        if (block.count("physical id")) (void)readSmallNumber(block["physical id"], &physical);
        Package& package = packages[physical];
        package.facts.logical += 1;
        if (package.facts.name.empty()) {
            for (const char* key : {"model name", "cpu model", "Processor", "Hardware"})
                if (block.count(key) && !block[key].empty()) {
                    package.facts.name = block[key];
                    break;
                }
        }
        if (block.count("core id") && readSmallNumber(block["core id"], &number))
            package.coreIds.insert(number);
        if (block.count("cpu cores") && readSmallNumber(block["cpu cores"], &number))
            package.declaredCores = number;
        if (!package.clockKnown && block.count("cpu MHz")) {
            char* end = nullptr;
            double mhz = std::strtod(block["cpu MHz"].c_str(), &end);
            if (end != block["cpu MHz"].c_str() && std::isfinite(mhz) && mhz > 0 && mhz < 1e6) {
                package.facts.clockMHz = static_cast<int32_t>(std::lround(mhz));
                package.clockKnown = true;
            }
        }
        block.clear();
    };
    for (const std::string& line : splitLines(text)) {
        size_t colon = line.find(':');
        if (trim(line).empty()) {
            finishBlock();
            continue;
        }
        if (colon == std::string::npos) continue;
        block[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    finishBlock();
    std::vector<NProcessorFacts> list;
    for (auto& entry : packages) {
        Package& package = entry.second;
        int64_t cores =
            package.declaredCores > 0 ? package.declaredCores : static_cast<int64_t>(package.coreIds.size());
        if (cores <= 0 || cores > kMaxCores) cores = package.facts.logical;
        package.facts.cores = static_cast<int32_t>(cores);
        list.push_back(package.facts);
    }
    return list;
}

std::vector<NProcessorFacts> NSystemFacts::processors() {
    std::string text;
    if (facts_->readFile("/proc/cpuinfo", &text) != NDeviceFactsRead::kRead) return {};
    std::vector<NProcessorFacts> list = parseCPUInfo(text);
    // Processors whose table gives no clock: the frequency driver's current value, in kHz.
    std::string khz;
    int64_t value = 0;
    if (facts_->readFile("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", &khz) ==
            NDeviceFactsRead::kRead &&
        readSmallNumber(khz, &value) && value > 0)
        for (NProcessorFacts& processor : list)
            if (processor.clockMHz == 0) processor.clockMHz = static_cast<int32_t>((value + 500) / 1000);
    return list;
}

std::vector<NDiskFacts> NSystemFacts::disks() {
    std::vector<NDiskFacts> list;
    for (const std::string& name : facts_->folderEntries("/sys/block")) {
        if (std::any_of(std::begin(kNoDiskPrefixes), std::end(kNoDiskPrefixes),
                        [&](const char* prefix) { return startsWith(name, prefix); }))
            continue;
        std::string folder = "/sys/block/" + name + "/";
        std::vector<std::string> entries = facts_->folderEntries(folder);
        if (std::find(entries.begin(), entries.end(), "device") == entries.end()) continue;
        NDiskFacts disk;
        disk.name = name;
        std::string text;
        if (facts_->readFile(folder + "dev", &text) != NDeviceFactsRead::kRead ||
            !readDeviceNumbers(text, &disk.major, &disk.minor))
            continue;
        for (const char* attribute : {"device/serial", "serial"}) {
            if (facts_->readFile(folder + attribute, &text) != NDeviceFactsRead::kRead) continue;
            disk.serial = trim(text.substr(0, text.find('\0')));
            if (!disk.serial.empty()) break;
        }
        if (facts_->readFile(folder + "device/model", &text) == NDeviceFactsRead::kRead)
            disk.model = trim(text);
        disk.index = static_cast<int32_t>(list.size());
        list.push_back(disk);
    }
    return list;
}

bool NSystemFacts::diskOfDevice(uint32_t major, uint32_t minor, const std::vector<NDiskFacts>& disks,
                                int32_t* disk, int32_t* partition, int depth) {
    std::string device = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    std::string target;
    if (!facts_->linkTarget(device, &target)) return false;
    size_t block = target.rfind("/block/");
    if (block == std::string::npos) return false;
    std::string rest = target.substr(block + 7);
    std::string diskName = rest.substr(0, rest.find('/'));
    for (const NDiskFacts& candidate : disks) {
        if (candidate.name != diskName) continue;
        *disk = candidate.index;
        *partition = 0;
        std::string text;
        int64_t number = 0;
        if (rest.find('/') != std::string::npos &&
            facts_->readFile(device + "/partition", &text) == NDeviceFactsRead::kRead &&
            readSmallNumber(text, &number) && number > 0)
            *partition = static_cast<int32_t>(number - 1);
        return true;
    }
    // A volume over other devices (device mapper, software RAID): the disk of its first member.
    if (depth >= kMaxVolumeDepth) return false;
    for (const std::string& member : facts_->folderEntries(device + "/slaves")) {
        std::string text;
        uint32_t memberMajor = 0, memberMinor = 0;
        if (facts_->readFile("/sys/class/block/" + member + "/dev", &text) == NDeviceFactsRead::kRead &&
            readDeviceNumbers(text, &memberMajor, &memberMinor) &&
            diskOfDevice(memberMajor, memberMinor, disks, disk, partition, depth + 1))
            return true;
    }
    return false;
}

std::vector<NMountFacts> NSystemFacts::blockMounts() {
    std::vector<NMountFacts> list;
    std::string text;
    if (facts_->readFile("/proc/self/mountinfo", &text) != NDeviceFactsRead::kRead) return list;
    std::vector<NDiskFacts> knownDisks = disks();
    std::set<std::string> seen;
    for (const std::string& line : splitLines(text)) {
        std::vector<std::string> words = splitWords(line);
        auto separator = std::find(words.begin(), words.end(), "-");
        if (words.size() < 7 || separator == words.end() || separator - words.begin() < 6 ||
            words.end() - separator < 3)
            continue;
        NMountFacts mount;
        if (!readDeviceNumbers(words[2], &mount.major, &mount.minor) || mount.major == 0) continue;
        mount.mountPoint = unescapeMountField(words[4]);
        mount.source = unescapeMountField(*(separator + 2));
        if (mount.mountPoint.empty() || !seen.insert(mount.mountPoint).second) continue;
        (void)diskOfDevice(mount.major, mount.minor, knownDisks, &mount.disk, &mount.partition, 0);
        if (mount.mountPoint == "/")
            list.insert(list.begin(), mount);
        else
            list.push_back(mount);
    }
    return list;
}

std::string NSystemFacts::hostName() {
    std::string text;
    if (facts_->readFile("/proc/sys/kernel/hostname", &text) != NDeviceFactsRead::kRead) return std::string();
    return trim(text.substr(0, text.find('\0')));
}

std::string NSystemFacts::kernelRelease() {
    std::string text;
    if (facts_->readFile("/proc/sys/kernel/osrelease", &text) != NDeviceFactsRead::kRead)
        return std::string();
    return trim(text.substr(0, text.find('\0')));
}

std::string NSystemFacts::machineId() {
    std::string text;
    if (facts_->readFile("/etc/machine-id", &text) != NDeviceFactsRead::kRead &&
        facts_->readFile("/var/lib/dbus/machine-id", &text) != NDeviceFactsRead::kRead)
        return std::string();
    std::string id = trim(text);
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::string();
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    return id == std::string(32, '0') ? std::string() : id;
}

std::string NSystemFacts::parseVPDSerial(const std::string& page) {
    if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80) return std::string();
    size_t length = (static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8) | static_cast<uint8_t>(page[3]);
    std::string serial = page.substr(4, std::min(length, page.size() - 4));
    return trim(serial.substr(0, serial.find('\0')));
}

std::string NSystemFacts::vpdSerial(const NDiskFacts& disk) {
    std::string page;
    if (facts_->readFile("/sys/block/" + disk.name + "/device/vpd_pg80", &page) != NDeviceFactsRead::kRead)
        return std::string();
    return parseVPDSerial(page);
}
