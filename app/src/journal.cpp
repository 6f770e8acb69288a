/*
 * Keeps an append-only journal of module changes, one JSON object per line, and reads it back.
 * Journal::Append fills in a missing time, user and program, creates the folder, and writes the
 * line while holding an exclusive file lock. JournalLine and ParseJournalLine convert between
 * entries and lines. ReadJournal parses a whole file and counts the lines it cannot read. The path
 * comes from a profile setting, or else from the XDG state folder.
 */
#include "app/journal.h"

#include "app/profile.h"
#include "app/text_format.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace app {

namespace {

using nlohmann::json;

// XDG_STATE_HOME is used only when it is absolute; otherwise HOME/.local/state is used. With
// neither, the result is empty.
std::string stateFolder() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state";
    return {};
}

// Tries the password entry for the effective uid, then USER, and finally the numeric uid as text.
std::string loginName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return std::to_string(geteuid());
}

// An absent value becomes JSON null; present bytes become a hex string.
json bytesValue(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? json(HexBytes(*bytes)) : json(nullptr);
}

// Anything but a string gives no bytes; a string gives whatever ParseHexBytes makes of it.
std::optional<std::vector<uint8_t>> bytesOf(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return ParseHexBytes(value.get<std::string>());
}

// The whole line in one write: appends of other processes land before or after it, not inside.
std::optional<std::string> appendLine(int fd, const std::string& line) {
    // A short write continues from where it stopped, and EINTR retries. fsync runs before success
    // is reported, so the line is on disk first.
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string(std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

} // namespace

std::string JournalPath(Profile& profile) {
    if (auto chosen = profile.GetString(kSettingsSection, kJournalFileValue);
        chosen && !chosen->empty())
        return *chosen;
    const std::string folder = stateFolder();
    // With no state folder, the journal is a relative name in the working directory.
    if (folder.empty()) return "journal.jsonl";
    return folder + "/tessan3/journal.jsonl";
}

std::string JournalTimeNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // The milliseconds are the epoch time modulo 1000: an instant 250 ms past a second ends in
    // ".250Z".
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    // gmtime_r gives UTC fields, so the year needs +1900 and the month +1.
    gmtime_r(&seconds, &utc);
    return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
}

Journal::Journal(std::string path, std::string program)
    : path_(std::move(path)), program_(std::move(program)) {}

std::optional<std::string> Journal::Append(JournalEntry entry) const {
    // Only empty fields are filled; values the caller supplied are kept.
    if (entry.time.empty()) entry.time = JournalTimeNow();
    if (entry.user.empty()) entry.user = loginName();
    if (entry.program.empty()) entry.program = program_;
    const std::filesystem::path file(path_);
    std::error_code ec;
    // A failure to create the folder is ignored here; open reports it.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return path_ + ": " + std::strerror(errno);
    flock(fd, LOCK_EX); // a reader never sees half a line of another program's write
    auto error = appendLine(fd, JournalLine(entry) + "\n");
    // Closing the descriptor also releases the lock.
    close(fd);
    if (error) return path_ + ": " + *error;
    return std::nullopt;
}

std::string JournalLine(const JournalEntry& e) {
    // Always the same ten keys. before and after are null when absent.
    const json line = {{"time", e.time},
                       {"user", e.user},
                       {"program", e.program},
                       {"module", e.module},
                       {"write", e.write},
                       {"before", bytesValue(e.before)},
                       {"after", bytesValue(e.after)},
                       {"result", e.result},
                       {"outcome", e.outcome},
                       {"detail", e.detail}};
    // Module texts are bytes, not always UTF-8: replaced rather than refused.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<JournalEntry> ParseJournalLine(std::string_view line) {
    // With exceptions off, bad text yields a discarded value, which the object check then rejects.
    const json value = json::parse(line, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto time = text("time"), module = text("module"), write = text("write");
    const auto result = value.find("result");
    // time, module and write must be strings and result an integer. The other text fields default
    // to empty.
    if (!time || !module || !write || result == value.end() || !result->is_number_integer())
        return std::nullopt;
    JournalEntry e;
    e.time = *time, e.module = *module, e.write = *write;
    e.user = text("user").value_or("");
    e.program = text("program").value_or("");
    e.outcome = text("outcome").value_or("");
    e.detail = text("detail").value_or("");
    e.result = result->get<int32_t>();
    // A before or after that is null or not a string is read as absent.
    if (auto it = value.find("before"); it != value.end()) e.before = bytesOf(*it);
    if (auto it = value.find("after"); it != value.end()) e.after = bytesOf(*it);
    return e;
}

std::optional<std::string> ReadJournal(const std::string& path, JournalContents& contents) {
    contents = {};
    std::error_code ec;
    // A missing file is not an error: contents stay empty. If the existence check itself fails,
    // the code goes on, and the open reports the problem.
    if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + ": " + std::strerror(errno);
    for (std::string line; std::getline(in, line);) {
        // Blank lines are skipped without being counted as unreadable.
        if (line.empty()) continue;
        if (auto entry = ParseJournalLine(line))
            contents.entries.push_back(std::move(*entry));
        else
            ++contents.unreadableLines;
    }
    if (in.bad()) return path + ": cannot be read";
    return std::nullopt;
}

} // namespace app
