// Plain words for a failed download: what the result means for the person at the module, and
// what the download's own trace lines add to it.
#include "app/firmware_update.h"
#include "app/text_format.h"

#include "firmware/bin_file.h"
#include "firmware/download.h"
#include "firmware/results.h"

#include "nli.h"

#include <cstdio>
#include <string>

namespace app {

namespace {

constexpr size_t kQuotedTraceLines = 12; // the last lines are the ones that explain the failure

// Rounds up to whole seconds: 1500 ms gives "2 s" and 1000 ms gives "1 s".
std::string seconds(uint32_t ms) {
    return Format("%u s", (ms + 999) / 1000);
}

// Returns the first line that contains part, or nullptr when none does.
const std::string* findLine(const std::vector<std::string>& lines, std::string_view part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return &l;
    return nullptr;
}

// 216: the first address whose read-back differed, or the first write or read that failed.
std::string verifyFailure(const std::vector<std::string>& lines) {
    std::string text = "One block of the image could not be written correctly: ten attempts in "
                       "a row failed, so the download stopped. The module's flash now holds an "
                       "incomplete image; run the update again before restarting the module.";
    // The checks exclude each other. A mismatch line is used even if its numbers fail to parse,
    // and in that case write and read failures are not searched for.
    if (const std::string* l = findLine(lines, "Mismatch at address")) {
        unsigned long address = 0;
        int expected = 0, read = 0;
        // All three fields must parse; otherwise only the general text is returned.
        if (std::sscanf(l->c_str(), "Mismatch at address %lX Supposed to be %d, but read %d",
                        &address, &expected, &read) == 3) {
            text += Format("\nThe first address that read back different: 0x%lX (written 0x%02X, "
                           "read 0x%02X).",
                           address, static_cast<unsigned>(expected), static_cast<unsigned>(read));
        }
    } else if (const std::string* w = findLine(lines, "from WriteMemory")) {
        text += "\nThe module refused the write: " + *w;
    } else if (const std::string* r = findLine(lines, "from ReadMemory")) {
        text += "\nThe module did not read the block back: " + *r;
    }
    return text;
}

std::string bootLoaderNotTaken(const std::vector<std::string>& lines) {
    if (const std::string* l = findLine(lines, "- Error: This OS requires booter version")) {
        // Takes the text after the first "version ", so "…booter version 3.2." gives "3.2" once
        // the final period is dropped.
        std::string need = l->substr(l->find("version ") + 8);
        if (!need.empty() && need.back() == '.') need.pop_back();
        return "The module's boot loader is older than the image requires (" + need +
               "). Update the boot loader first.";
    }
    // Without a booter-version line, the text says the boot loader was never caught and gives the
    // configured catch time.
    return "The module's boot loader was not caught: the module was restarted again and again "
           "for " +
           seconds(firmware::GetDownloadTimings().bootLoaderCatchMs) +
           " and its boot loader never took the download. Check that nothing else talks to the "
           "module, or restart it by hand and try again.";
}

// The link itself failed (a cable pulled, an interface gone): the step it hit is unknown to the
// module, so the flash may hold anything from the old image to a part of the new one.
std::string linkFailure(int32_t result) {
    std::string name = ResultCodeName(result);
    // The name's closing period is dropped so the name fits inside the parentheses.
    if (!name.empty() && name.back() == '.') name.pop_back();
    return "The connection to the module failed during the download (" + name +
           "), so the download stopped. The module may hold an incomplete image and stay in its "
           "boot loader: restore the connection and run the update again.";
}

std::string meaning(int32_t result, const std::vector<std::string>& lines) {
    const firmware::DownloadTimings t = firmware::GetDownloadTimings();
    using namespace firmware;
    // Socket errors are tested before the switch, so they always get the link text, whatever their
    // code.
    if (NLI_IS_SOCKET_ERROR(result)) return linkFailure(result);
    switch (result) {
    case kAddressOutOfRange:
        return "The image does not fit the module: it lies outside the flash area the module "
               "keeps for it, or is larger than that area.";
    case kUnknownSectorType:
        return "The module reported a flash sector type this program does not know.";
    case kRamAllocateError:
        return "The image is larger than the image buffer of this program (4 MiB), or memory "
               "for it could not be had.";
    case kUnknownRecordType:
        return "The file holds a record of a kind image files do not have: it is damaged or "
               "not an image file.";
    case kOpenFileError:
        return "The image file could not be opened or read.";
    case kDeviceNotResponding:
        return "The module did not answer before the download began; nothing was written.";
    case kOsNotRunning:
        return "The image was written and the module restarted, but the new firmware did not "
               "report that it runs (its boot signature stayed unset). The module stays in its "
               "boot loader; run the update again.";
    case kOsDidNotBoot:
        return "The image was written, but the module was not back within " +
               seconds(t.comeBackMs) + " of its restart.";
    case kToolOutOfDate:
        return "The file is in a newer image format than this program reads; use a newer "
               "version of the program.";
    case kInvalidBooterVersion:
        return bootLoaderNotTaken(lines);
    case kBooterDidNotBoot:
        return "The module was restarted to stay in its boot loader, but did not answer within " +
               seconds(t.comeBackMs) + ".";
    case kInvalidFileFormat:
        return "The file is not an image this module can take (its kind, its data or their "
               "alignment is wrong); nothing was written.";
    case kFamilyTypeMismatch:
        return "The image was written, but the module's flash says it is another kind of module "
               "than the image is for.";
    case kVerifyFailed:
        return verifyFailure(lines);
    case NLIE_RAM_ALREADY_LOCKED:
        return "The module's RAM for a boot-loader image was already in use; restart the module "
               "and try again.";
    case NLIE_TIMEOUT:
    case NLIE_NO_RESPONSE:
    case NLIE_ZERO_BYTES_RECEIVED:
        return "The module stopped answering during the download.";
    case NLIE_NULL_TRANSPORT:
    case NLIE_INVALID_DEVICE:
        return "The module's connection was not open.";
    default:
        break;
    }
    const std::string text = Format("The download stopped at result %d (0x%X)",
                                    static_cast<int>(result), static_cast<unsigned>(result));
    const std::string_view name = ResultCodeName(result);
    if (name.empty() || name == "???") return text + ".";
    return text + " [" + std::string(name) + "].";
}

} // namespace

std::string DownloadDiagnosis(int32_t result, const std::vector<std::string>& traceLines) {
    std::string text = meaning(result, traceLines);
    // Without trace lines only the meaning is returned.
    if (traceLines.empty()) return text;
    text += "\n\nWhat the download reported:";
    const size_t first =
        traceLines.size() > kQuotedTraceLines ? traceLines.size() - kQuotedTraceLines : 0;
    for (size_t i = first; i < traceLines.size(); ++i)
        text += "\n" + traceLines[i];
    return text;
}

} // namespace app
