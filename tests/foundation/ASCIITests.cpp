#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/text/NASCII.h"

namespace {

constexpr char16_t kUntouched = 0xBEEF;

// What the widening must give, one byte at a time.
uint64_t referenceWiden(const std::string& bytes, std::vector<char16_t>* out) {
    uint64_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) {
        (*out)[i] = static_cast<unsigned char>(bytes[i]);
        ++i;
    }
    return i;
}

// Runs both forms on the bytes placed `offset` bytes into a heap block that ends right after them (so
// AddressSanitizer catches a read past the end), and expects both to equal the reference: the same
// answer, the same units, and nothing written after the answer.
void expectBothForms(const std::string& bytes, size_t offset) {
    SCOPED_TRACE(testing::Message() << "length " << bytes.size() << " offset " << offset);
    std::unique_ptr<char[]> block(new char[offset + bytes.size()]);
    if (!bytes.empty()) std::memcpy(block.get() + offset, bytes.data(), bytes.size());
    const char* in = block.get() + offset;
    std::vector<char16_t> expected(bytes.size() + 1, kUntouched);
    const uint64_t ascii = referenceWiden(bytes, &expected);
    for (bool vector : {true, false}) {
        SCOPED_TRACE(vector ? "vector form" : "plain form");
        // Units placed one past a 16-byte boundary, so the stores are unaligned too.
        std::vector<char16_t> storage(bytes.size() + 2, kUntouched);
        char16_t* out = storage.data() + 1;
        const uint64_t widened =
            vector ? nwidenASCII(in, bytes.size(), out) : nwidenASCIIPlain(in, bytes.size(), out);
        EXPECT_EQ(widened, ascii);
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(bytes.size()), out));
        EXPECT_EQ(storage[0], kUntouched);
        EXPECT_EQ(storage.back(), kUntouched);
        EXPECT_EQ(vector ? nasciiPrefixLength(in, bytes.size()) : nasciiPrefixLengthPlain(in, bytes.size()),
                  ascii);
    }
}

TEST(ASCIIRuns, EdgeSizesWithTheFirstNonASCIIByteAnywhere) {
    // Every length around the 8- and 16-byte steps, all ASCII and with one byte of each kind that
    // stops a run (0x80, 0xFF, a UTF-8 lead byte) at every position; 0x7F and 0x00 are ASCII.
    const size_t lengths[] = {0,  1,  2,  7,  8,  9,  15, 16, 17, 23, 24,
                              25, 31, 32, 33, 47, 48, 49, 63, 64, 65, 100};
    for (size_t length : lengths) {
        std::string text(length, 'a');
        for (size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>(i % 3 == 0 ? 0x7F : (i % 5 == 0 ? 0 : 'a' + i % 26));
        for (size_t offset : {0, 1, 7}) expectBothForms(text, offset);
        for (size_t at = 0; at < length; ++at) {
            for (unsigned char stop : {0x80, 0xFF, 0xC3}) {
                std::string stopped = text;
                stopped[at] = static_cast<char>(stop);
                expectBothForms(stopped, at % 3);
            }
        }
    }
}

TEST(ASCIIRuns, RandomBlocksGiveTheSameUnitsInBothForms) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 2000; ++round) {
        const size_t length = random() % 600;
        // Mostly ASCII, as text is, with a non-ASCII byte now and then (none in some blocks at all).
        const unsigned highOneIn = 1 + random() % 400;
        std::string text(length, '\0');
        for (char& c : text) {
            c = static_cast<char>(random() % 0x80);
            if (random() % highOneIn == 0) c = static_cast<char>(0x80 | random() % 0x80);
        }
        expectBothForms(text, random() % 16);
    }
}

}  // namespace
