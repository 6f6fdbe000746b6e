// Small image files for the coder tests, written here from the formats' rules (not by the code under
// test): PNG chunks over zlib, uncompressed BMP and TIFF, GIF with its LZW codes kept at their first
// width. Also PPM/PGM for cjpeg and djpeg, and a runner for those and pngcheck.
#pragma once

#include <zlib.h>

#include <QProcess>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace imagefiles {

inline void put32be(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}
inline void put16le(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF)), out.push_back(char((v >> 8) & 0xFF));
}
inline void put32le(std::string& out, uint32_t v) {
    put16le(out, v & 0xFFFF), put16le(out, v >> 16);
}

// ---- PNG ----

inline void pngChunk(std::string& out, const char* type, const std::string& body) {
    put32be(out, uint32_t(body.size()));
    std::string typed = std::string(type, 4) + body;
    out += typed;
    put32be(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

struct PngPicture {
    uint32_t width = 0, height = 0;
    int bitDepth = 8, colourType = 2;
    std::vector<std::string> rows;  // packed samples of each row, without the filter byte
    std::string palette;            // PLTE body (R, G, B triples)
    std::string transparency;       // tRNS body
    uint32_t gamma = 0;             // gAMA × 100000, or 0 for none
    bool interlaced = false;        // (rows must then hold the passes' data in order)
};

inline std::string makePng(const PngPicture& picture) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32be(header, picture.width), put32be(header, picture.height);
    header += char(picture.bitDepth), header += char(picture.colourType), header += '\0', header += '\0';
    header += char(picture.interlaced ? 1 : 0);
    pngChunk(out, "IHDR", header);
    if (picture.gamma) {
        std::string g;
        put32be(g, picture.gamma);
        pngChunk(out, "gAMA", g);
    }
    if (!picture.palette.empty()) pngChunk(out, "PLTE", picture.palette);
    if (!picture.transparency.empty()) pngChunk(out, "tRNS", picture.transparency);
    std::string raw;
    for (const std::string& row : picture.rows) raw += '\0' + row;
    uLongf length = compressBound(uLong(raw.size()));
    std::string packed(length, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(length);
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", "");
    return out;
}

// ---- BMP: 24-bit, bottom-up; pixels given top row first as R, G, B ----

inline std::string makeBmp(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    uint32_t rowBytes = (width * 3 + 3) & ~3u;
    std::string out = "BM";
    put32le(out, 54 + rowBytes * height), put32le(out, 0), put32le(out, 54);
    put32le(out, 40), put32le(out, width), put32le(out, height), put16le(out, 1), put16le(out, 24);
    put32le(out, 0), put32le(out, rowBytes * height), put32le(out, 2835), put32le(out, 2835);
    put32le(out, 0), put32le(out, 0);
    for (uint32_t y = height; y-- > 0;) {
        std::string row;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(y * width + x) * 3];
            row += char(p[2]), row += char(p[1]), row += char(p[0]);
        }
        row.resize(rowBytes, '\0');
        out += row;
    }
    return out;
}

// ---- TIFF: little-endian, uncompressed 8-bit RGB in one strip ----

inline std::string makeTiff(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    const uint32_t entries = 10, ifdOffset = 8, bitsOffset = ifdOffset + 2 + entries * 12 + 4;
    const uint32_t dataOffset = bitsOffset + 6;
    std::string out = "II";
    put16le(out, 42), put32le(out, ifdOffset);
    put16le(out, entries);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        put16le(out, tag), put16le(out, type), put32le(out, count), put32le(out, value);
    };
    constexpr uint32_t kShort = 3, kLong = 4;
    entry(256, kLong, 1, width);
    entry(257, kLong, 1, height);
    entry(258, kShort, 3, bitsOffset);
    entry(259, kShort, 1, 1);          // no compression
    entry(262, kShort, 1, 2);          // RGB
    entry(273, kLong, 1, dataOffset);  // the strip
    entry(277, kShort, 1, 3);          // samples a pixel
    entry(278, kLong, 1, height);      // rows in the strip
    entry(279, kLong, 1, uint32_t(rgb.size()));
    entry(284, kShort, 1, 1);  // chunky
    put32le(out, 0);
    put16le(out, 8), put16le(out, 8), put16le(out, 8);
    out.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    return out;
}

// ---- GIF: a 4-colour palette; a clear code before every second pixel keeps codes 3 bits wide ----

inline std::string makeGif(uint16_t width, uint16_t height, const std::vector<uint8_t>& rgbPalette4,
                           const std::vector<uint8_t>& indices) {
    std::string out = "GIF89a";
    put16le(out, width), put16le(out, height);
    out += char(0x81), out += '\0', out += '\0';  // global palette of 4 entries
    out.append(reinterpret_cast<const char*>(rgbPalette4.data()), 12);
    out += ',';
    put16le(out, 0), put16le(out, 0), put16le(out, width), put16le(out, height);
    out += '\0';
    const uint32_t minimum = 2, clear = 4, end = 5, bits = 3;
    std::string data;
    uint32_t accumulator = 0, filled = 0;
    auto code = [&](uint32_t c) {
        accumulator |= c << filled;
        filled += bits;
        while (filled >= 8) data += char(accumulator & 0xFF), accumulator >>= 8, filled -= 8;
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) code(clear);
        code(indices[i]);
    }
    code(end);
    if (filled) data += char(accumulator & 0xFF);
    out += char(minimum);
    for (size_t at = 0; at < data.size(); at += 255) {
        std::string block = data.substr(at, 255);
        out += char(block.size());
        out += block;
    }
    out += '\0';
    out += ';';
    return out;
}

// ---- PPM / PGM ----

inline std::string makePpm(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    out.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    return out;
}

// The samples of a binary PPM (P6) or PGM (P5) with maximum 255; false when it is not one.
inline bool readPnm(const std::string& file, uint32_t* width, uint32_t* height, int* channels,
                    std::vector<uint8_t>* samples) {
    if (file.size() < 2 || file[0] != 'P' || (file[1] != '5' && file[1] != '6')) return false;
    *channels = file[1] == '6' ? 3 : 1;
    size_t at = 2;
    uint32_t values[3];
    for (uint32_t& value : values) {
        while (at < file.size() && std::isspace(uint8_t(file[at]))) ++at;
        value = 0;
        while (at < file.size() && std::isdigit(uint8_t(file[at])))
            value = value * 10 + uint32_t(file[at++] - '0');
    }
    ++at;  // one white-space character ends the header
    *width = values[0], *height = values[1];
    size_t length = size_t(*width) * *height * size_t(*channels);
    if (values[2] != 255 || file.size() < at + length) return false;
    samples->assign(file.begin() + long(at), file.begin() + long(at + length));
    return true;
}

// Runs a tool with the arguments; its exit code (-1 when it could not start) and its output.
inline int runTool(const QString& program, const QStringList& arguments, std::string* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1)) return -1;
    if (output) *output = process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace imagefiles
