/*
 * Runs each GET on its own libcurl easy handle. HttpGet starts libcurl once per process, sets up
 * the handle so body bytes go to onBody and progress goes to onProgress through a shared Transfer,
 * performs the transfer, and turns the result into an HttpResponse. A curl failure clears the body
 * and puts the error into words; a completed transfer is ok only for a 2xx status.
 * EscapeUrlSegment uses libcurl's escaping.
 */
#include "liveupdate/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace liveupdate {

namespace {

constexpr const char* kUserAgent = "Tessan 3";
constexpr const char* kProtocols = "http,https";

// call_once runs curl_global_init exactly once, even when several threads make the first call at
// the same time.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on HttpGet's stack for the length of curl_easy_perform; both callbacks reach it through
// their user pointer.
struct Transfer {
    HttpResponse* response;
    size_t maxBytes;
    const TransferProgress* progress;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The cap is checked before appending, so the body never exceeds maxBytes. For example, with
    // 10 bytes of room left, a 16-byte chunk is refused. This catches bodies whose size was not
    // announced in advance.
    if (t->response->body.size() + n > t->maxBytes) {
        t->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    t->response->body.insert(t->response->body.end(), data, data + n);
    return n;
}

// curl passes the download total and the amount done, with total 0 while unknown; returning 0 lets
// the transfer go on.
int onProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (*t->progress)
        (*t->progress)(static_cast<size_t>(done), static_cast<size_t>(total > 0 ? total : 0));
    return 0;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

void configure(CURL* c, const std::string& url, const HttpOptions& o, Transfer& t, char* error) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    // The first request and every redirect are both limited to http and https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs);
    // Falling below 1 byte per second for stallTimeoutSeconds aborts with
    // CURLE_OPERATION_TIMEDOUT, which failureText words as the server having stopped answering.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, o.stallTimeoutSeconds);
    // Refuses at the start a body whose announced size is over the cap.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.maxBytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); // the worker is not the main thread
    // The buffer belongs to HttpGet and outlives curl_easy_perform.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, *t.progress ? 0L : 1L);
}

std::string failureText(CURLcode rc, const char* error, const Transfer& t, size_t maxBytes) {
    // onBody's refusal arrives as a curl write error; tooLarge tells it apart from other write
    // errors.
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        return "the file is larger than " + std::to_string(maxBytes) + " bytes";
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return std::string("the server stopped answering (") +
               (*error ? error : curl_easy_strerror(rc)) + ")";
    // The error buffer is preferred when curl filled it; otherwise the generic text for the code
    // is used.
    return *error ? error : curl_easy_strerror(rc);
}

} // namespace

HttpResponse HttpGet(const std::string& url, const HttpOptions& options,
                     const TransferProgress& progress) {
    globalInit();
    HttpResponse response;
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        response.error = "the HTTP client could not be started";
        return response;
    }
    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer{&response, options.maxBytes, &progress};
    configure(easy.get(), url, options, transfer, error);
    const CURLcode rc = curl_easy_perform(easy.get());
    // The status is read even on failure; it stays 0 when no response arrived.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
    if (rc != CURLE_OK) {
        response.error = failureText(rc, error, transfer, options.maxBytes);
        // A partial body is discarded, so a failed response never carries bytes.
        response.body.clear();
        return response;
    }
    response.ok = response.status >= 200 && response.status <= 299;
    if (!response.ok)
        response.error = "the server answered HTTP " + std::to_string(response.status);
    return response;
}

std::string EscapeUrlSegment(const std::string& text) {
    globalInit();
    char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    if (!escaped) return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

} // namespace liveupdate
