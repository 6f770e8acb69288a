/*
 * Builds the server's URLs and the local store path, and runs one file's download from start to
 * finish: name checks, HTTP GET, container check, payload decoding, then storing. Each step that
 * fails returns its own kDownload result and, when why is given, a reason in plain words.
 * kDownloadStored comes back only after every step has passed.
 */
#include "liveupdate/download.h"

#include "liveupdate/index.h"

#include "firmware/paths.h"

namespace liveupdate {

namespace {

// The reason is written only when the caller asked for one, so why may be null.
int fail(std::string* why, int result, std::string text) {
    if (why) *why = std::move(text);
    return result;
}

} // namespace

std::string ServerName(const Server& server) {
    std::string name = server.baseUrl;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

std::string IndexUrl(const Server& server) {
    return ServerName(server) + std::string(kImagesPath) + std::string(kIndexName);
}

std::string FileUrl(const Server& server, const std::string& folder, const std::string& name) {
    // Folder and name are each escaped as a single segment, so a space or '#' in an index token
    // cannot change the URL's structure.
    return ServerName(server) + std::string(kImagesPath) + EscapeUrlSegment(folder) + "/" +
           EscapeUrlSegment(name);
}

std::string ProductFolderPath(const std::string& imagesRoot, const std::string& folder) {
    std::string root = imagesRoot;
    if (root.empty() || root.back() != firmware::kPathSeparator) root += firmware::kPathSeparator;
    return firmware::ResolvePath(firmware::AppendSubfolder(root, folder));
}

int DownloadImageFile(const Server& server, const std::string& imagesRoot,
                      const std::string& folder, const std::string& name, std::string* why,
                      const TransferProgress& progress) {
    // The names are checked here as well as in index parsing, so a caller that did not go through
    // ParseIndexLine still gets nothing fetched or stored for an unsafe name.
    for (const std::string* n : {&folder, &name})
        if (auto reason = UnsafeNameReason(*n))
            return fail(why, kDownloadLocalFileFailed, "\"" + *n + "\" " + *reason);
    const HttpResponse response = HttpGet(FileUrl(server, folder, name), server.http, progress);
    if (!response.ok) return fail(why, kDownloadServerFailed, response.error);
    std::span<const uint8_t> payload;
    const ContainerCheck check = CheckContainer(response.body, payload);
    // A missing mark gets its own result code, set apart from size and checksum faults.
    if (check == ContainerCheck::BadMagic)
        return fail(why, kDownloadBadMagic, ContainerCheckText(check, response.body));
    if (check != ContainerCheck::Ok)
        return fail(why, kDownloadBadSizeOrChecksum, ContainerCheckText(check, response.body));
    Bytes decoded;
    if (DecodeResult r = DecodePayload(payload, decoded, server.maxDecodedSize); !r.ok)
        return fail(why, kDownloadDecodeFailed, r.error);
    std::string error;
    // The target is the resolved product folder path with the file name appended; StoreFile fills
    // error when it fails.
    if (!StoreFile(ProductFolderPath(imagesRoot, folder) + name, decoded, error))
        return fail(why, kDownloadLocalFileFailed, error);
    return kDownloadStored;
}

} // namespace liveupdate
