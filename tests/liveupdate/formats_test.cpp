// labels: unit
// The live update's pure parts: index lines, names that must stay inside the image store, the
// server container, gzip decoding (payloads made by zlib here and by the gzip program) and the
// store's write-then-rename.
#include "http_fixture.h"

#include "liveupdate/container.h"
#include "liveupdate/download.h"
#include "liveupdate/gzip.h"
#include "liveupdate/index.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

using namespace liveupdate;
using lutest::bytesOf;

namespace {

// ---- index ----

struct LineCase {
    // Expected fields are compared only for Line entries; for the other kinds the defaults stand.
    const char* text;
    IndexEntry::Kind kind;
    const char* folder = "";
    const char* second = "";
    const char* first = "";
};

TEST(IndexLine, TableOfLines) {
    // The second token may hold a slash, the fourth is lower-cased while the fifth keeps its case,
    // 'NA' in any case means no second file, extra tokens are ignored, and surrounding whitespace
    // with CR/LF is dropped. Fewer than five tokens, an empty line or a leading '//' skip the
    // line, and unsafe folder or file names refuse it.
    const LineCase cases[] = {
        {"a b q2-lcm boot100.bin q2lcm_4_1_2.bin", IndexEntry::Kind::Line, "q2-lcm", "boot100.bin",
         "q2lcm_4_1_2.bin"},
        {"  \ta b q2-lcm BOOT100.BIN Q2LCM.BIN  \r\n", IndexEntry::Kind::Line, "q2-lcm",
         "boot100.bin", "Q2LCM.BIN"},
        {"a b q2-lcm NA q2lcm.bin", IndexEntry::Kind::Line, "q2-lcm", "", "q2lcm.bin"},
        {"a b q2-lcm nA q2lcm.bin extra tokens", IndexEntry::Kind::Line, "q2-lcm", "", "q2lcm.bin"},
        {"// a b q2-lcm na q2lcm.bin", IndexEntry::Kind::Skipped},
        {"   //comment", IndexEntry::Kind::Skipped},
        {"a b q2-lcm q2lcm.bin", IndexEntry::Kind::Skipped},
        {"", IndexEntry::Kind::Skipped},
        {"a /b q2-lcm na q2lcm.bin", IndexEntry::Kind::Line, "q2-lcm", "", "q2lcm.bin"},
        {"a b ../etc na q2lcm.bin", IndexEntry::Kind::Refused},
        {"a b /etc na q2lcm.bin", IndexEntry::Kind::Refused},
        {"a b . na q2lcm.bin", IndexEntry::Kind::Refused},
        {"a b .. na q2lcm.bin", IndexEntry::Kind::Refused},
        {"a b q2\\lcm na q2lcm.bin", IndexEntry::Kind::Refused},
        {"a b q2-lcm na ../../q2lcm.bin", IndexEntry::Kind::Refused},
        {"a b q2-lcm sub/boot.bin q2lcm.bin", IndexEntry::Kind::Refused},
        {"a b q2-lcm .. q2lcm.bin", IndexEntry::Kind::Refused},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The 7 passed in is the line number that the refusal text quotes.
        const IndexEntry e = ParseIndexLine(c.text, 7);
        ASSERT_EQ(e.kind, c.kind) << e.reason;
        if (c.kind == IndexEntry::Kind::Refused) {
            // rfind from position 0 tests for a prefix.
            EXPECT_EQ(e.reason.rfind("index line 7 ignored: ", 0), 0u) << e.reason;
        }
        if (c.kind != IndexEntry::Kind::Line) continue;
        EXPECT_EQ(e.line.productFolder, c.folder);
        EXPECT_EQ(e.line.secondFile, c.second);
        EXPECT_EQ(e.line.firstFile, c.first);
    }
}

TEST(IndexLine, RefusalSaysWhatWasWrong) {
    EXPECT_EQ(ParseIndexLine("a b ../x na f.bin", 3).reason,
              "index line 3 ignored: product folder \"../x\" holds \"..\"");
    EXPECT_EQ(ParseIndexLine("a b x na /etc/passwd", 4).reason,
              "index line 4 ignored: file name \"/etc/passwd\" holds a path separator");
}

TEST(IndexLine, TokensLongerThanTheirRoomRefuseTheLine) {
    // kMaxTokenLength is 99, as the refusal text shows. A fifth token of 99 characters is
    // accepted, and one of 100 refuses the whole line instead of being cut.
    const std::string fits(kMaxTokenLength, 'f');
    const std::string tooLong(kMaxTokenLength + 1, 'f');
    EXPECT_EQ(ParseIndexLine("a b x na " + fits, 1).kind, IndexEntry::Kind::Line);
    const IndexEntry e = ParseIndexLine("a b x na " + tooLong, 1);
    EXPECT_EQ(e.kind, IndexEntry::Kind::Refused);
    EXPECT_NE(e.reason.find("token 5 is longer than 99 characters"), std::string::npos);
}

TEST(IndexReads, LongLinesAreReadIn199CharacterPieces) {
    const std::string line199(kIndexReadLength, 'x');
    // Pieces hold at most 199 characters and end after a newline. The 199 x's fill one piece,
    // which leaves their newline alone in the next. The 250 y's split into 199 and 51 plus the
    // newline. The last line has no newline and is kept as it is.
    const std::string text = line199 + "\nshort\n" + std::string(250, 'y') + "\nlast";
    const std::vector<std::string> pieces = SplitIndexReads(text);
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces[0], line199);
    EXPECT_EQ(pieces[1], "\n");
    EXPECT_EQ(pieces[2], "short\n");
    EXPECT_EQ(pieces[3], std::string(199, 'y'));
    EXPECT_EQ(pieces[4], std::string(51, 'y') + "\n");
    EXPECT_EQ(pieces[5], "last");
}

TEST(IndexReads, AnOverlongLinesTailIsReadAsALineOfItsOwn) {
    // The tail after 199 characters holds five tokens of its own and is taken as a line.
    const std::string head(kIndexReadLength - 3, 'h');
    const std::string text = "// " + head + "a b q9-x na tail.bin\n";
    const std::vector<IndexEntry> entries = ReadIndex(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, IndexEntry::Kind::Skipped);
    ASSERT_EQ(entries[1].kind, IndexEntry::Kind::Line);
    EXPECT_EQ(entries[1].line.firstFile, "tail.bin");
}

TEST(Names, UnsafeNames) {
    // These names are unsafe: an empty name, '.', '..', any '..' inside a name, either kind of
    // slash, and control characters such as tab and DEL.
    for (const char* bad : {"", ".", "..", "a/b", "/abs", "a\\b", "x..y", "tab\tname", "\x7f"})
        EXPECT_TRUE(UnsafeNameReason(bad).has_value()) << bad;
    // A leading dot, or several single dots, are allowed.
    for (const char* good : {"q2-lcm", "boot100.bin", "q2lcm_4_1_2.bin", ".hidden", "a.b.c"})
        EXPECT_FALSE(UnsafeNameReason(good).has_value()) << good;
}

// ---- container ----

TEST(Container, PackedFilesCheckAndTheirFaultsAreNamed) {
    const Bytes payload = bytesOf("firmware bytes \xff\xfe");
    // The packed file is the payload behind a header of kContainerHeaderSize bytes, and the check
    // hands the payload back as body.
    const Bytes good = PackContainer(payload);
    ASSERT_EQ(good.size(), payload.size() + kContainerHeaderSize);
    std::span<const uint8_t> body;
    ASSERT_EQ(CheckContainer(good, body), ContainerCheck::Ok);
    EXPECT_EQ(Bytes(body.begin(), body.end()), payload);

    struct Case {
        const char* what;
        Bytes file;
        ContainerCheck expected;
    };
    Bytes shortLength = good;
    // The payload is 17 bytes. Lowering byte 11 makes the length field read 16, which the expected
    // text at the end confirms.
    shortLength[11] = static_cast<uint8_t>(shortLength[11] - 1); // one less than the payload
    Bytes badSum = good;
    // The last byte is a payload byte, so flipping its low bit changes the sum but not the size.
    badSum.back() ^= 1;
    Bytes badMagic = good;
    badMagic[0] = 'z';
    Bytes noZero = good;
    // Byte 6 is the zero that ends the magic, so the first 7 bytes are the whole magic; a file of
    // just those bytes is a size fault, not a magic fault.
    noZero[6] = ' ';
    // An empty file counts as bad magic. A full magic followed by too few or too many bytes counts
    // as a bad size, because the length must match the bytes present exactly.
    const Case cases[] = {
        {"length one less", shortLength, ContainerCheck::BadSize},
        {"sum wrong", badSum, ContainerCheck::BadChecksum},
        {"magic wrong", badMagic, ContainerCheck::BadMagic},
        {"magic without its zero", noZero, ContainerCheck::BadMagic},
        {"magic only", Bytes(good.begin(), good.begin() + 7), ContainerCheck::BadSize},
        {"empty", Bytes{}, ContainerCheck::BadMagic},
        {"cut in the header", Bytes(good.begin(), good.begin() + 12), ContainerCheck::BadSize},
        {"one byte too many",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         ContainerCheck::BadSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckContainer(c.file, body), c.expected);
        EXPECT_FALSE(ContainerCheckText(c.expected, c.file).empty());
    }
    EXPECT_EQ(ContainerCheckText(ContainerCheck::BadSize, shortLength),
              "the length field says 16 payload bytes, 17 arrived");
}

TEST(Container, ChecksumIsTheByteSumModulo2To32) {
    // 255 + 255 + 1 = 511 = 0x1FF.
    EXPECT_EQ(PayloadChecksum(Bytes{0xFF, 0xFF, 0x01}), 0x1FFu);
    // 0x1010102 bytes of 0xFF sum past 2^32; the expectation takes the 64-bit product and
    // truncates it to 32 bits.
    EXPECT_EQ(PayloadChecksum(Bytes(0x1010102, 0xFF)), static_cast<uint32_t>(0x1010102ull * 0xFF));
}

// ---- gzip ----

Bytes concat(Bytes a, const Bytes& b) {
    // Appends b to the copy of a, leaving the caller's a as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A member with every optional header field, built by hand around zlib's raw deflate data.
Bytes memberWithAllFields(const Bytes& data) {
    Bytes deflated = GzipCompress(data);
    // Strip zlib's 10-byte header and 8-byte trailer: the raw deflate data in between.
    const Bytes raw(deflated.begin() + 10, deflated.end() - 8);
    // The gzip header is the magic 1F 8B, method 8 (deflate), flags for header CRC, extra field,
    // name and comment, four zero modification-time bytes, extra flags 0 and OS byte 3.
    Bytes m = {0x1F, 0x8B, 8, 0x02 | 0x04 | 0x08 | 0x10, 0, 0, 0, 0, 0, 3};
    // The extra field's two-byte length comes first, low byte first.
    m.insert(m.end(), {3, 0, 'x', 'y', 'z'});                  // extra field, 3 bytes
    m.insert(m.end(), {'n', 'a', 'm', 'e', 0});                // name
    m.insert(m.end(), {'c', 'o', 'm', 'm', 'e', 'n', 't', 0}); // comment
    m.insert(m.end(), {0xAB, 0xCD});                           // header CRC (not checked)
    m.insert(m.end(), raw.begin(), raw.end());
    // zlib's trailer holds the CRC-32 and size of the uncompressed data, so it stays valid for the
    // rebuilt member.
    m.insert(m.end(), deflated.end() - 8, deflated.end());
    return m;
}

TEST(Gzip, DecodingTable) {
    lutest::TempDir scratch;
    const Bytes a = bytesOf(std::string(5000, 'a') + "first member");
    const Bytes b = bytesOf("second member \x01\x02");
    const Bytes plain = bytesOf("\x00\x01 plain tail");
    Bytes badCrc = GzipCompress(a);
    // The trailer starts 8 bytes from the end with the CRC-32, and flipping one of its bits must
    // fail the check.
    badCrc[badCrc.size() - 8] ^= 0x01;
    const Bytes whole = GzipCompress(a);
    Bytes reserved = whole;
    // 0x20 at byte 3 sets a reserved flag bit.
    reserved[3] = 0x20;
    Bytes method = whole;
    // Byte 2 is the compression method; only 8 (deflate) is accepted.
    method[2] = 7;

    struct Case {
        const char* what;
        Bytes payload;
        bool ok;
        Bytes expected;
    };
    // Data that does not start with the full gzip magic passes through unchanged, and bytes after
    // a complete member are appended as they are. A member that starts but breaks anywhere fails
    // the whole payload with a non-empty error.
    const Case cases[] = {
        {"not gzip: unchanged", plain, true, plain},
        {"one 0x1F byte: unchanged", Bytes{0x1F}, true, Bytes{0x1F}},
        {"empty: unchanged", Bytes{}, true, Bytes{}},
        {"zlib member", whole, true, a},
        {"gzip program member", lutest::gzipProgram(a, scratch.path()), true, a},
        {"gzip program, no name", lutest::gzipProgram(b, scratch.path(), "-n"), true, b},
        {"gzip program, fastest", lutest::gzipProgram(a, scratch.path(), "-1"), true, a},
        {"two members", concat(GzipCompress(a), GzipCompress(b)), true, concat(a, b)},
        {"two gzip program members",
         concat(lutest::gzipProgram(a, scratch.path()), lutest::gzipProgram(b, scratch.path())),
         true, concat(a, b)},
        {"member then plain bytes", concat(GzipCompress(a), plain), true, concat(a, plain)},
        {"every header field", memberWithAllFields(b), true, b},
        {"empty member", GzipCompress(Bytes{}), true, Bytes{}},
        {"bad CRC-32", badCrc, false, {}},
        {"cut in the deflate data", Bytes(whole.begin(), whole.begin() + 20), false, {}},
        {"cut in the trailer", Bytes(whole.begin(), whole.end() - 3), false, {}},
        {"cut in the header", Bytes(whole.begin(), whole.begin() + 6), false, {}},
        {"reserved flag", reserved, false, {}},
        {"method not deflate", method, false, {}},
        {"second member broken", concat(whole, Bytes{0x1F, 0x8B, 8, 0, 0}), false, {}},
        {"garbage deflate data",
         Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF},
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        const DecodeResult r = DecodePayload(c.payload, out);
        ASSERT_EQ(r.ok, c.ok) << r.error;
        if (c.ok)
            EXPECT_EQ(out, c.expected);
        else
            EXPECT_FALSE(r.error.empty());
    }
}

TEST(Gzip, ErrorsSayWhatWasWrong) {
    Bytes badCrc = GzipCompress(bytesOf("data"));
    // XOR with 0xFF changes the first byte of the CRC-32.
    badCrc[badCrc.size() - 8] ^= 0xFF;
    Bytes out;
    EXPECT_EQ(DecodePayload(badCrc, out).error, "a gzip member's CRC-32 does not match its data");
    const Bytes whole = GzipCompress(bytesOf(std::string(3000, 'q')));
    // Dropping 9 bytes removes the whole 8-byte trailer and one byte of deflate data, so the fault
    // is reported as cut-off compressed data.
    EXPECT_EQ(DecodePayload(Bytes(whole.begin(), whole.end() - 9), out).error,
              "the compressed data is cut off");
}

TEST(Gzip, ASmallFileCannotDecodeBeyondTheCap) {
    // 64 MiB + 1 zero bytes compress to some 64 KiB: the default cap stops them.
    const Bytes zeros(kMaxDecodedSize + 1, 0);
    // Highly repetitive input gives a tiny member, so the cap, not the input size, has to stop
    // decoding.
    const Bytes bomb = GzipCompress(zeros);
    ASSERT_LT(bomb.size(), 1024u * 1024);
    Bytes out;
    const DecodeResult r = DecodePayload(bomb, out);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the decoded file grows beyond 67108864 bytes");
    // The output is bounded near the cap, so decoding stops as soon as the limit is passed.
    EXPECT_LE(out.size(), kMaxDecodedSize + 1);
    // Exactly at the cap is still accepted; a stored payload is capped the same way.
    const Bytes atCap(100, 'z');
    // The third argument overrides the cap: 100 decoded bytes pass a cap of 100 and fail a cap of
    // 99.
    EXPECT_TRUE(DecodePayload(GzipCompress(atCap), out, 100).ok);
    EXPECT_EQ(out, atCap);
    EXPECT_FALSE(DecodePayload(GzipCompress(atCap), out, 99).ok);
    EXPECT_FALSE(DecodePayload(atCap, out, 99).ok);
    // The cap counts the whole output: 100 decoded bytes plus one passed-through byte make 101.
    EXPECT_FALSE(DecodePayload(concat(GzipCompress(atCap), Bytes{1}), out, 100).ok);
}

// ---- storing ----

TEST(StoreFile, WritesCompleteFilesAndLeavesNothingOnFailure) {
    lutest::TempDir dir;
    const Bytes data = bytesOf(std::string(70000, 'd'));
    std::string error;
    const std::string path = (dir.path() / "q2lcm.bin").string();
    ASSERT_TRUE(StoreFile(path, data, error)) << error;
    EXPECT_EQ(lutest::readBytes(path), data);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 0044 picks the group and other read bits.
    EXPECT_EQ(st.st_mode & 0044, 0044u) << "readable like any other file of the store";

    // A folder that cannot be written: refused, with the reason, and nothing left behind.
    const lutest::fs::path locked = dir.path() / "locked";
    lutest::fs::create_directory(locked);
    // 0555 removes write permission for everyone.
    chmod(locked.c_str(), 0555);
    if (access(locked.c_str(), W_OK) != 0) { // root writes anyway
        EXPECT_FALSE(StoreFile((locked / "x.bin").string(), data, error));
        EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    }
    // A missing parent folder is reported with the system's error text.
    EXPECT_FALSE(StoreFile((dir.path() / "missing" / "x.bin").string(), data, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    // Renaming onto a directory fails at the last step: the temporary file is removed.
    lutest::fs::create_directory(dir.path() / "taken.bin");
    // A directory with the target's name makes the final rename fail after the data was written.
    EXPECT_FALSE(StoreFile((dir.path() / "taken.bin").string(), data, error));
    EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
    size_t entries = 0;
    // Counting the entries shows that no temporary file survived either failure.
    for (const auto& e : lutest::fs::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3u) << "q2lcm.bin, locked and taken.bin only: no temporary file left";
}

} // namespace
