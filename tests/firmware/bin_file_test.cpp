// labels: unit
// Image files read from real files written byte by byte here: the header fields at their
// offsets, the fit checks, both data formats, the refusals (also of files that state more than
// they hold) and the trace lines.
#include "firmware/bin_file.h"
#include "firmware/trace.h"

#include "fw_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace firmware;
using fwtest::Bytes;

namespace {

// Header values as the tests write them. The defaults are platform 0x80 and family 0x80, which the
// fit cases treat as "any platform" and as the first generation. Format version 4.4 is the newest
// one LoadBinFile accepts. fmt0 and fmt1 overwrite dataFormat, so only tests that call makeHeader
// directly keep it.
struct HeaderFields {
    uint16_t word0 = 0;
    uint16_t platform = 0x80;
    uint16_t family = 0x80;
    uint16_t kind = IMAGE_OS;
    std::string description = "test image";
    uint8_t version[4] = {1, 2, 3, 0};
    uint32_t platformMask = 0;
    uint8_t bootVersion[4] = {0, 0, 0, 0};
    uint16_t formatMajor = 4;
    uint16_t formatMinor = 4;
    uint32_t extraHeaderLength = 0;
    uint8_t dataFormat = FORMAT_BLOCKS;
    // Raw byte at offset 0x5E. ReadBinFileHeader hands it back as headerByte5E, and LoadBinFile
    // copies it with the rest of the header.
    uint8_t byte5E = 0;
};

// The header laid out at the documented offsets, independently of BinFileHeader.
Bytes makeHeader(const HeaderFields& f) {
    // Starts from 128 zero bytes, so every field not written and the reserved tail from 0x5F read
    // as zero. It also means a description shorter than its field ends in a zero byte.
    Bytes h(128, 0);
    fwtest::putU16(h, 0x00, f.word0);
    fwtest::putU16(h, 0x02, f.platform);
    fwtest::putU16(h, 0x04, f.family);
    fwtest::putU16(h, 0x06, f.kind);
    // At most 65 bytes are copied and no terminator is added. The field runs from 0x08 to 0x48
    // (0x08 + 65 = 0x49, where version starts). A 65-character description therefore fills it with
    // no zero byte after it.
    std::memcpy(h.data() + 0x08, f.description.data(), std::min<size_t>(f.description.size(), 65));
    // Four version bytes. As FieldsComeFromTheirOffsets shows, {4, 1, 0x34, 0x12} reads back as
    // the triple 4.1.0x1234, so the last two bytes form a low-byte-first 16-bit number.
    std::memcpy(h.data() + 0x49, f.version, 4);
    fwtest::putU32(h, 0x4D, f.platformMask);
    std::memcpy(h.data() + 0x51, f.bootVersion, 4);
    fwtest::putU16(h, 0x55, f.formatMajor);
    fwtest::putU16(h, 0x57, f.formatMinor);
    fwtest::putU32(h, 0x59, f.extraHeaderLength);
    h[0x5D] = f.dataFormat;
    h[0x5E] = f.byte5E;
    return h;
}

// A format-0 record: count, offset (high byte first), type, data, checksum.
Bytes rec(uint8_t type, uint16_t offset, const Bytes& data = {}) {
    // Count byte first, which is data.size() cut to 8 bits, then the offset high byte first, then
    // the type. For example, rec(0, 0x8000, 8 bytes) starts 08 80 00 00.
    Bytes r{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset), type};
    r.insert(r.end(), data.begin(), data.end());
    r.push_back(0x5A); // checksums are not verified
    return r;
}
// Type 2 record whose two data bytes, high first, give the segment for the data records that
// follow it.
Bytes segRec(uint16_t segment) {
    return rec(2, 0, {static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)});
}
// Type 3 record carrying CS then IP, each high byte first. F000:0100 comes back as run address
// 0xF0000100, with the segment in the high half and not made linear.
Bytes startRec(uint16_t cs, uint16_t ip) {
    return rec(3, 0,
               {static_cast<uint8_t>(cs >> 8), static_cast<uint8_t>(cs),
                static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)});
}

// Start of format-1 data: seven fixed magic bytes, then the image address and the declared image
// length. That is 15 bytes, so the first block's address sits at offset 15 and its length at 15 +
// 4, which the refusal cases patch.
Bytes blocksStart(uint32_t imageAddress, uint32_t imageLength) {
    Bytes b{0x42, 0x30, 0x30, 0x30, 0x46, 0x46, 0x0A};
    fwtest::appendU32(b, imageAddress);
    fwtest::appendU32(b, imageLength);
    return b;
}
// Block header of address, data length and a checksum word (traced as CC), followed by the data.
// The tests never check the checksum against the data.
Bytes block(uint32_t addr, const Bytes& data, uint32_t cc = 0x1234) {
    Bytes b;
    fwtest::appendU32(b, addr);
    fwtest::appendU32(b, static_cast<uint32_t>(data.size()));
    fwtest::appendU32(b, cc);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// End block: zero address, the run address where a block's length would be, and a zero checksum
// word. LoadBinFile returns that middle word as the run address.
Bytes endBlock(uint32_t run) {
    Bytes b;
    fwtest::appendU32(b, 0);
    fwtest::appendU32(b, run);
    fwtest::appendU32(b, 0);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Byte i is seed + 7*i modulo 256, so pattern(4, 1) is 1, 8, 15, 22. Because 7 is odd, any 256
// consecutive bytes are all different, so a misplaced copy shows up as a mismatch.
Bytes pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// Outcome of one load. result starts at -1 and crc at 0xBEEF, so a load that never reached
// LoadBinFile cannot pass for success or for a computed CRC.
struct Loaded {
    int32_t result = -1;
    BinFileHeader header{};
    uint16_t crc = 0xBEEF;
    uint32_t run = 0, imageAddress = 0, imageLength = 0;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t capacity = 0;

    // Copies n bytes of the loaded buffer starting at offset, for comparing with what a record or
    // block carried.
    Bytes bytes(uint32_t offset, size_t n) const {
        return Bytes(buffer.get() + offset, buffer.get() + offset + n);
    }
};

// Loads the file from a real file, handed over positioned at its end (the loader rewinds).
Loaded load(const Bytes& file, uint32_t capacity = kImageBufferSize) {
    // The file lives in a temporary directory for the duration of the call only. The buffer is
    // pre-filled with 0x11, so bytes the loader erases to 0xFF can be told apart from bytes it
    // never touched. A capacity of 0 still allocates one byte but fills none.
    fwtest::TempDir dir;
    const std::string path = dir / "image.bin";
    fwtest::writeFile(path, file);
    Loaded l;
    l.capacity = capacity;
    l.buffer.reset(new uint8_t[capacity ? capacity : 1]);
    std::memset(l.buffer.get(), 0x11, capacity);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return l;
    // Leaves the stream at its end, so a loader that read from the current position would see no
    // data.
    std::fseek(f, 0, SEEK_END);
    LoadedImage image;
    image.buffer = l.buffer.get();
    image.capacity = capacity;
    // Every output field is copied out before the stream is closed. A failing load still reports
    // whatever header, CRC and addresses LoadBinFile left in image.
    l.result = LoadBinFile(f, image);
    l.header = image.header;
    l.crc = image.crc;
    l.run = image.runAddress;
    l.imageAddress = image.imageAddress;
    l.imageLength = image.imageLength;
    std::fclose(f);
    return l;
}

// Takes the header fields by value, so forcing the data format byte does not change the caller's
// fields.
Bytes fmt0(const Bytes& records, HeaderFields f = {}) {
    f.dataFormat = FORMAT_SEGMENT_RECORDS;
    return cat({makeHeader(f), records});
}
Bytes fmt1(const Bytes& data, HeaderFields f = {}) {
    f.dataFormat = FORMAT_BLOCKS;
    return cat({makeHeader(f), data});
}

// Captures what the firmware trace writes to standard output while `body` runs.
template <class F> std::string traced(F body) {
    // Trace is switched on only while body runs and switched off afterwards. Tests that follow
    // therefore see it off again, which OffByDefaultAndSilentWhenOff relies on.
    SetFirmwareTrace(true);
    testing::internal::CaptureStdout();
    body();
    std::string out = testing::internal::GetCapturedStdout();
    SetFirmwareTrace(false);
    return out;
}

// ---------------------------------------------------------------------------------------------
// ReadBinFileHeader

TEST(ReadBinFileHeader, FieldsComeFromTheirOffsets) {
    HeaderFields f;
    f.word0 = 0xA55A;
    f.platform = 0x40;
    f.family = 0xC1;
    f.kind = IMAGE_BOOT_LOADER;
    f.description = "Boot loader for the tests";
    f.version[0] = 4, f.version[1] = 1, f.version[2] = 0x34, f.version[3] = 0x12;
    f.platformMask = 0x0000041C;
    f.bootVersion[0] = 3, f.bootVersion[1] = 9, f.bootVersion[2] = 0xFF, f.bootVersion[3] = 0xFF;
    f.formatMajor = 0x0203; // only the low bytes reach the record
    f.formatMinor = 0x0501;
    f.byte5E = 0xE5;
    fwtest::TempDir dir;
    fwtest::writeFile(dir / "boot.bin", makeHeader(f));

    BinFileInfo info;
    // Fills the record with 0x77 so that any field ReadBinFileHeader failed to write would show as
    // 0x77 rather than as a plausible zero.
    std::memset(static_cast<void*>(&info), 0x77, sizeof info);
    ASSERT_EQ(ReadBinFileHeader(dir / "boot.bin", info), 0);
    EXPECT_EQ(info.headerWord0, 0xA55A);
    EXPECT_EQ(info.targetPlatform, 0x40);
    EXPECT_EQ(info.platformMask, 0x41Cu);
    EXPECT_EQ(info.targetFamily, 0xC1);
    EXPECT_EQ(info.imageKind, IMAGE_BOOT_LOADER);
    EXPECT_STREQ(info.description, "Boot loader for the tests");
    EXPECT_EQ(info.version, (VersionTriple{4, 1, 0x1234}));
    EXPECT_EQ(info.requiredBootVersion, (VersionTriple{3, 9, 0xFFFF}));
    // The file-format triple is built from the low bytes of the two 16-bit fields: 0x0203 and
    // 0x0501 give 3.1.0.
    EXPECT_EQ(info.fileFormatVersion, (VersionTriple{3, 1, 0}));
    // Stays 4.4.0 whatever the file holds, matching the newest format FormatVersionLimits accepts.
    EXPECT_EQ(info.supportedFormatVersion, (VersionTriple{4, 4, 0}));
    EXPECT_EQ(info.headerByte5E, 0xE5);
}

// A file of 10 bytes still returns 0. Fields lying wholly beyond the end read as zero, and the
// description holds only the two bytes present.
TEST(ReadBinFileHeader, ShortFileIsNoErrorAndLeavesTheRestZero) {
    fwtest::TempDir dir;
    Bytes head = makeHeader({});
    head.resize(0x0A); // word 0, platform, family, kind and two description bytes
    fwtest::writeFile(dir / "short.bin", head);
    BinFileInfo info;
    std::memset(static_cast<void*>(&info), 0x77, sizeof info);
    ASSERT_EQ(ReadBinFileHeader(dir / "short.bin", info), 0);
    EXPECT_EQ(info.targetPlatform, 0x80);
    EXPECT_EQ(info.imageKind, IMAGE_OS);
    EXPECT_STREQ(info.description, "te");
    EXPECT_EQ(info.version, (VersionTriple{}));
    EXPECT_EQ(info.platformMask, 0u);
    EXPECT_EQ(info.headerByte5E, 0);
    // Even from a short file the supported format version is reported, because it does not come
    // from the file.
    EXPECT_EQ(info.supportedFormatVersion, (VersionTriple{4, 4, 0}));
}

// A 65-byte description with no terminator comes out of ReadBinFileHeader as 64 characters plus a
// zero. DescriptionText on the raw header gives all 65 and does not run into the 'X' at 0x49.
TEST(ReadBinFileHeader, UnterminatedDescriptionIsCutToTheField) {
    fwtest::TempDir dir;
    HeaderFields f;
    f.description = std::string(65, 'D'); // fills the field, no terminator
    Bytes head = makeHeader(f);
    head[0x49] = 'X'; // the byte after the field is not zero either
    fwtest::writeFile(dir / "d.bin", head);
    BinFileInfo info;
    ASSERT_EQ(ReadBinFileHeader(dir / "d.bin", info), 0);
    EXPECT_EQ(std::string(info.description), std::string(64, 'D'));

    BinFileHeader raw;
    std::memcpy(&raw, head.data(), sizeof raw);
    EXPECT_EQ(DescriptionText(raw), std::string(65, 'D'));
}

// Three ways to fail opening or reading all give 206. In each case the record is compared byte for
// byte with its copy taken before the calls, so none of it may be written.
TEST(ReadBinFileHeader, UnopenableFileGives206AndLeavesTheRecord) {
    fwtest::TempDir dir;
    BinFileInfo info, before;
    std::memset(static_cast<void*>(&info), 0x77, sizeof info);
    before = info;
    EXPECT_EQ(ReadBinFileHeader(dir / "missing.bin", info), 206);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    EXPECT_EQ(ReadBinFileHeader(dir.path(), info), 206); // a directory is no image file
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    // A regular file whose first bytes cannot be read (this process's memory at address 0):
    // a read error, not a short file of zeros.
    EXPECT_EQ(ReadBinFileHeader("/proc/self/mem", info), 206);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

// The file is stored with mixed-case directories and name and looked up in lower case, so lookup
// must ignore case in every path component.
TEST(ReadBinFileHeader, NamesMatchWithoutRegardToCase) {
    fwtest::TempDir dir;
    fwtest::writeFile(dir / "Images/Q2-LCM/Q2LCM_4_1_2.BIN", makeHeader({}));
    BinFileInfo info;
    EXPECT_EQ(ReadBinFileHeader(dir / "images/q2-lcm/q2lcm_4_1_2.bin", info), 0);
    EXPECT_STREQ(info.description, "test image");
}

// ---------------------------------------------------------------------------------------------
// IsBinFileForDevice

struct FitCase {
    // One fit decision: the image's kind, target platform, target family and mask, then the
    // device's platform, family and generation, whether a boot loader is wanted, and the expected
    // answer.
    const char* what;
    uint16_t kind, targetPlatform, targetFamily;
    uint32_t mask;
    uint8_t platform, family, generation;
    bool bootLoader;
    bool fits;
};

class IsBinFileForDeviceTable : public testing::TestWithParam<FitCase> {};

// The record is zeroed, so only kind, target platform, target family and mask can steer the
// decision.
TEST_P(IsBinFileForDeviceTable, Decides) {
    const FitCase& c = GetParam();
    BinFileInfo info{};
    info.imageKind = c.kind;
    info.targetPlatform = c.targetPlatform;
    info.targetFamily = c.targetFamily;
    info.platformMask = c.mask;
    EXPECT_EQ(IsBinFileForDevice(info, c.platform, c.family, c.generation, c.bootLoader), c.fits)
        << c.what;
}

// Worked examples. Target platform 0x40 means the device platform picks a bit of the mask: 0x41C
// has bits 2, 3, 4 and 10 set, so platforms 2 and 10 fit and 0 does not. Platform 33 uses bit 33
// mod 32 = 1, and mask 0x2 sets it. With a mask, families 3 and 2 are refused even when all mask
// bits are set. Family 0x80 fits generation 0, 0xC0 fits generation 1, and family 0 fits either.
// Otherwise the low six bits must equal the device family, as 0x41 against family 1 shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsBinFileForDeviceTable,
    testing::Values(
        // kind against the command
        FitCase{"firmware for firmware", IMAGE_OS, 2, 1, 0, 2, 1, 0, false, true},
        FitCase{"block OS for firmware", IMAGE_OS_BLOCK, 2, 1, 0, 2, 1, 0, false, true},
        FitCase{"boot loader offered as firmware", IMAGE_BOOT_LOADER, 2, 1, 0, 2, 1, 0, false,
                false},
        FitCase{"firmware offered as boot loader", IMAGE_OS, 2, 1, 0, 2, 1, 0, true, false},
        FitCase{"boot loader for boot loader", IMAGE_BOOT_LOADER, 2, 1, 0, 2, 1, 0, true, true},
        FitCase{"unknown kind counts as firmware", 7, 2, 1, 0, 2, 1, 0, false, true},
        // platform
        FitCase{"other platform", IMAGE_OS, 3, 1, 0, 2, 1, 0, false, false},
        FitCase{"any platform", IMAGE_OS, 0x80, 1, 0, 10, 1, 0, false, true},
        FitCase{"mask, LCM on 10", IMAGE_OS, 0x40, 1, 0x41C, 10, 1, 0, false, true},
        FitCase{"mask, LCM on 2", IMAGE_OS, 0x40, 1, 0x41C, 2, 1, 0, false, true},
        FitCase{"mask, LCM on 0 (bit clear)", IMAGE_OS, 0x40, 1, 0x41C, 0, 1, 0, false, false},
        FitCase{"mask, DVX family refused", IMAGE_OS, 0x40, 3, 0x41C, 10, 3, 0, false, false},
        FitCase{"mask, XPLC family refused", IMAGE_OS, 0x40, 2, 0xFFFFFFFF, 2, 2, 0, false, false},
        FitCase{"mask, NBX", IMAGE_OS, 0x40, 0, 0x4, 2, 0, 0, false, true},
        FitCase{"mask, MTR", IMAGE_OS, 0x40, 4, 0x4, 2, 4, 0, false, true},
        FitCase{"mask, FBS", IMAGE_OS, 0x40, 7, 0x4, 2, 7, 0, false, true},
        FitCase{"mask, FBSC", IMAGE_OS, 0x40, 8, 0x4, 2, 8, 0, false, true},
        FitCase{"mask bit taken modulo 32", IMAGE_OS, 0x40, 1, 0x2, 33, 1, 0, false, true},
        FitCase{"drive type as platform", IMAGE_OS, 2, 3, 0, 2, 3, 0, false, true},
        // family
        FitCase{"0x80 first generation", IMAGE_OS, 0x80, 0x80, 0, 2, 4, 0, false, true},
        FitCase{"0x80 second generation", IMAGE_OS, 0x80, 0x80, 0, 2, 4, 1, false, false},
        FitCase{"0x80 family 0 second generation", IMAGE_OS, 0x80, 0x80, 0, 2, 0, 1, false, true},
        FitCase{"0xC0 second generation", IMAGE_OS, 0x80, 0xC0, 0, 2, 4, 1, false, true},
        FitCase{"0xC0 first generation", IMAGE_OS, 0x80, 0xC0, 0, 2, 4, 0, false, false},
        FitCase{"0xC0 family 0 first generation", IMAGE_OS, 0x80, 0xC0, 0, 2, 0, 0, false, true},
        FitCase{"low 6 bits decide", IMAGE_OS, 0x80, 0x41, 0, 2, 1, 1, false, true},
        FitCase{"low 6 bits, other family", IMAGE_OS, 0x80, 0x41, 0, 2, 4, 0, false, false},
        FitCase{"generation 2 is neither", IMAGE_OS, 0x80, 0xC0, 0, 2, 4, 2, false, false}));

// ---------------------------------------------------------------------------------------------
// LoadBinFile, format 0

TEST(LoadSegmentRecords, AddressesAreSegmentOffsetAndLandRelativeToTheFirstRecord) {
    // F000:0000 gets 16 bytes and F000:8000 gets 8. Both land relative to the first data record,
    // so the image spans 0x8000 + 8 = 0x8008 bytes. The image address is reported in the same
    // segment-high form as the run address.
    const Bytes a = pattern(16, 1), b = pattern(8, 100);
    Loaded l = load(fmt0(
        cat({segRec(0xF000), rec(0, 0x0000, a), rec(0, 0x8000, b), startRec(0xF000, 0x0100)})));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.imageAddress, 0xF0000000u);
    EXPECT_EQ(l.run, 0xF0000100u);
    EXPECT_EQ(l.imageLength, 0x8008u);
    EXPECT_EQ(l.bytes(0, 16), a);
    EXPECT_EQ(l.bytes(0x8000, 8), b);
    EXPECT_EQ(l.bytes(16, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})); // undefined bytes read erased
    EXPECT_EQ(l.buffer[kImageBufferSize - 1], 0xFF);            // the whole buffer was erased
    // The CRC is taken over exactly imageLength bytes of the buffer, erased gaps included.
    EXPECT_EQ(l.crc, fwtest::referenceCrc(l.buffer.get(), 0x8008));
    EXPECT_EQ(l.header.dataFormat, FORMAT_SEGMENT_RECORDS);
}

TEST(LoadSegmentRecords, RecordsInAnyOrderAboveTheFirstAndAcrossSegments) {
    // The first data record is 1000:0010 (linear 0x10010); a record in segment 2000 lands
    // 0xFFF0 bytes further, a record of segment 1000 after it still fits.
    Loaded l =
        load(fmt0(cat({segRec(0x1000), rec(0, 0x0010, {1, 2}), segRec(0x2000), rec(0, 0x0000, {3}),
                       segRec(0x1000), rec(0, 0x0012, {4}), startRec(0x1000, 0x10)})));
    ASSERT_EQ(l.result, 0);
    // Placement uses linear addresses. 1000:0010 is linear 0x10010 and 2000:0000 is 0x20000, so
    // the latter lands at 0xFFF0. 1000:0012 lands at offset 2 right after {1, 2}, and the image
    // length is 0xFFF0 + 1 = 0xFFF1.
    EXPECT_EQ(l.imageAddress, 0x10000010u);
    EXPECT_EQ(l.bytes(0, 3), (Bytes{1, 2, 4}));
    EXPECT_EQ(l.buffer[0xFFF0], 3);
    EXPECT_EQ(l.imageLength, 0xFFF1u);
}

// A type 1 record is passed over: the record after it still lands at offset 2, and the length
// counts all three bytes.
TEST(LoadSegmentRecords, EndRecordDoesNotEndTheData) {
    Loaded l =
        load(fmt0(cat({rec(0, 0x0000, {1, 2}), rec(1, 0), rec(0, 0x0002, {3}), startRec(0, 0)})));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.bytes(0, 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(l.imageLength, 3u);
}

TEST(LoadSegmentRecords, WithoutStartRecordAllDataIsCopiedThen214) {
    Loaded l;
    // The data is placed before the missing start record is noticed, so the buffer holds it even
    // though the result is 214.
    std::string out = traced([&] { l = load(fmt0(cat({segRec(0xF000), rec(0, 0, {9, 8, 7})}))); });
    EXPECT_EQ(l.result, 214);
    EXPECT_EQ(l.bytes(0, 3), (Bytes{9, 8, 7}));
    EXPECT_EQ(out, "\nNo run address found.");
}

struct RefusalCase {
    const char* what;
    Bytes records;
    int32_t result;
};

class SegmentRecordRefusals : public testing::TestWithParam<RefusalCase> {};

// Each case is wrapped in a format-0 header and must fail with the given code. 214 is for
// malformed or out-of-order data, 203 for the unsupported record types.
TEST_P(SegmentRecordRefusals, Refused) {
    Loaded l = load(fmt0(GetParam().records));
    EXPECT_EQ(l.result, GetParam().result) << GetParam().what;
}

// "Lower segment": 1FFF:000F is linear 0x1FFFF, one byte below the first record at 2000:0000
// (0x20000), and that alone refuses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentRecordRefusals,
    testing::Values(
        RefusalCase{"record below the first data record",
                    cat({rec(0, 0x0100, {1}), rec(0, 0x00FF, {2}), startRec(0, 0)}), 214},
        RefusalCase{"record in a lower segment",
                    cat({segRec(0x2000), rec(0, 0, {1}), segRec(0x1FFF), rec(0, 0x000F, {2}),
                         startRec(0, 0)}),
                    214},
        RefusalCase{"record type 4", cat({rec(0, 0, {1}), rec(4, 0, {0, 0}), startRec(0, 0)}), 203},
        RefusalCase{"record type 5", cat({rec(5, 0, {0, 0, 0, 0}), startRec(0, 0)}), 203},
        // Records that state more than they hold.
        RefusalCase{"record cut short by the end of the file",
                    [] {
                        // The start record is 9 bytes, so dropping 3 cuts into it, leaving its
                        // type but not all four address bytes and the checksum.
                        Bytes r = cat({rec(0, 0, pattern(32)), startRec(0, 0)});
                        r.resize(r.size() - 3);
                        return r;
                    }(),
                    214},
        RefusalCase{"count byte alone at the end",
                    cat({rec(0, 0, {1}), startRec(0, 0), Bytes{0x10}}), 214},
        RefusalCase{"segment record without its two bytes",
                    cat({rec(2, 0, {0x10}), rec(0, 0, {1}), startRec(0, 0)}), 214},
        RefusalCase{"start record without its four bytes",
                    cat({rec(0, 0, {1}), rec(3, 0, {1, 2, 3})}), 214}));

// With capacity 256, 15 bytes at 0xF0 occupy offsets 0xF0 to 0xFE, giving an image length of 255.
// Sixteen bytes would reach offset 0xFF, the last buffer byte, and that gives 202.
TEST(LoadSegmentRecords, LastBufferByteIsNeverLoaded) {
    // With a 256-byte buffer, data may end at offset 255 but not at 256.
    Loaded ok = load(fmt0(cat({rec(0, 0, {1}), rec(0, 0xF0, pattern(15)), startRec(0, 0)})), 256);
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.imageLength, 255u);
    Loaded full = load(fmt0(cat({rec(0, 0, {1}), rec(0, 0xF0, pattern(16)), startRec(0, 0)})), 256);
    EXPECT_EQ(full.result, 202);
}

// ---------------------------------------------------------------------------------------------
// LoadBinFile, format 1

TEST(LoadBlocks, BlocksLandRelativeToTheImageAddressAndTheDeclaredLengthCounts) {
    // Blocks land at their address minus the image address. The block at 0x800000F0 goes to offset
    // 0xF0, and the untouched 0x20 to 0xEF range must read as erased 0xFF.
    const Bytes a = pattern(0x20, 3), b = pattern(0x10, 50);
    Loaded l = load(fmt1(cat({blocksStart(0x80000000, 0x100), block(0x80000000, a),
                              block(0x800000F0, b), endBlock(0x80000040)})));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.imageAddress, 0x80000000u);
    EXPECT_EQ(l.imageLength, 0x100u); // the declared length, blocks are not counted
    EXPECT_EQ(l.run, 0x80000040u);
    EXPECT_EQ(l.bytes(0, 0x20), a);
    EXPECT_EQ(l.bytes(0xF0, 0x10), b);
    for (uint32_t i = 0x20; i < 0xF0; ++i)
        ASSERT_EQ(l.buffer[i], 0xFF) << i;
    // The uncovered bytes are part of the CRC.
    EXPECT_EQ(l.crc, fwtest::referenceCrc(l.buffer.get(), 0x100));
}

// The writes are still in the stream's buffer when the loader gets the same FILE. C requires a
// positioning call between output and input on one update stream, so the loader's rewind is what
// lets it read them.
TEST(LoadBlocks, BytesWrittenThroughTheSameStreamAndNotFlushedAreLoaded) {
    const Bytes a = pattern(0x20, 7);
    const Bytes file = fmt1(cat({blocksStart(0x100, 0x20), block(0x100, a), endBlock(0x100)}));
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size()); // still buffered
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kImageBufferSize]);
    LoadedImage image;
    image.buffer = buffer.get();
    image.capacity = kImageBufferSize;
    EXPECT_EQ(LoadBinFile(f, image), 0);
    std::fclose(f);
    EXPECT_EQ(image.imageLength, 0x20u);
    EXPECT_EQ(Bytes(buffer.get(), buffer.get() + 0x20), a);
}

// The three stray bytes after the end block would be a cut-short block header if they were parsed,
// yet the result is 0.
TEST(LoadBlocks, EndBlockEndsParsing) {
    // Whatever follows the end block is not read, even if it is not a block.
    Loaded l = load(
        fmt1(cat({blocksStart(0x100, 2), block(0x100, {5, 6}), endBlock(0x100), Bytes{1, 2, 3}})));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.bytes(0, 2), (Bytes{5, 6}));
}

// A block at offset 0x3FFFF0 with 0x10 bytes reaches the buffer's last byte and is refused. With
// 0xF bytes it stops one short, and byte 0x3FFFFF stays 0xFF. A block far beyond the declared
// length of 0x10 is still accepted.
TEST(LoadBlocks, BlockEndingAtTheLastBufferByteIsRejected) {
    const uint32_t ia = 0x10000000;
    Loaded rejected =
        load(fmt1(cat({blocksStart(ia, 0x10), block(ia + 0x3FFFF0, pattern(0x10)), endBlock(ia)})));
    EXPECT_EQ(rejected.result, 202);
    Loaded accepted =
        load(fmt1(cat({blocksStart(ia, 0x10), block(ia + 0x3FFFF0, pattern(0xF)), endBlock(ia)})));
    EXPECT_EQ(accepted.result, 0);
    EXPECT_EQ(accepted.bytes(0x3FFFF0, 0xF), pattern(0xF));
    EXPECT_EQ(accepted.buffer[0x3FFFFF], 0xFF);
}

struct BlockRefusal {
    const char* what;
    Bytes data;
    int32_t result;
};

class BlockRefusals : public testing::TestWithParam<BlockRefusal> {};

// Each case is wrapped in a format-1 header. 202 marks data that would not fit the buffer, 214
// malformed or missing data.
TEST_P(BlockRefusals, Refused) {
    Loaded l = load(fmt1(GetParam().data));
    EXPECT_EQ(l.result, GetParam().result) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockRefusals,
    testing::Values(
        BlockRefusal{"no end block", cat({blocksStart(0, 4), block(1, {1, 2, 3})}), 214},
        BlockRefusal{"end block with run address 0xFFFFFFFF",
                     cat({blocksStart(0, 4), block(1, {1}), endBlock(0xFFFFFFFF)}), 214},
        BlockRefusal{
            "magic not there",
            cat({Bytes{0x42, 0x30, 0x30, 0x30, 0x46, 0x46, 0x0D}, Bytes(8, 0), endBlock(0)}), 214},
        BlockRefusal{"block below the image address",
                     cat({blocksStart(0x1000, 0x10), block(0x0FF8, pattern(16)), endBlock(0)}),
                     214},
        BlockRefusal{"block stating more data than the file holds",
                     [] {
                         // The checksum word is set to 1, and no end block follows, because the
                         // length mismatch is meant to refuse the file first.
                         Bytes b = cat({blocksStart(0, 0x100), block(0, pattern(0x40), 1)});
                         fwtest::putU32(b, 15 + 4, 0x80); // Len 0x80, 0x40 bytes follow
                         return b;
                     }(),
                     214},
        BlockRefusal{"block length that wraps 32-bit arithmetic",
                     [] {
                         // The block sits 0x10 past the image address. With length 0xFFFFFFF8 the
                         // end offset 0x10 + 0xFFFFFFF8 wraps to 8 in 32 bits, which must still be
                         // seen as too large and give 202.
                         Bytes b = cat({blocksStart(0x100, 0x10), block(0x110, pattern(4), 1)});
                         fwtest::putU32(b, 15 + 4, 0xFFFFFFF8);
                         return b;
                     }(),
                     202},
        BlockRefusal{"declared image length beyond the buffer",
                     cat({blocksStart(0, kImageBufferSize + 1), block(0, {1}, 1), endBlock(0)}),
                     202},
        BlockRefusal{"block header cut short",
                     cat({blocksStart(0, 4), block(0, {1}, 1), Bytes{0, 0, 0, 0, 1}}), 214},
        BlockRefusal{"image address and length cut short",
                     Bytes{0x42, 0x30, 0x30, 0x30, 0x46, 0x46, 0x0A, 0, 0, 0}, 214},
        BlockRefusal{"no data at all", Bytes{}, 214}));

// ---------------------------------------------------------------------------------------------
// Header checks common to both formats

struct FormatVersionCase {
    uint16_t major, minor;
    int32_t result;
};

class FormatVersionLimits : public testing::TestWithParam<FormatVersionCase> {};

// The version is compared as major then minor against 4.4. So 3.0xFFFF and 0.0 pass, while 4.5 and
// 5.0 give 211. Unlike ReadBinFileHeader's low-byte triple, 0x0104 counts as 260 here and is
// refused.
TEST_P(FormatVersionLimits, NewerThan44IsRefused) {
    HeaderFields f;
    f.formatMajor = GetParam().major;
    f.formatMinor = GetParam().minor;
    Loaded l = load(fmt1(cat({blocksStart(0, 1), block(0, {1}, 1), endBlock(0)}), f));
    EXPECT_EQ(l.result, GetParam().result) << GetParam().major << "." << GetParam().minor;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatVersionLimits,
                         testing::Values(FormatVersionCase{4, 4, 0}, FormatVersionCase{4, 5, 211},
                                         FormatVersionCase{3, 9, 0}, FormatVersionCase{5, 0, 211},
                                         FormatVersionCase{0, 0, 0}, FormatVersionCase{4, 0, 0},
                                         FormatVersionCase{3, 0xFFFF, 0},
                                         // the whole 16-bit fields count, not their low bytes
                                         FormatVersionCase{0x0104, 0, 211},
                                         FormatVersionCase{4, 0x0104, 211}));

// The five 9-bytes stated as extra header are skipped. The magic is found right after them, and
// the one data byte lands at offset 0.
TEST(LoadBinFile, ExtraHeaderBytesAreSkipped) {
    HeaderFields f;
    f.extraHeaderLength = 5;
    Loaded l = load(
        fmt1(cat({Bytes{9, 9, 9, 9, 9}, blocksStart(0, 1), block(0, {7}, 1), endBlock(0)}), f));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.buffer[0], 7);
}

// An extra header length far past the end of the file gives 214 rather than a seek beyond the
// data.
TEST(LoadBinFile, ExtraHeaderLongerThanTheFileIsRefused) {
    HeaderFields f;
    f.extraHeaderLength = 0xFFFFFF00;
    Loaded l = load(fmt1(cat({blocksStart(0, 1), block(0, {7}, 1), endBlock(0)}), f));
    EXPECT_EQ(l.result, 214);
}

// 100 bytes is short of the 128-byte header, and LoadBinFile refuses it, while ReadBinFileHeader
// accepts short files.
TEST(LoadBinFile, FileShorterThanItsHeaderIsRefused) {
    Bytes head = makeHeader({});
    head.resize(100);
    EXPECT_EQ(load(head).result, 214);
}

// The header returned by LoadBinFile matches the file's first 128 bytes. The reserved array starts
// at 0x5F, so file byte 0x70 is reserved[0x11].
TEST(LoadBinFile, HeaderComesBackByteForByte) {
    HeaderFields f;
    f.word0 = 0x1234;
    f.kind = IMAGE_OS_BLOCK;
    f.platformMask = 0xCAFEBABE;
    f.byte5E = 0x5E;
    Bytes file = fmt1(cat({blocksStart(0, 1), block(0, {1}, 1), endBlock(0)}), f);
    file[0x70] = 0xAB; // reserved bytes are carried too
    Loaded l = load(file);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(std::memcmp(&l.header, file.data(), 128), 0);
    EXPECT_EQ(l.header.imageKind, IMAGE_OS_BLOCK);
    EXPECT_EQ(l.header.platformMask, 0xCAFEBABEu);
    EXPECT_EQ(l.header.reserved[0x70 - 0x5F], 0xAB);
}

TEST(LoadBinFile, UnknownDataFormatIsRefusedWithItsTrace) {
    HeaderFields f;
    f.dataFormat = 2;
    Loaded l;
    // Data format 2 is refused before any data is read, and its trace shows the value in decimal
    // and hex.
    std::string out = traced([&] { l = load(cat({makeHeader(f), endBlock(0)})); });
    EXPECT_EQ(l.result, 214);
    EXPECT_EQ(out, "\nUnknown file format: 2 (0x2)");
}

// The loaded image is exactly "abc", so its CRC must equal ImageCrc over those three bytes,
// 0x9DD6.
TEST(LoadBinFile, CrcOfAbc) {
    Loaded l = load(
        fmt1(cat({blocksStart(0x400, 3), block(0x400, {0x61, 0x62, 0x63}, 1), endBlock(0x400)})));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.crc, 0x9DD6);
    EXPECT_EQ(ImageCrc(reinterpret_cast<const uint8_t*>("abc"), 3), 0x9DD6);
}

// ---------------------------------------------------------------------------------------------
// Trace

TEST(FirmwareTrace, BlockLoaderLinesExactly) {
    Loaded l;
    // Each line starts with a newline. Lengths show in decimal, then hex in parentheses. The CC
    // line ends in a space, and the exact string comparison checks that space too.
    std::string out = traced([&] {
        l = load(fmt1(cat({blocksStart(0x80000000, 0x10), block(0x80000000, pattern(0x10), 0xABCD),
                           endBlock(0x80000100)})));
    });
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(out, "\nImageAddress: 0x80000000  ImageLength: 16 (0x10)"
                   "\nAddr 0x80000000  Len: 16 (0x10)  CC: 0xABCD "
                   "\nEnd record found.  Starting Address = 0x80000100");
}

TEST(FirmwareTrace, InvalidMagicLine) {
    Loaded l;
    // The magic bytes are printed in hex without zero padding, so its last byte, 0x0D, shows as a
    // single D.
    std::string out = traced([&] {
        l = load(fmt1(cat({Bytes{0x42, 0x30, 0x30, 0x30, 0x46, 0x46, 0x0D}, Bytes(8, 0)})));
    });
    EXPECT_EQ(l.result, 214);
    EXPECT_EQ(out, "\nInvalid header for file :  42 30 30 30 46 46 D");
}

TEST(FirmwareTrace, NegativeLengthsShowAsTheyAlwaysHave) {
    // Lengths are printed with %d: a huge declared length shows negative.
    Loaded l;
    std::string out = traced([&] {
        // A declared length of 0xFFFFFFFF goes past the buffer and gives 202, but the ImageAddress
        // line is traced first. rfind(..., 0) == 0 checks that the output starts with that line.
        l = load(fmt1(cat({blocksStart(0, 0xFFFFFFFF), endBlock(0)})));
    });
    EXPECT_EQ(l.result, 202);
    EXPECT_EQ(out.rfind("\nImageAddress: 0x0  ImageLength: -1 (0xFFFFFFFF)", 0), 0u) << out;
}

TEST(FirmwareTrace, OffByDefaultAndSilentWhenOff) {
    // Trace must be off when this runs, which holds because traced() switches it off again after
    // each use.
    EXPECT_FALSE(FirmwareTraceOn());
    testing::internal::CaptureStdout();
    // Without an end block the load fails with 214 and would trace lines, but with trace off
    // nothing may reach standard output.
    Loaded l = load(fmt1(cat({blocksStart(0, 1), block(0, {1}, 1)}))); // 214 with trace lines
    FirmwareTrace("\nnot shown %d", 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(l.result, 214);
    EXPECT_EQ(out, "");

    // Trace is switched on by hand here and off again at the end, so the setting does not leak
    // into later tests.
    SetFirmwareTrace(true);
    EXPECT_TRUE(FirmwareTraceOn());
    testing::internal::CaptureStdout();
    FirmwareTrace("\n  Error %d (0x%X) [%s] loading file %s.", 214, 214, "invalid file format",
                  "a.bin");
    out = testing::internal::GetCapturedStdout();
    SetFirmwareTrace(false);
    EXPECT_EQ(out, "\n  Error 214 (0xD6) [invalid file format] loading file a.bin.");
}

} // namespace
