// tessan3-pack: prepares files for a download server that the live update can read. See kUsage.
#include "tessan_version.h"

#include "liveupdate/container.h"
#include "liveupdate/download.h"
#include "liveupdate/gzip.h"
#include "liveupdate/index.h"

#include "firmware/image_store.h"
#include "firmware/paths.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage = R"(Usage: tessan3-pack [--stored] FILE OUTPUT
       tessan3-pack --index FOLDER FIRMWARE [BOOTLOADER]

The first form packs FILE into the download server's container, gzip-compressed (or as it is
with --stored), and writes it to OUTPUT. Serve it as <server>/download/images/FOLDER/NAME,
where NAME is the name the image store is to keep.

The second form checks the packed files FIRMWARE and BOOTLOADER and prints their line of the
index (download/images/VeltracFirmware.txt) for product folder FOLDER:
  <folder> <version> <folder> <bootloader or na> <firmware>
The live update fetches the boot loader under its name in lower case.

--version shows the program's version; -h or --help this help.

Exit status: 0 done, 1 failed, 2 bad usage.
)";

// Adds a pointer to --help, which plain failures do not.
int usageError(const std::string& message) {
    std::fprintf(stderr, "tessan3-pack: %s\nTry 'tessan3-pack --help'.\n", message.c_str());
    return kExitUsage;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "tessan3-pack: %s\n", message.c_str());
    return kExitFailed;
}

// Reads the whole file as binary; nullopt when it cannot be opened or a read fails, while an empty
// file gives empty bytes.
std::optional<liveupdate::Bytes> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    liveupdate::Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) return std::nullopt;
    return bytes;
}

int pack(const std::string& input, const std::string& output, bool stored) {
    const auto data = readFile(input);
    if (!data) return failure("cannot read " + input);
    // Refused before compressing, since the live update would not accept more than kMaxDecodedSize
    // decoded bytes.
    if (data->size() > liveupdate::kMaxDecodedSize)
        return failure(input + " is larger than the live update accepts (" +
                       std::to_string(liveupdate::kMaxDecodedSize) + " bytes)");
    // With --stored, data opening with the bytes 1F 8B is refused because it begins like a gzip
    // stream; packed compressed it is accepted.
    if (stored && data->size() >= 2 && (*data)[0] == 0x1F && (*data)[1] == 0x8B)
        return failure(input + " begins like a gzip stream, so it cannot be stored as it is; "
                               "pack it compressed");
    // GzipCompress is given the input's file name part, not its full path.
    const liveupdate::Bytes payload =
        stored ? *data : liveupdate::GzipCompress(*data, firmware::FileNamePart(input));
    // An empty payload counts as a failure only for non-empty input.
    if (payload.empty() && !data->empty()) return failure("compressing " + input + " failed");
    std::string error;
    if (!liveupdate::StoreFile(output, liveupdate::PackContainer(payload), error))
        return failure(error);
    // The size reported is that of the container written: payload plus kContainerHeaderSize.
    std::fprintf(stderr, "%s: %zu bytes packed %s into %s (%zu bytes)\n", input.c_str(),
                 data->size(), stored ? "as they are" : "with gzip", output.c_str(),
                 payload.size() + liveupdate::kContainerHeaderSize);
    return kExitDone;
}

// The file's name, checked as the live update will check it; empty after a message.
std::string checkedName(const std::string& path, const char* what) {
    const std::string name = firmware::FileNamePart(path);
    // Checks run in order: unsafe name, length, readability, container; the first to fail prints
    // its message and yields an empty name, which callers take as failure.
    if (auto why = liveupdate::UnsafeNameReason(name)) {
        failure(std::string(what) + " name \"" + name + "\" " + *why);
        return {};
    }
    if (name.size() > liveupdate::kMaxTokenLength) {
        failure(std::string(what) + " name \"" + name + "\" is longer than " +
                std::to_string(liveupdate::kMaxTokenLength) + " characters");
        return {};
    }
    const auto bytes = readFile(path);
    std::span<const uint8_t> payload;
    if (!bytes) {
        failure("cannot read " + path);
        return {};
    }
    // CheckContainer must accept the bytes, so a file that was never packed is not listed in the
    // index.
    if (auto check = liveupdate::CheckContainer(*bytes, payload);
        check != liveupdate::ContainerCheck::Ok) {
        failure(path + " is not a packed file: " + liveupdate::ContainerCheckText(check, *bytes));
        return {};
    }
    return name;
}

// Each char goes through unsigned char, since isupper on a negative value is undefined.
bool hasUpperCase(const std::string& s) {
    for (char c : s)
        if (std::isupper(static_cast<unsigned char>(c))) return true;
    return false;
}

// args holds two or three entries, as main ensures: folder, firmware, optional boot loader.
int indexLine(const std::vector<std::string>& args) {
    const std::string& folder = args[0];
    // The folder meets the same name and length rules as the files.
    if (auto why = liveupdate::UnsafeNameReason(folder))
        return failure("product folder \"" + folder + "\" " + *why);
    if (folder.size() > liveupdate::kMaxTokenLength) return failure("product folder is too long");
    const std::string firmwareName = checkedName(args[1], "firmware");
    if (firmwareName.empty()) return kExitFailed;
    // "na" in the boot-loader column marks a line without a boot loader.
    std::string bootName = "na";
    if (args.size() == 3) {
        bootName = checkedName(args[2], "boot-loader");
        if (bootName.empty()) return kExitFailed;
        // Upper case is refused because the live update fetches the boot loader under its
        // lower-case name, and "na" because it would read as no boot loader.
        if (hasUpperCase(bootName) || bootName == "na")
            return failure("boot-loader name \"" + bootName +
                           "\" must be lower case and not \"na\": the live update fetches it so");
    }
    firmware::VersionTriple v{};
    std::string version = "-";
    // Version "-" is printed when the firmware name gives no version or only an all-zero one.
    if (firmware::VersionFromFileName(firmwareName, v) && v != firmware::VersionTriple{})
        version = firmware::VersionText(v);
    // The folder appears twice to fill the index's five columns in the order kUsage gives.
    std::printf("%s %s %s %s %s\n", folder.c_str(), version.c_str(), folder.c_str(),
                bootName.c_str(), firmwareName.c_str());
    return kExitDone;
}

} // namespace

// Arguments are scanned left to right, so -h, --help or --version ends the run at once unless an
// unknown option comes earlier; a lone "-" is taken as a plain argument.
int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool stored = false, index = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return kExitDone;
        }
        if (a == "--version") {
            std::printf("tessan3-pack %s\n", TESSAN_VERSION);
            return kExitDone;
        }
        if (a == "--stored")
            stored = true;
        else if (a == "--index")
            index = true;
        else if (a.size() > 1 && a[0] == '-')
            return usageError("unknown option " + a);
        else
            args.push_back(a);
    }
    // --index decides the form; combined with --stored it is bad usage.
    if (index) {
        if (stored) return usageError("--stored does not go with --index");
        if (args.size() < 2 || args.size() > 3)
            return usageError("--index needs FOLDER FIRMWARE [BOOTLOADER]");
        return indexLine(args);
    }
    // Example: tessan3-pack --stored fw.bin out gives args {fw.bin, out} and stored true.
    if (args.size() != 2) return usageError("expected FILE and OUTPUT");
    return pack(args[0], args[1], stored);
}
