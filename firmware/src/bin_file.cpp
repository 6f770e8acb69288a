/*
 * Loads a firmware file into a caller-supplied image buffer, and reads its fixed header so it can
 * be matched against a device. LoadBinFile reads the BinFileHeader, refuses a newer format version
 * and skips any extra header. It then hands the rest of the file to one of two parsers, chosen by
 * dataFormat. Both parsers place data at offsets from the image's first address and must produce a
 * run address. The Reader they share bounds every read by the file size taken at the start, so a
 * length stated inside the file cannot reach past its end. ReadBinFileHeader and
 * IsBinFileForDevice work from the header alone and load no data.
 */
#include "firmware/bin_file.h"

#include "firmware/paths.h"
#include "firmware/trace.h"
#include "nli.h"
#include "nliwire/crc16.h"
#include "nliwire/le.h"

#include <bit>
#include <cstring>
#include <sys/stat.h>

static_assert(std::endian::native == std::endian::little,
              "BinFileHeader is read byte for byte and needs a little-endian host");

namespace firmware {

namespace {

using nli::getU32;

// Reads a file from its start, never past the size it had when the load began, so that no
// length or offset stated inside the file can make the loader read (or copy) what is not there.
class Reader {
  public:
    explicit Reader(std::FILE* file) : file_(file) {}

    // Rewinds and learns the size; false when the file cannot be positioned.
    bool start() {
        // Bytes the caller wrote through this stream and not yet flushed count as the file's.
        if (std::fflush(file_) != 0) return false;
        // Zero-initialised so that a failed fstat leaves no stale fields to read.
        struct stat st {};
        // Only a regular file is accepted, because st_size is what bounds every later read and
        // skip.
        if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        // The size is taken once. Bytes added to the file after start() are never read.
        size_ = static_cast<uint64_t>(st.st_size);
        pos_ = 0;
        return std::fseek(file_, 0, SEEK_SET) == 0;
    }

    uint64_t size() const { return size_; }
    uint64_t position() const { return pos_; }
    uint64_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }

    // Reads exactly n bytes, or nothing when fewer remain; a read error ends the load too.
    bool read(void* destination, uint64_t n) {
        // Asking for more than remains returns false without setting failed_, so shortfall reports
        // a truncated file rather than a read error. The comparison is 64-bit, so a count plus
        // header length cannot wrap here.
        if (n > remaining()) return false;
        size_t got = std::fread(destination, 1, static_cast<size_t>(n), file_);
        // pos_ moves by the bytes actually delivered, so the offset that shortfall traces is where
        // reading really stopped.
        pos_ += got;
        if (got != n) {
            failed_ = true;
            return false;
        }
        return true;
    }

    bool skip(uint64_t n) {
        if (n > remaining()) return false;
        // Seeks to an absolute offset computed from pos_, so the stream position and pos_ stay
        // equal.
        if (std::fseek(file_, static_cast<long>(pos_ + n), SEEK_SET) != 0) {
            failed_ = true;
            return false;
        }
        // pos_ moves only after the seek succeeds. A failed skip leaves pos_ where it was, with
        // failed_ set.
        pos_ += n;
        return true;
    }

    // The result for a read that did not deliver: a real read error, or a file that ends
    // before what it announced.
    int32_t shortfall(const char* what, uint64_t wanted) const {
        // failed_ is never cleared, so once any read or seek has failed, every later shortfall
        // reports kOpenFileError.
        if (failed_) {
            FirmwareTrace("\nRead error in the firmware file at offset %llu.",
                          static_cast<unsigned long long>(pos_));
            return kOpenFileError;
        }
        FirmwareTrace("\nFile truncated: %s needs %llu bytes at offset %llu, %llu remain.", what,
                      static_cast<unsigned long long>(wanted),
                      static_cast<unsigned long long>(pos_),
                      static_cast<unsigned long long>(remaining()));
        return kInvalidFileFormat;
    }

  private:
    std::FILE* file_;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    bool failed_ = false;
};

// Whether [offset, offset + count) may be copied into the buffer: the end offset must stay
// below capacity - 1 (so the last buffer byte is never loaded).
bool fitsBuffer(uint64_t offset, uint64_t count, uint32_t capacity) {
    // Example: with capacity 0x10000, offset 0xFF00 and count 0x100 end at 0x10000, which exceeds
    // 0xFFFF and is refused. Count 0xFF ends at 0xFFFF and is accepted. With capacity 0 the bound
    // is -1, so nothing fits.
    return static_cast<int64_t>(offset + count) <= static_cast<int64_t>(capacity) - 1;
}

// Each record is a count byte, then a two-byte offset, a type byte, count data bytes and one
// further byte that is read but not examined. Types 0 to 3 are numbered as in Intel HEX: data,
// end, segment base and start address. Data lands in the buffer relative to the linear address of
// the first data record. Reading continues until the file ends.
int32_t parseSegmentRecords(Reader& in, uint8_t* buffer, uint32_t capacity, uint32_t& runAddress,
                            uint32_t& imageAddress, uint32_t& imageLength) {
    imageAddress = kNoAddress;
    imageLength = 0;
    uint32_t segment = 0;
    uint32_t base = 0;
    bool haveData = false;
    // Room for the largest record: count is one byte, so at most 255 data bytes plus the four
    // fixed bytes.
    uint8_t record[4 + 255];

    while (!in.atEnd()) {
        uint8_t count = 0;
        if (!in.read(&count, 1)) return in.shortfall("record count", 1);
        // count + 4u is computed as unsigned, so a count of 255 asks for exactly 259 bytes and
        // fits record.
        if (!in.read(record, count + 4u)) return in.shortfall("record", count + 4u);
        // The offset is stored high byte first.
        const uint32_t offset = static_cast<uint32_t>(record[0]) << 8 | record[1];
        const uint8_t type = record[2];
        const uint8_t* data = record + 3;
        switch (type) {
        case 0: {
            // Example: segment 0x1000 and offset 0x0010 give linear address 0x10010.
            const uint32_t linear = segment * 16 + offset;
            if (!haveData) {
                // The image address keeps segment:offset form (0x10000010 for the example above),
                // while base keeps the linear form used for buffer offsets.
                imageAddress = segment << 16 | offset;
                base = linear;
                haveData = true;
            }
            // Data may never sit below the first data record, because buffer offsets are measured
            // from it.
            if (linear < base) {
                FirmwareTrace("\nRecord at 0x%X lies below the first data record (0x%X).", linear,
                              base);
                return kInvalidFileFormat;
            }
            const uint32_t at = linear - base;
            if (!fitsBuffer(at, count, capacity)) return kRamAllocateError;
            std::memcpy(buffer + at, data, count);
            // imageLength is the highest end seen, not a sum. Gaps between records keep the 0xFF
            // fill that LoadBinFile laid down.
            if (at + count > imageLength) imageLength = at + count;
            break;
        }
        // An end record does not stop the loop; any records after it are still parsed.
        case 1:
            break;
        case 2:
            if (count < 2) {
                FirmwareTrace("\nSegment record with %u data bytes.", count);
                return kInvalidFileFormat;
            }
            // Only the first two data bytes are used, high byte first. A later data record's
            // linear address is this segment times 16 plus its offset.
            segment = static_cast<uint32_t>(data[0]) << 8 | data[1];
            break;
        case 3:
            if (count < 4) {
                FirmwareTrace("\nStart address record with %u data bytes.", count);
                return kInvalidFileFormat;
            }
            // The four bytes are taken high byte first. A file without such a record leaves
            // runAddress at kNoAddress, which LoadBinFile refuses.
            runAddress = static_cast<uint32_t>(data[0]) << 24 |
                         static_cast<uint32_t>(data[1]) << 16 |
                         static_cast<uint32_t>(data[2]) << 8 | data[3];
            break;
        default:
            return kUnknownRecordType;
        }
    }
    return 0;
}

// After the seven-byte format line come the image address and image length, then blocks. Each
// block is a twelve-byte header (address, length, cc) followed by its data. A header with address
// and cc both zero ends the blocks, and its length field is the run address. If the file ends
// before such a header, runAddress is left unset.
int32_t parseBlocks(Reader& in, uint8_t* buffer, uint32_t capacity, uint32_t& runAddress,
                    uint32_t& imageAddress, uint32_t& imageLength) {
    // The data must begin with exactly these seven bytes.
    static const uint8_t kMagic[7] = {0x42, 0x30, 0x30, 0x30, 0x46, 0x46, 0x0A};
    uint8_t magic[7];
    if (!in.read(magic, sizeof magic)) return in.shortfall("block format line", sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) {
        FirmwareTrace("\nInvalid header for file :  %X %X %X %X %X %X %X", magic[0], magic[1],
                      magic[2], magic[3], magic[4], magic[5], magic[6]);
        return kInvalidFileFormat;
    }
    uint8_t words[12];
    // words is sized for a block header. Only its first eight bytes are filled here.
    if (!in.read(words, 8)) return in.shortfall("image address and length", 8);
    imageAddress = getU32(words);
    imageLength = getU32(words + 4);
    FirmwareTrace("\nImageAddress: 0x%X  ImageLength: %d (0x%X)", imageAddress,
                  static_cast<int>(imageLength), imageLength);
    // The image CRC and the download cover imageLength buffer bytes.
    if (imageLength > capacity) {
        FirmwareTrace("\nImage length 0x%X exceeds the image buffer (0x%X).", imageLength,
                      capacity);
        return kRamAllocateError;
    }

    while (!in.atEnd()) {
        if (!in.read(words, 12)) return in.shortfall("block header", 12);
        const uint32_t addr = getU32(words);
        const uint32_t len = getU32(words + 4);
        const uint32_t cc = getU32(words + 8);
        // Checked before the address bounds, so the end record's zero address is never compared
        // with imageAddress.
        if (addr == 0 && cc == 0) {
            runAddress = len;
            FirmwareTrace("\nEnd record found.  Starting Address = 0x%X", runAddress);
            break;
        }
        FirmwareTrace("\nAddr 0x%X  Len: %d (0x%X)  CC: 0x%X ", addr, static_cast<int>(len), len,
                      cc);
        if (addr < imageAddress) {
            FirmwareTrace("\nBlock at 0x%X lies below the image address 0x%X.", addr, imageAddress);
            return kInvalidFileFormat;
        }
        // Blocks are placed by their distance from imageAddress. Data beyond imageLength may still
        // be loaded, but the CRC and the download do not cover it.
        const uint64_t at = addr - imageAddress;
        if (!fitsBuffer(at, len, capacity)) return kRamAllocateError;
        // Data goes straight into the buffer. A block that stops short leaves a partly filled
        // range and returns the shortfall result.
        if (!in.read(buffer + at, len)) return in.shortfall("block data", len);
    }
    return 0;
}

} // namespace

// strnlen stops at the field's size, so a description that fills its field without a terminating
// zero still yields at most that many characters.
std::string DescriptionText(const BinFileHeader& header) {
    const char* text = header.description;
    return std::string(text, strnlen(text, sizeof header.description));
}

uint16_t ImageCrc(const uint8_t* data, size_t length) {
    return nli::crc16(data, length);
}

// Reads only the fixed header and copies selected fields into info. The data section is never
// parsed, so this works on files that LoadBinFile would refuse.
int32_t ReadBinFileHeader(const std::string& path, BinFileInfo& info) {
    std::FILE* file = std::fopen(ResolvePath(path).c_str(), "rb");
    if (!file) return kOpenFileError;
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return kOpenFileError;
    }
    BinFileHeader header{};
    // A short file leaves the rest of the header zero; a file that cannot be read is an error.
    const size_t got = std::fread(&header, 1, sizeof header, file);
    const bool unreadable = got < sizeof header && std::ferror(file);
    std::fclose(file);
    if (unreadable) return kOpenFileError;

    info = BinFileInfo{};
    info.headerWord0 = header.headerWord0;
    info.targetPlatform = header.targetPlatform;
    info.platformMask = header.platformMask;
    info.targetFamily = header.targetFamily;
    info.imageKind = header.imageKind;
    std::memcpy(info.description, header.description, sizeof info.description);
    // The last character of info.description is forced to zero, so a full description is cut by
    // one character.
    info.description[sizeof info.description - 1] = '\0';
    info.version = header.version;
    info.requiredBootVersion = header.requiredBootVersion;
    // Only the low byte of each format version is kept, and build is always 0. The supported
    // version is filled in beside it so the caller can compare the two.
    info.fileFormatVersion = {static_cast<uint8_t>(header.formatVersionMajor & 0xFF),
                              static_cast<uint8_t>(header.formatVersionMinor & 0xFF), 0};
    info.supportedFormatVersion = {kSupportedFormatMajor, kSupportedFormatMinor, 0};
    info.headerByte5E = header.headerByte5E;
    return 0;
}

// Three tests must all pass: boot-loader kind against bootLoader, then platform, then family.
bool IsBinFileForDevice(const BinFileInfo& info, uint8_t platform, uint8_t family,
                        uint8_t generation, bool bootLoader) {
    if ((info.imageKind == IMAGE_BOOT_LOADER) != bootLoader) return false;

    switch (info.targetPlatform) {
    case kPlatformAny:
        break;
    case kPlatformByMask:
        // A platform mask only applies to families 0, 1, 4, 7 and 8. Any other family is refused
        // before the mask is looked at.
        if (family != 0 && family != 1 && family != 4 && family != 7 && family != 8) return false;
        // Bit platform % 32 of the mask must be set. For example, platform 35 tests bit 3.
        if ((info.platformMask >> (platform % 32) & 1) == 0) return false;
        break;
    default:
        if (info.targetPlatform != platform) return false;
        break;
    }

    // The two generation wildcards match only generation 0 and 1 respectively. Otherwise the low
    // six bits must equal the family; for example, targetFamily 0x45 matches family 5.
    return (info.targetFamily == kFamilyAnyFirstGeneration && generation == 0) ||
           (info.targetFamily == kFamilyAnySecondGeneration && generation == 1) ||
           (info.targetFamily & 0x3F) == family;
}

// The buffer is reset on every call. On success, header, imageAddress, imageLength, runAddress and
// crc in image are all set. After a failure, only the fields reached before it are meaningful.
int32_t LoadBinFile(std::FILE* file, LoadedImage& image) {
    uint8_t* buffer = image.buffer;
    const uint32_t capacity = image.capacity;
    BinFileHeader& header = image.header;
    uint32_t& runAddress = image.runAddress;
    uint32_t& imageAddress = image.imageAddress;
    uint32_t& imageLength = image.imageLength;
    if (buffer == nullptr) return kRamAllocateError;
    // Every byte not covered by file data reads 0xFF. The download skips chunks that are all 0xFF
    // when writing flash.
    std::memset(buffer, 0xFF, capacity);
    Reader in(file);
    if (!in.start()) {
        FirmwareTrace("\nThe firmware file cannot be read from its start.");
        return kOpenFileError;
    }
    if (!in.read(&header, sizeof header)) return in.shortfall("file header", sizeof header);

    // Example: with a supported version of 2.3, files at 3.0 and 2.4 are refused, while 1.9 and
    // 2.3 are accepted.
    if (header.formatVersionMajor > kSupportedFormatMajor ||
        (header.formatVersionMajor == kSupportedFormatMajor &&
         header.formatVersionMinor > kSupportedFormatMinor))
        return kToolOutOfDate;

    // extraHeaderLength bytes after the fixed header are skipped unread. If they run past the end
    // of the file, that is reported as truncation.
    if (!in.skip(header.extraHeaderLength))
        return in.shortfall("extra header", header.extraHeaderLength);

    // kNoAddress marks "no start record seen". Both parsers overwrite it only when the file
    // supplies a run address.
    runAddress = kNoAddress;
    int32_t result;
    switch (header.dataFormat) {
    case FORMAT_SEGMENT_RECORDS:
        result = parseSegmentRecords(in, buffer, capacity, runAddress, imageAddress, imageLength);
        break;
    case FORMAT_BLOCKS:
        result = parseBlocks(in, buffer, capacity, runAddress, imageAddress, imageLength);
        break;
    default:
        FirmwareTrace("\nUnknown file format: %d (0x%X)", header.dataFormat, header.dataFormat);
        return kInvalidFileFormat;
    }
    if (result != 0) return result;

    if (runAddress == kNoAddress) {
        FirmwareTrace("\nNo run address found.");
        return kInvalidFileFormat;
    }
    // The CRC covers buffer bytes 0 to imageLength - 1, including any 0xFF-filled gaps between
    // records.
    image.crc = ImageCrc(buffer, imageLength);
    return 0;
}

int32_t LoadImageFile(const std::string& path, LoadedImage& image) {
    // The path is opened exactly as given.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        FirmwareTrace("\nUnable to open input file %s for reading.", path.c_str());
        return kOpenFileError;
    }
    FirmwareTrace("\nLoading firmware file.");
    int32_t rc = LoadBinFile(file, image);
    std::fclose(file);
    // LoadBinFile has already traced the detail. This line adds the result's name and the file.
    if (NLI_FAILED(rc)) {
        FirmwareTrace("\n  Error %d (0x%X) [%s] loading file %s.", static_cast<int>(rc),
                      static_cast<unsigned>(rc), ResultCodeName(rc), path.c_str());
        return rc;
    }
    FirmwareTrace("\nLoaded: %s", DescriptionText(image.header).c_str());
    return 0;
}

} // namespace firmware
