// Fetching one file of the image store from the download server: the server's layout, the
// download with its results, and storing the decoded file so that no partial file is ever seen.
#pragma once

#include "liveupdate/gzip.h"
#include "liveupdate/http.h"

#include <string>
#include <string_view>

namespace liveupdate {

// The vendor's download server, and its layout below the base URL.
inline constexpr std::string_view kDefaultServer = "https://www.veltraceng.com";
inline constexpr std::string_view kImagesPath = "/download/images/";
inline constexpr std::string_view kIndexName = "VeltracFirmware.txt";

struct Server {
    std::string baseUrl = std::string(kDefaultServer); // scheme, host, optional path prefix
    HttpOptions http;
    size_t maxDecodedSize = kMaxDecodedSize;
};

std::string IndexUrl(const Server& server);
std::string FileUrl(const Server& server, const std::string& folder, const std::string& name);
// The server as the person knows it: the base URL without a trailing '/'.
std::string ServerName(const Server& server);

// The local folder of a product: imagesRoot (with or without its trailing '/') with the product
// folder appended, in the case it has on disk where it exists; ends with '/'.
std::string ProductFolderPath(const std::string& imagesRoot, const std::string& folder);

// DownloadImageFile results.
enum DownloadResult : int {
    kDownloadStored = 0,
    kDownloadBadSizeOrChecksum = 1,
    kDownloadDecodeFailed = 2,
    kDownloadLocalFileFailed = 3,
    kDownloadBadMagic = 4,
    kDownloadServerFailed = 5,
};

// Fetches folder/name from the server, checks the container, decodes its payload and stores the
// result as imagesRoot/folder/name (folder matched without regard to case). why (when given)
// receives what went wrong in plain words. folder and name must be plain names (see
// UnsafeNameReason); others give kDownloadLocalFileFailed without a request.
int DownloadImageFile(const Server& server, const std::string& imagesRoot,
                      const std::string& folder, const std::string& name,
                      std::string* why = nullptr, const TransferProgress& progress = {});

// Writes bytes to path through a temporary file in the same folder, flushed to disk and then
// renamed into place: a failure or a crash leaves the old state, never a partial file. The
// temporary name starts with '.' and ends with ".part", so no image search takes it.
bool StoreFile(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

} // namespace liveupdate
