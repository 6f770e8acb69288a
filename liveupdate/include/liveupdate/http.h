// HTTP GET through libcurl: the proxy settings of the environment (http_proxy, https_proxy,
// no_proxy), redirects followed, http and https only, the body read to its real end and capped.
#pragma once

#include "liveupdate/container.h"

#include <cstddef>
#include <functional>
#include <string>

namespace liveupdate {

// A server that does not accept the connection in this time is taken as unreachable; generous
// for a slow link, short enough that a dead address does not keep the person waiting.
constexpr long kConnectTimeoutMs = 20000;
// A transfer that moves fewer than kStallBytesPerSecond for this long has stalled (a server
// that accepts and never answers, or trickles): it is given up rather than hanging the worker.
constexpr long kStallTimeoutSeconds = 30;
constexpr long kStallBytesPerSecond = 1;
// Far above any image's container, far below the machine's memory.
constexpr size_t kMaxDownloadSize = 64u * 1024 * 1024;
// Redirects followed before a loop is assumed.
constexpr long kMaxRedirects = 10;

struct HttpOptions {
    long connectTimeoutMs = kConnectTimeoutMs;
    long stallTimeoutSeconds = kStallTimeoutSeconds;
    size_t maxBytes = kMaxDownloadSize;
};

struct HttpResponse {
    bool ok = false; // the transfer completed with a status of 200 to 299
    long status = 0; // the HTTP status, 0 when none arrived
    Bytes body;
    std::string error; // what went wrong, in plain words, when !ok
};

// done and total in bytes; total 0 while unknown.
using TransferProgress = std::function<void(size_t done, size_t total)>;

HttpResponse HttpGet(const std::string& url, const HttpOptions& options = {},
                     const TransferProgress& progress = {});

// The text escaped for one path segment of a URL.
std::string EscapeUrlSegment(const std::string& text);

} // namespace liveupdate
