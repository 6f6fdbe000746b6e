// The coefficient decoders (NVS_Huffman::decodeDC and decodeAC) against a decoder written here bit by
// bit from the format's rules: on random bands of the typical codes (codes of up to 16 bits, zero runs
// of 16, ends of band, runs past the band and past the table), on garbage, with and without the
// knowledge that the block is zero, and with the stream ending anywhere, so that the register path
// (64 bits or more left) and the reader's checked path are both held to the same blocks, results and
// positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ScreenCodecsTestSupport.h"
#include "media/screencodecs/NVSBitReader.h"
#include "media/screencodecs/NVSHuffman.h"

namespace {

// The format's decoding, one bit at a time.
class ReferenceDecoder {
public:
    explicit ReferenceDecoder(const NVSHuffmanTableDef& table) {
        for (const auto& [symbol, code] : huffmanCodes(table)) symbols_[code] = symbol;
    }
    // A symbol; NResultInsufficientData when fewer than 8 bits remain (the decoders' look-ahead needs
    // them) or the stream ends inside the code; value 0 when 16 bits make no code (after a 17th bit:
    // the longest length's maximum code is followed by a sentinel that ends the search one bit on).
    NResult symbol(NVSBitReader& reader, uint8_t* out) const {
        uint8_t ahead = 0;
        if (!reader.peekBits8(8, &ahead).isOK()) return NResultInsufficientData;
        uint32_t code = 0;
        for (int length = 1; length <= 17; ++length) {
            uint8_t bit = 0;
            NResult result = reader.readBits8(1, &bit);
            if (!result.isOK()) return result;
            code = code << 1 | bit;
            auto found = symbols_.find({code, length});
            if (found != symbols_.end()) {
                *out = found->second;
                return NResultOK;
            }
        }
        *out = 0;
        return NResultOK;
    }
    static int32_t extend(uint32_t bits, uint32_t size) {
        return int32_t(bits) < (1 << (size - 1)) ? int32_t(bits) - (1 << size) + 1 : int32_t(bits);
    }
    NResult dc(NVSBitReader& reader, NVSBlock* block) const {
        uint8_t size = 0;
        NResult result = symbol(reader, &size);
        if (!result.isOK()) return result;
        if (size == 0) {
            block->v[0] = 0;
            return NResultOK;
        }
        if (size > 15) return NResultFail;
        uint16_t bits = 0;
        result = reader.readBits16(size, &bits);
        if (result.isOK()) block->v[0] = int16_t(extend(bits, size));
        return result;
    }
    NResult ac(NVSBitReader& reader, NVSBlock* block, int start, int end) const {
        int run = 0;
        for (int k = start; k < end;) {
            uint8_t s = 0;
            NResult result = symbol(reader, &s);
            if (!result.isOK()) return result;
            uint32_t size = s & 15, bits = 0;
            if (size && (s >> 4) + run + k < kNVSStorageOrderLength) {
                uint16_t value = 0;
                result = reader.readBits16(size, &value);
                if (!result.isOK()) return result;
                bits = value;
            }
            if (s == 0xF0) {
                run += 16;
                continue;
            }
            if (s == 0x00) {
                for (; k < end; ++k) block->v[kNVSStorageOrder[k]] = 0;
                return NResultOK;
            }
            if (size == 0) return NResultFail;
            run += s >> 4;
            if (k + run >= kNVSStorageOrderLength) return NResultFail;
            for (; run > 0; --run) block->v[kNVSStorageOrder[k++]] = 0;
            block->v[kNVSStorageOrder[k++]] = int16_t(extend(bits, size));
        }
        return NResultOK;
    }

private:
    std::map<std::pair<uint32_t, int>, uint8_t> symbols_;
};

// A band of random symbols of the table: values of every size up to the largest the table codes, zero
// runs (of 16 too), an end of band
// now and then, and now and then a run that carries past the band or the table.
std::vector<uint8_t> randomBand(std::mt19937& random, const NVSHuffmanTableDef& table, bool dc, int positions,
                                int largestSize = 10) {
    HuffmanWriter writer(table);
    BitWriter w;
    std::uniform_int_distribution<int> percent(0, 99);
    if (dc) {
        int size = std::uniform_int_distribution<int>(0, 11)(random);
        writer.symbol(w, uint8_t(size));
        if (size) w.bits(uint32_t(std::uniform_int_distribution<int>(0, (1 << size) - 1)(random)), size);
        return w.data();
    }
    for (int k = 0; k < positions + 2;) {
        int roll = percent(random);
        if (roll < 8) {
            writer.symbol(w, 0x00);
            if (percent(random) < 70) break;
            continue;
        }
        if (roll < 14) {
            writer.symbol(w, 0xF0);
            k += 16;
            continue;
        }
        int run = roll < 40 ? std::uniform_int_distribution<int>(0, 15)(random) : 0;
        int size = std::uniform_int_distribution<int>(1, largestSize)(random);
        writer.symbol(w, uint8_t(run << 4 | size));
        w.bits(uint32_t(std::uniform_int_distribution<int>(0, (1 << size) - 1)(random)), size);
        k += run + 1;
    }
    return w.data();
}

struct Outcome {
    NResult result;
    NVSBlock block;
    uint64_t position;
    // A failed band ends the frame: only its result counts (its working block is dropped, and where
    // the reader stands no longer matters).
    bool operator==(const Outcome& o) const {
        return result.code() == o.result.code() &&
               (!result.isOK() || (position == o.position && std::equal(block.v, block.v + 64, o.block.v)));
    }
};

std::string describe(const Outcome& o) {
    std::string text =
        "result " + std::to_string(o.result.code()) + " at " + std::to_string(o.position) + ":";
    for (int16_t v : o.block.v) text += " " + std::to_string(v);
    return text;
}

// An AC code of every symbol a band can hold (runs 0 to 15 with sizes 1 to 15, the end of band and the
// run of 16) in random order: 200 codes of 8 bits and 42 of 9, so that the longest code the look-ahead
// decides carries the largest value (8 + 15 bits).
NVSHuffmanTableDef everySymbolTable(std::mt19937& random) {
    std::vector<uint8_t> symbols = {0x00, 0xF0};
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size < 16; ++size) symbols.push_back(uint8_t(run << 4 | size));
    std::shuffle(symbols.begin(), symbols.end(), random);
    NVSHuffmanTableDef table{};
    table.counts[8] = 200;
    table.counts[9] = uint8_t(symbols.size() - 200);
    std::copy(symbols.begin(), symbols.end(), table.values);
    return table;
}

TEST(HuffmanDecoding, BandsDecodeAsTheFormatSaysWhereverTheStreamEnds) {
    std::mt19937 random(67);
    const NVSHuffmanTableDef every = everySymbolTable(random);
    const NVSHuffmanTableDef* tables[] = {&kNVSTypicalLuminanceAC, &kNVSTypicalChrominanceAC, &every};
    int compared = 0;
    for (int n = 0; n < 3000; ++n) {
        const NVSHuffmanTableDef& table = *tables[n % 3];
        const NVSHuffmanTableDef& dcTable = n % 2 ? kNVSTypicalChrominanceDC : kNVSTypicalLuminanceDC;
        NVS_Huffman ac, dc;
        ASSERT_EQ(ac.buildTables(&table, false), NVS_Huffman::kBuildOK);
        ASSERT_EQ(dc.buildTables(&dcTable, true), NVS_Huffman::kBuildOK);
        ReferenceDecoder referenceAC(table), referenceDC(dcTable);
        const bool fresh = n % 3 != 0;  // a new block (zeroed) or a refinement of one with values
        const int start = fresh ? 1 : std::uniform_int_distribution<int>(0, 40)(random);
        const int end = std::uniform_int_distribution<int>(start, 64)(random);
        std::vector<uint8_t> stream =
            n % 10 == 9 ? std::vector<uint8_t>(40)
                        : randomBand(random, table, false, end - start, &table == &every ? 15 : 10);
        if (n % 10 == 9)
            for (uint8_t& b : stream) b = uint8_t(random());
        std::vector<uint8_t> dcStream = randomBand(random, dcTable, true, 0);
        NVSBlock prior{};
        if (!fresh)
            for (int16_t& v : prior.v) v = int16_t(std::uniform_int_distribution<int>(-300, 300)(random));
        // The whole stream with plenty after it (the register path throughout), then cut short at
        // several points (the checked path for its last 64 bits).
        std::vector<size_t> lengths = {stream.size() + 16, stream.size(), stream.size() / 2, 9, 1};
        for (size_t length : lengths) {
            std::vector<uint8_t> bytes = stream;
            bytes.resize(length, 0);
            Outcome want{NResultOK, prior, 0}, got{NResultOK, prior, 0};
            NVSBitReader referenceReader(bytes.data(), bytes.size()), reader(bytes.data(), bytes.size());
            want.result = referenceAC.ac(referenceReader, &want.block, start, end);
            want.position = referenceReader.bitPosition();
            got.result = ac.decodeAC(reader, &got.block, start, end, fresh);
            got.position = reader.bitPosition();
            ASSERT_TRUE(got == want) << "case " << n << " bytes " << length << "\n got  " << describe(got)
                                     << "\n want " << describe(want);
            ++compared;
        }
        for (size_t length : {dcStream.size() + 16, dcStream.size(), size_t(1)}) {
            std::vector<uint8_t> bytes = dcStream;
            bytes.resize(length, 0);
            Outcome want{NResultOK, prior, 0}, got{NResultOK, prior, 0};
            NVSBitReader referenceReader(bytes.data(), bytes.size()), reader(bytes.data(), bytes.size());
            want.result = referenceDC.dc(referenceReader, &want.block);
            want.position = referenceReader.bitPosition();
            got.result = dc.decodeDC(reader, &got.block);
            got.position = reader.bitPosition();
            ASSERT_TRUE(got == want) << "DC case " << n << " bytes " << length << "\n got  " << describe(got)
                                     << "\n want " << describe(want);
        }
    }
    EXPECT_EQ(compared, 15000);
}

}  // namespace
