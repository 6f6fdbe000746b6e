// The typical JPEG tables the decoders start from, held against those in a baseline JPEG file that
// cjpeg (libjpeg-turbo's tool) writes at quality 50, where its tables are the typical ones unscaled.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/screencodecs/NVSHuffman.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

struct JPEGTables {
    std::map<int, std::vector<uint8_t>> quant;    // by table id, in the file's zigzag order
    std::map<int, std::vector<uint8_t>> huffman;  // by class << 4 | id: 16 counts, then the values
};

JPEGTables tablesOf(const std::string& file) {
    JPEGTables tables;
    size_t at = 2;  // after the start of image
    while (at + 4 <= file.size() && uint8_t(file[at]) == 0xFF) {
        uint8_t marker = uint8_t(file[at + 1]);
        size_t length = size_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
        const uint8_t* body = reinterpret_cast<const uint8_t*>(file.data()) + at + 4;
        size_t bodyLength = length - 2;
        for (size_t i = 0; marker == 0xDB && i + 65 <= bodyLength; i += 65)
            tables.quant[body[i] & 0x0F] = std::vector<uint8_t>(body + i + 1, body + i + 65);
        for (size_t i = 0; marker == 0xC4 && i + 17 <= bodyLength;) {
            size_t count = 0;
            for (int l = 0; l < 16; ++l) count += body[i + 1 + l];
            tables.huffman[body[i]] = std::vector<uint8_t>(body + i + 1, body + i + 17 + count);
            i += 17 + count;
        }
        if (marker == 0xDA) break;  // the scan
        at += 2 + length;
    }
    return tables;
}

std::vector<uint8_t> tableBytes(const NVSHuffmanTableDef& table) {
    std::vector<uint8_t> bytes(table.counts + 1, table.counts + 17);
    size_t count = 0;
    for (int l = 1; l <= 16; ++l) count += table.counts[l];
    bytes.insert(bytes.end(), table.values, table.values + count);
    return bytes;
}

TEST(TypicalTables, MatchThoseOfABaselineJPEGFile) {
    TempFolder folder("screencodecs");
    std::string ppm = "P6\n16 16\n255\n" + std::string(16 * 16 * 3, '\x80');
    ASSERT_TRUE(writeFile(folder.file("in.ppm"), ppm));
    ASSERT_EQ(runTool({"cjpeg", "-quality", "50", "-baseline", "-outfile", folder.file("out.jpg"),
                       folder.file("in.ppm")}),
              0)
        << "cjpeg is needed (libjpeg-turbo-progs)";
    JPEGTables tables = tablesOf(readFile(folder.file("out.jpg")));
    ASSERT_EQ(tables.quant.size(), 2u);
    for (int k = 0; k < 64; ++k) {
        // Zigzag position k is storage position Z[k]: column Z / 8, row Z % 8.
        int rowMajor = 8 * (kNVSStorageOrder[k] % 8) + kNVSStorageOrder[k] / 8;
        EXPECT_EQ(tables.quant[0][k], kNVSTypicalLuminanceQuant[rowMajor]) << k;
        EXPECT_EQ(tables.quant[1][k], kNVSTypicalChrominanceQuant[rowMajor]) << k;
    }
    EXPECT_EQ(tables.huffman[0x00], tableBytes(kNVSTypicalLuminanceDC));
    EXPECT_EQ(tables.huffman[0x10], tableBytes(kNVSTypicalLuminanceAC));
    EXPECT_EQ(tables.huffman[0x01], tableBytes(kNVSTypicalChrominanceDC));
    EXPECT_EQ(tables.huffman[0x11], tableBytes(kNVSTypicalChrominanceAC));
}

}  // namespace
