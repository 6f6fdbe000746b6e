// The PE image reader on images laid out by hand from the format: where the checksum, the
// certificate-table entry and the table are for both header kinds, and what is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "update/NPEImage.h"

namespace {

void peImagePut16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

void peImagePut32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A DOS header pointing at a PE header at 0x80, an optional header of the kind and size given, 16
// data directories, then zeros up to 0x400 and `tail` bytes more.
struct PEImageSample {
    bool wide = false;          // PE32+
    uint32_t optionalSize = 0;  // 0: the kind's usual size
    uint32_t directories = 16;
    uint32_t tableOffset = 0;
    uint32_t tableSize = 0;
    size_t tail = 0x100;

    size_t optionalAt() const { return 0x80 + 4 + 20; }
    size_t entryAt() const { return optionalAt() + (wide ? 112 : 96) + 4 * 8; }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> image(0x400 + tail, 0);
        image[0] = 'M';
        image[1] = 'Z';
        peImagePut32(image, 0x3C, 0x80);
        image[0x80] = 'P';
        image[0x81] = 'E';
        const uint32_t size = optionalSize ? optionalSize : (wide ? 240 : 224);
        peImagePut16(image, 0x84 + 16, size);
        peImagePut16(image, optionalAt(), wide ? 0x20B : 0x10B);
        peImagePut32(image, optionalAt() + (wide ? 108 : 92), directories);
        peImagePut32(image, entryAt(), tableOffset);
        peImagePut32(image, entryAt() + 4, tableSize);
        return image;
    }
};

TEST(PEImage, LayoutOfBothHeaderKinds) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        PEImageSample sample;
        sample.wide = wide;
        sample.tableOffset = 0x400;
        sample.tableSize = 0x100;
        const std::vector<uint8_t> image = sample.bytes();
        NPEImageLayout layout;
        ASSERT_EQ(npeImageReadLayout(image.data(), image.size(), image.size(), &layout), 0);
        EXPECT_EQ(layout.checksumOffset, sample.optionalAt() + 64);
        EXPECT_EQ(layout.certificateEntryOffset, sample.entryAt());
        EXPECT_EQ(layout.headersEnd, sample.optionalAt() + (wide ? 240u : 224u));
        EXPECT_EQ(layout.tableOffset, 0x400u);
        EXPECT_EQ(layout.tableSize, 0x100u);
    }
}

TEST(PEImage, RefusedLayouts) {
    struct Case {
        const char* name;
        PEImageSample sample;
        size_t cut;         // bytes given (0: all)
        uint64_t fileSize;  // 0: the bytes' length
        int32_t code;
    };
    PEImageSample plain;
    PEImageSample fewDirectories;
    fewDirectories.directories = 4;
    PEImageSample shortOptional;
    shortOptional.optionalSize = 96 + 4 * 8;  // ends just before the certificate entry
    PEImageSample overHeaders;
    overHeaders.tableOffset = 0x100;
    overHeaders.tableSize = 8;
    PEImageSample pastEnd;
    pastEnd.tableOffset = 0x400;
    pastEnd.tableSize = 0x101;
    PEImageSample sizeOnly;
    sizeOnly.tableSize = 8;
    const Case cases[] = {
        {"no table", plain, 0, 0, 0},
        {"cut inside the optional header", plain, 0x100, 0, kNPEImageBadHeader},
        {"cut before the PE header", plain, 0x60, 0, kNPEImageNotPE},
        {"four directories", fewDirectories, 0, 0, kNPEImageBadHeader},
        {"optional header too short", shortOptional, 0, 0, kNPEImageBadHeader},
        {"table over the headers", overHeaders, 0, 0, kNPEImageBadTable},
        {"table past the end", pastEnd, 0, 0, kNPEImageBadTable},
        {"table past the end of a longer file", pastEnd, 0, 0x600, 0},
        {"table without offset", sizeOnly, 0, 0, kNPEImageBadTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = c.sample.bytes();
        if (c.cut) image.resize(c.cut);
        NPEImageLayout layout;
        EXPECT_EQ(
            npeImageReadLayout(image.data(), image.size(), c.fileSize ? c.fileSize : image.size(), &layout),
            c.code);
    }
    // Not a PE image at all, and a wrong magic.
    std::vector<uint8_t> text(0x400, 'x');
    NPEImageLayout layout;
    EXPECT_EQ(npeImageReadLayout(text.data(), text.size(), text.size(), &layout), kNPEImageNotPE);
    std::vector<uint8_t> image = plain.bytes();
    peImagePut16(image, plain.optionalAt(), 0x107);
    EXPECT_EQ(npeImageReadLayout(image.data(), image.size(), image.size(), &layout), kNPEImageBadHeader);
    // A PE header pointer far past the bytes given.
    image = plain.bytes();
    peImagePut32(image, 0x3C, 0xFFFFFFF0u);
    EXPECT_EQ(npeImageReadLayout(image.data(), image.size(), image.size(), &layout), kNPEImageNotPE);
}

TEST(PEImage, SignatureInTheTable) {
    struct Case {
        std::vector<uint8_t> table;
        int32_t code;
        size_t size;
    } cases[] = {
        {{16, 0, 0, 0, 0, 2, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 8},
        {{16, 0, 0, 0, 0, 2, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, 0, 8},  // room behind the entry
        {{17, 0, 0, 0, 0, 2, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8},
         kNPEImageNoSignature,
         0},                                                  // longer than the table
        {{8, 0, 0, 0, 0, 2, 2, 0}, kNPEImageNoSignature, 0},  // empty entry
        {{16, 0, 0, 0, 0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8}, kNPEImageNoSignature, 0},  // revision 1.0
        {{16, 0, 0, 0, 0, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8}, kNPEImageNoSignature, 0},  // an X.509 entry
        {{16, 0, 0}, kNPEImageNoSignature, 0},
    };
    for (const Case& c : cases) {
        size_t offset = 0;
        size_t size = 0;
        EXPECT_EQ(npeImageSignatureInTable(c.table.data(), c.table.size(), &offset, &size), c.code);
        if (c.code == 0) {
            EXPECT_EQ(offset, 8u);
            EXPECT_EQ(size, c.size);
        }
    }
}

}  // namespace
