// tessan3-mkimage: builds firmware image files (.bin) from a raw binary or Intel HEX, and prints
// the header of an existing one. See usage() for the options.
#include "tessan_version.h"

#include "firmware/bin_file.h"
#include "firmware/image_builder.h"
#include "firmware/paths.h"
#include "firmware/version_stamp.h"

#include <nli.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace firmware;

namespace {

constexpr int kExitFailure = 1; // the input could not be read or the output not written
constexpr int kExitUsage = 2;   // the command line is wrong

// Printed as is for -h or --help. The options it lists are matched only by the if-chain in run(),
// so adding or renaming an option means changing both places.
const char* const kUsage = R"(Usage: tessan3-mkimage [options] INPUT -o OUTPUT
       tessan3-mkimage --print FILE

Builds a firmware image file (.bin) from a raw binary or an Intel HEX file.

Input:
  INPUT                    the image data: a raw binary or Intel HEX text (record types 00
                           to 05, as objcopy -O ihex writes them)
  --input-format raw|ihex  how to read INPUT (default: ihex for .hex .ihx .ihex .h86 .a43,
                           otherwise raw)
  --address ADDR           image address; a raw binary's data starts there (default: 0 for a
                           raw binary, the lowest data address for Intel HEX)
  --run ADDR               run address (default: the Intel HEX start address, otherwise the
                           image address)
  --no-run                 write no run address (image loaders refuse such a file)

Output:
  -o, --output FILE        the image file to write
  --format 0|1             data format: 0 segment records, 1 blocks (default 1)
  --stamp, --no-stamp      append the 8-byte version stamp "TSVS" + version after the highest
                           data byte, so that a simulated module reports the version after a
                           download (default --stamp)

Header:
  --kind KIND              os-block (1), boot (2), os (4) or a number (default os)
  --platform P             target platform code, mask (0x40: see --platform-mask) or any
                           (0x80) (default any)
  --platform-mask MASK     platformMask: bit n = platform code n; implies --platform mask
                           unless --platform is given
  --family F               family code or nbx (0), lcm (1), xplc (2), dvx (3), mtr (4), zt (6),
                           fbs (7), fbsc (8), any1 (0x80: any, first generation), any2 (0xC0:
                           any, second generation) (default any1)
  --description TEXT       description, at most 64 characters
  --version X.Y.Z          image version (default 0.0.0)
  --boot-version X.Y.Z     lowest boot-loader version the image needs (default 0.0.0)
  --format-version M.N     file format version (default 4.4)
  --extra-header N         number of zero bytes between the header and the data
  --header-word N          header word 0 (carried, not interpreted)
  --header-byte N          header byte 0x5E (carried, not interpreted)

Other:
  --print FILE             print the header of an image file and what its data holds
  -h, --help               show this text
  --version                alone: show the program's version

Numbers are decimal or 0x-prefixed hexadecimal. With --format 0 every address is a packed
segment:offset value (segment * 65536 + offset), also written SSSS:OOOO in hexadecimal.

Exit status: 0 done, 1 the input could not be read or the image not built or written (or, for
--print, the file is not a valid image), 2 wrong usage.
)";

// Thrown by usageError() from anywhere in parsing, even from inside build(). It unwinds straight
// to main(), which prints the message with a hint to try --help and returns kExitUsage.
struct UsageError {
    std::string message;
};

// Marked noreturn so callers such as number() can use it in a failure branch and need no return
// value after it.
[[noreturn]] void usageError(const std::string& message) {
    throw UsageError{message};
}

// Accepts an unsigned decimal or 0x-prefixed number no larger than max and leaves value untouched
// on failure. Base 0 in strtoull also reads a leading 0 as octal, so "010" gives 8. A leading sign
// or space is refused up front because strtoull would skip the space and turn "-1" into the
// largest unsigned value.
bool parseNumber(std::string_view text, uint64_t max, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    // strtoull needs a terminating NUL, which a string_view does not promise, so the text is
    // copied first.
    std::string s(text);
    // strtoull reports a value above 2^64-1 only by setting ERANGE, so errno is cleared to see
    // this call's result alone.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // end == start means no digits at all, and *end != '\0' means trailing text such as "12k".
    // Either, or a value above max, refuses the whole text.
    if (errno != 0 || end == s.c_str() || *end != '\0' || v > max) return false;
    value = v;
    return true;
}

// Wraps parseNumber and turns a refusal into a usage error that names the option and range, e.g.
// "--header-byte: '300' is not a number from 0 to 255".
uint64_t number(const std::string& option, std::string_view text, uint64_t max) {
    uint64_t value;
    if (!parseNumber(text, max, value))
        usageError(option + ": '" + std::string(text) + "' is not a number from 0 to " +
                   std::to_string(max));
    return value;
}

// X.Y.Z (or M.N with parts = 2); each part a decimal or hexadecimal number within its field.
std::vector<uint64_t> dotted(const std::string& option, std::string_view text,
                             const std::vector<uint64_t>& limits) {
    // Splits the text into exactly limits.size() parts, each checked against its own limit. For
    // example, "1.2.3" with limits {0xFF, 0xFF, 0xFFFF} gives {1, 2, 3}.
    std::vector<uint64_t> parts;
    size_t pos = 0;
    for (size_t i = 0; i < limits.size(); ++i) {
        size_t dot = text.find('.', pos);
        if (i + 1 == limits.size()) dot = std::string_view::npos;
        std::string_view part =
            text.substr(pos, dot == std::string_view::npos ? text.npos : dot - pos);
        uint64_t v;
        // No dot before the last part means too few parts: "1.2" with three limits fails at the
        // second part. An empty part, as in "1..2", fails inside parseNumber.
        if ((dot == std::string_view::npos) != (i + 1 == limits.size()) ||
            !parseNumber(part, limits[i], v)) {
            std::string shape = limits.size() == 3 ? "MAJOR.MINOR.BUILD" : "MAJOR.MINOR";
            usageError(option + ": '" + std::string(text) + "' is not " + shape + " (limits " +
                       std::to_string(limits[0]) + "." + std::to_string(limits[1]) +
                       (limits.size() == 3 ? "." + std::to_string(limits[2]) : "") + ")");
        }
        parts.push_back(v);
        // After the last part, dot is npos, so pos wraps to 0. This does no harm because the loop
        // ends there.
        pos = dot + 1;
    }
    return parts;
}

// The three fields are 8, 8 and 16 bits wide. The casts cannot truncate because dotted() has
// already checked each part against those limits.
VersionTriple versionOption(const std::string& option, std::string_view text) {
    auto p = dotted(option, text, {0xFF, 0xFF, 0xFFFF});
    return {static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), static_cast<uint16_t>(p[2])};
}

// An address as written on the command line; SSSS:OOOO only for segmented images.
uint32_t addressOption(const std::string& option, std::string_view text, bool segmented) {
    // Without a colon, this is a plain 32-bit number, decimal or hexadecimal, in either data
    // format. For --format 0 that number is already the packed segment:offset value.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return static_cast<uint32_t>(number(option, text, 0xFFFFFFFF));
    if (!segmented) usageError(option + ": segment:offset addresses are for --format 0 only");
    uint64_t segment, offset;
    // The "0x" prefix forces both halves to be read as hexadecimal, so "1234:0010" means segment
    // 0x1234. A half that already carries its own 0x becomes "0x0x..." and is refused.
    const std::string seg = "0x" + std::string(text.substr(0, colon));
    const std::string off = "0x" + std::string(text.substr(colon + 1));
    if (colon == 0 || colon + 1 == text.size() || !parseNumber(seg, 0xFFFF, segment) ||
        !parseNumber(off, 0xFFFF, offset))
        usageError(option + ": '" + std::string(text) +
                   "' is not SSSS:OOOO (hexadecimal segment and offset)");
    // Packs the address as segment * 65536 + offset: "1234:0010" gives 0x12340010.
    return static_cast<uint32_t>(segment << 16 | offset);
}

// Any number up to 0xFFFF is accepted besides the three names. A kind with no name is still
// written, and printFile shows it as "unknown kind".
uint16_t kindOption(std::string_view text) {
    if (text == "os-block") return IMAGE_OS_BLOCK;
    if (text == "boot") return IMAGE_BOOT_LOADER;
    if (text == "os") return IMAGE_OS;
    uint64_t v;
    if (!parseNumber(text, 0xFFFF, v))
        usageError("--kind: '" + std::string(text) + "' is not os-block, boot, os or a number");
    return static_cast<uint16_t>(v);
}

// Names are matched case-sensitively. Code 5 has no name here but, like any number up to 0xFFFF,
// can still be given numerically.
uint16_t familyOption(std::string_view text) {
    static const struct {
        const char* name;
        uint16_t code;
    } names[] = {{"nbx", 0},
                 {"lcm", 1},
                 {"xplc", 2},
                 {"dvx", 3},
                 {"mtr", 4},
                 {"zt", 6},
                 {"fbs", 7},
                 {"fbsc", 8},
                 {"any1", kFamilyAnyFirstGeneration},
                 {"any2", kFamilyAnySecondGeneration}};
    for (const auto& n : names)
        if (text == n.name) return n.code;
    uint64_t v;
    if (!parseNumber(text, 0xFFFF, v))
        usageError("--family: '" + std::string(text) + "' is not a family name or number");
    return static_cast<uint16_t>(v);
}

uint16_t platformOption(std::string_view text) {
    if (text == "any") return kPlatformAny;
    if (text == "mask") return kPlatformByMask;
    uint64_t v;
    if (!parseNumber(text, 0xFFFF, v))
        usageError("--platform: '" + std::string(text) + "' is not a number, mask or any");
    return static_cast<uint16_t>(v);
}

// Only the characters of s are lowered, and only A to Z, so suffix must be given in lower case.
// For example, "FW.HEX" matches ".hex".
bool endsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[s.size() - n + i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != suffix[i]) return false;
    }
    return true;
}

// Reads the whole file into data, replacing its earlier contents. An empty file succeeds with
// empty data.
bool readFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    data.clear();
    uint8_t block[65536];
    size_t n;
    // fread returns 0 both at end of file and on error, so ferror() afterwards tells the two
    // apart.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        data.insert(data.end(), block, block + n);
    const bool failed = std::ferror(f) != 0;
    // errno is saved before fclose, which may change it, so the message reports the read error.
    const int readErrno = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(readErrno);
        return false;
    }
    return true;
}

// Writes next to the target and renames, so that a failed write never leaves half a file.
bool writeFile(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    // Any existing file named path + ".tmp" is overwritten and, if anything fails, removed.
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The write's errno is saved before fclose. When the write succeeded but the close failed, the
    // message uses errno as fclose left it instead.
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = "cannot write " + temporary + ": " + std::strerror(written ? errno : writeErrno);
        std::remove(temporary.c_str());
        return false;
    }
    // The C standard leaves it to the platform whether rename replaces an existing file at path.
    // If the rename fails, the old output stays and the temporary is removed.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

const char* kindName(uint16_t kind) {
    switch (kind) {
    case IMAGE_OS_BLOCK:
        return "IMAGE_OS_BLOCK";
    case IMAGE_BOOT_LOADER:
        return "IMAGE_BOOT_LOADER";
    case IMAGE_OS:
        return "IMAGE_OS";
    default:
        return "unknown kind";
    }
}

std::string platformText(uint16_t platform) {
    if (platform == kPlatformAny) return "any platform";
    if (platform == kPlatformByMask) return "platforms of the mask";
    return "platform " + std::to_string(platform);
}

// The generation values 0x80 and 0xC0 are handled first. Otherwise the top two bits are masked
// off, so 0x81 prints as "family 1 (LCM)". Code 5, with its null entry, and codes from 9 up get
// only the number.
std::string familyText(uint16_t family) {
    if (family == kFamilyAnyFirstGeneration) return "any family, first generation";
    if (family == kFamilyAnySecondGeneration) return "any family, second generation";
    static const char* const names[] = {"NBX",   "LCM", "XPLC", "DVX", "MTR",
                                        nullptr, "ZT",  "FBS",  "FBSC"};
    const unsigned code = family & 0x3F;
    std::string text = "family " + std::to_string(code);
    if (code < 9 && names[code]) text += std::string(" (") + names[code] + ")";
    return text;
}

// Shows a packed address both ways: 0x12340010 becomes "0x12340010 (1234:0010)". At most 22
// characters plus the NUL are written, within the 32 reserved.
std::string segmentedText(uint32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X (%04X:%04X)", address, address >> 16,
                  address & 0xFFFF);
    return text;
}

// Reads the file twice. ReadBinFileHeader fills info for the descriptive fields, and LoadBinFile
// then loads the whole image from a FILE* into a buffer of kImageBufferSize bytes. Header fields
// are printed even when loading fails; only a successful load adds addresses, length, CRC and the
// version stamp.
int printFile(const std::string& path) {
    BinFileInfo info;
    if (ReadBinFileHeader(path, info) != 0) {
        std::fprintf(stderr, "tessan3-mkimage: cannot open %s for reading\n", path.c_str());
        return kExitFailure;
    }
    std::FILE* file = std::fopen(ResolvePath(path).c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "tessan3-mkimage: cannot open %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    // The unique_ptr owns the buffer and image only borrows it. The buffer must still be alive at
    // FindVersionStamp below, which searches the loaded bytes.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kImageBufferSize]);
    LoadedImage image;
    image.buffer = buffer.get();
    image.capacity = kImageBufferSize;
    const int32_t result = LoadBinFile(file, image);
    std::fclose(file);
    const BinFileHeader& header = image.header;
    const uint32_t run = image.runAddress, imageAddress = image.imageAddress;
    const uint32_t imageLength = image.imageLength;
    const uint16_t crc = image.crc;

    std::printf("File:                  %s\n", path.c_str());
    std::printf("Description:           \"%s\"\n", info.description);
    std::printf("Image kind:            %u (%s)\n", info.imageKind, kindName(info.imageKind));
    std::printf("Version:               %s\n", VersionText(info.version).c_str());
    std::printf("Required boot version: %s\n", VersionText(info.requiredBootVersion).c_str());
    std::printf("Target platform:       0x%04X (%s)\n", info.targetPlatform,
                platformText(info.targetPlatform).c_str());
    std::printf("Platform mask:         0x%08X\n", info.platformMask);
    std::printf("Target family:         0x%04X (%s)\n", info.targetFamily,
                familyText(info.targetFamily).c_str());
    std::printf("Format version:        %u.%u\n", header.formatVersionMajor,
                header.formatVersionMinor);
    std::printf("Extra header length:   %u\n", header.extraHeaderLength);
    std::printf("Data format:           %u (%s)\n", header.dataFormat,
                header.dataFormat == FORMAT_SEGMENT_RECORDS ? "FORMAT_SEGMENT_RECORDS"
                : header.dataFormat == FORMAT_BLOCKS        ? "FORMAT_BLOCKS"
                                                            : "unknown");
    std::printf("Header word 0:         0x%04X\n", info.headerWord0);
    std::printf("Header byte 0x5E:      0x%02X\n", info.headerByte5E);
    // After a load failure, only the result code follows and the exit status is kExitFailure. The
    // address, length and CRC lines are printed only after a successful load.
    if (result != 0) {
        std::printf("Load result:           %d (%s)\n", result, ResultCodeName(result));
        return kExitFailure;
    }
    // Segment-record images hold packed segment:offset addresses, so they are shown in both forms.
    // The values themselves are the same either way.
    const bool segmented = header.dataFormat == FORMAT_SEGMENT_RECORDS;
    if (segmented) {
        std::printf("Image address:         %s\n", segmentedText(imageAddress).c_str());
        std::printf("Run address:           %s\n", segmentedText(run).c_str());
    } else {
        std::printf("Image address:         0x%08X\n", imageAddress);
        std::printf("Run address:           0x%08X\n", run);
    }
    std::printf("Image length:          %u (0x%X)\n", imageLength, imageLength);
    std::printf("Image CRC:             0x%04X\n", crc);
    VersionTriple stamped;
    // Searches only the first imageLength bytes of the loaded image for the "TSVS" stamp that
    // --stamp appends.
    if (FindVersionStamp(buffer.get(), imageLength, stamped))
        std::printf("Version stamp:         %s\n", VersionText(stamped).c_str());
    else
        std::printf("Version stamp:         none\n");
    std::printf("Load result:           0\n");
    return 0;
}

// The address texts stay unparsed until build(), because whether SSSS:OOOO is allowed depends on
// --format, which may come later on the command line.
struct Options {
    std::string input;
    std::string output;
    std::string inputFormat; // "", raw, ihex
    std::string addressText, runText;
    // Set only by --platform. An explicit --platform therefore wins over the "mask" value that
    // --platform-mask implies, whichever of the two options comes first.
    bool platformGiven = false;
    ImageSpec fields;
};

int build(const Options& o) {
    std::vector<uint8_t> input;
    std::string error;
    if (!readFile(o.input, input, error)) {
        std::fprintf(stderr, "tessan3-mkimage: %s\n", error.c_str());
        return kExitFailure;
    }
    // Works on a copy, so the parsed options stay as given while defaults and addresses are filled
    // in here.
    ImageSpec fields = o.fields;
    const bool segmented = fields.dataFormat == FORMAT_SEGMENT_RECORDS;
    // Address errors are raised here as usage errors, after the input has already been read, and
    // main() still maps them to exit status 2.
    if (!o.addressText.empty())
        fields.imageAddress = addressOption("--address", o.addressText, segmented);
    if (!o.runText.empty()) fields.runAddress = addressOption("--run", o.runText, segmented);

    std::string format = o.inputFormat;
    // Without --input-format, the suffix decides, in any letter case. For example, "app.IHX" is
    // read as Intel HEX and "app.bin" as raw.
    if (format.empty()) {
        format = "raw";
        for (const char* ext : {".hex", ".ihx", ".ihex", ".h86", ".a43"})
            if (endsWithNoCase(o.input, ext)) format = "ihex";
    }

    ImageData image;
    if (format == "ihex") {
        // Views the bytes read as text without copying, so input must stay alive until
        // ParseIntelHex returns.
        std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
        if (!ParseIntelHex(text, image, error)) {
            std::fprintf(stderr, "tessan3-mkimage: %s: %s\n", o.input.c_str(), error.c_str());
            return kExitFailure;
        }
    } else {
        // A raw binary without --address starts at 0. That 0 is stored back, so BuildBinFile sees
        // an explicit image address as well.
        const uint32_t address = fields.imageAddress.value_or(0);
        fields.imageAddress = address;
        // An empty raw file adds no chunk, leaving image with no data for BuildBinFile to handle.
        if (!input.empty())
            image.chunks.push_back(
                {segmented ? LinearFromSegmented(address) : address, std::move(input)});
    }

    std::vector<uint8_t> file;
    if (!BuildBinFile(fields, image, file, error)) {
        std::fprintf(stderr, "tessan3-mkimage: %s: %s\n", o.input.c_str(), error.c_str());
        return kExitFailure;
    }
    if (!writeFile(o.output, file, error)) {
        std::fprintf(stderr, "tessan3-mkimage: %s\n", error.c_str());
        return kExitFailure;
    }
    return 0;
}

int run(int argc, char** argv) {
    // --version takes the image's version; alone, it asks for the program's.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("tessan3-mkimage %s\n", TESSAN_VERSION);
        return 0;
    }
    Options o;
    std::string printPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument as this option's value by advancing i. Even text starting
        // with '-' is taken, so "-o --kind" writes to a file named "--kind".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        // Help wins over everything given after it. Options before it have already been checked,
        // and a bad one has already thrown.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--print") {
            printPath = value();
        } else if (arg == "-o" || arg == "--output") {
            o.output = value();
        } else if (arg == "--input-format") {
            o.inputFormat = value();
            if (o.inputFormat != "raw" && o.inputFormat != "ihex")
                usageError("--input-format: '" + o.inputFormat + "' is not raw or ihex");
        } else if (arg == "--address") {
            o.addressText = value();
        } else if (arg == "--run") {
            o.runText = value();
        } else if (arg == "--no-run") {
            o.fields.noRunAddress = true;
        } else if (arg == "--format") {
            const std::string v = value();
            if (v != "0" && v != "1") usageError("--format: '" + v + "' is not 0 or 1");
            // The check above leaves only "0" or "1", so subtracting '0' gives 0 or 1.
            o.fields.dataFormat = static_cast<uint8_t>(v[0] - '0');
        } else if (arg == "--stamp") {
            o.fields.stamp = true;
        } else if (arg == "--no-stamp") {
            o.fields.stamp = false;
        } else if (arg == "--kind") {
            o.fields.imageKind = kindOption(value());
        } else if (arg == "--platform") {
            o.fields.targetPlatform = platformOption(value());
            o.platformGiven = true;
        } else if (arg == "--platform-mask") {
            o.fields.platformMask = static_cast<uint32_t>(number(arg, value(), 0xFFFFFFFF));
            if (!o.platformGiven) o.fields.targetPlatform = kPlatformByMask;
        } else if (arg == "--family") {
            o.fields.targetFamily = familyOption(value());
        } else if (arg == "--description") {
            o.fields.description = value();
            // Length is counted in bytes and must stay below kDescriptionSize. The message reports
            // kDescriptionSize - 1 as the most that fit.
            if (o.fields.description.size() >= kDescriptionSize)
                usageError("--description: " + std::to_string(o.fields.description.size()) +
                           " characters; at most " + std::to_string(kDescriptionSize - 1) + " fit");
        } else if (arg == "--version") {
            o.fields.version = versionOption(arg, value());
        } else if (arg == "--boot-version") {
            o.fields.requiredBootVersion = versionOption(arg, value());
        } else if (arg == "--format-version") {
            auto p = dotted(arg, value(), {0xFFFF, 0xFFFF});
            o.fields.formatVersionMajor = static_cast<uint16_t>(p[0]);
            o.fields.formatVersionMinor = static_cast<uint16_t>(p[1]);
        } else if (arg == "--extra-header") {
            // Written into the file, so keep it to a size a file can sensibly hold.
            o.fields.extraHeaderLength = static_cast<uint32_t>(number(arg, value(), 0x1000000));
        } else if (arg == "--header-word") {
            o.fields.headerWord0 = static_cast<uint16_t>(number(arg, value(), 0xFFFF));
        } else if (arg == "--header-byte") {
            o.fields.headerByte5E = static_cast<uint8_t>(number(arg, value(), 0xFF));
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            usageError("more than one input file (" + o.input + ", " + arg + ")");
        }
    }
    // Only an input or output file conflicts with --print. Header options given alongside are
    // still parsed, so bad values fail, and are then ignored.
    if (!printPath.empty()) {
        if (!o.input.empty() || !o.output.empty())
            usageError("--print takes no input or output file");
        return printFile(printPath);
    }
    if (o.input.empty()) usageError("no input file");
    if (o.output.empty()) usageError("no output file (-o FILE)");
    return build(o);
}

} // namespace

// Only usage errors are caught here. Input and output failures come back from run() as
// kExitFailure, and any other exception is left uncaught.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tessan3-mkimage: %s\nTry 'tessan3-mkimage --help'.\n",
                     e.message.c_str());
        return kExitUsage;
    }
}
