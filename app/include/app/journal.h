// The journal of module writes: one JSON line for every write to a module (a settings record, a
// maintenance operation, an image update), with who wrote what when, the bytes before and after,
// and the result. Lines are only appended, never rewritten, so an auditor can trust what stands.
//
// Where it is: the profile's JournalFile value; else $XDG_STATE_HOME/tessan3/journal.jsonl, else
// ~/.local/state/tessan3/journal.jsonl.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class Profile;

inline constexpr std::string_view kJournalFileValue = "JournalFile";

struct JournalEntry {
    std::string time{};    // UTC, "2026-12-13T13:45:10.250Z"; Append fills it when empty
    std::string user{};    // the login name; Append fills it when empty
    std::string program{}; // "tessan3", "tessan3-cli"
    std::string module{};  // Ethernet address, "00:E0:62:11:22:33"
    std::string write{};   // the record or operation: "name", "ip-setup", "firmware-update", ...
    std::optional<std::vector<uint8_t>> before{}; // the bytes as last read; none when unknown
    std::optional<std::vector<uint8_t>> after{};  // the bytes written; none for an operation
    int32_t result = 0;                           // the library's result code
    std::string outcome{};                        // "ok", or the failure in words
    std::string detail{};                         // what a person reads, e.g. "4.1.7 -> 4.2.0"
};

// The journal's file: the profile's choice, else the per-user state folder.
std::string JournalPath(Profile& profile);

class Journal {
  public:
    Journal(std::string path, std::string program);
    const std::string& path() const { return path_; }
    const std::string& program() const { return program_; }
    void SetPath(std::string path) { path_ = std::move(path); }
    void SetProgram(std::string program) { program_ = std::move(program); }

    // Appends one line (the folder made when missing); the error in words when it cannot.
    std::optional<std::string> Append(JournalEntry entry) const;

  private:
    std::string path_;
    std::string program_;
};

// One line of the journal as JSON text (no line break), and back; nothing when the line is not
// an entry.
std::string JournalLine(const JournalEntry& entry);
std::optional<JournalEntry> ParseJournalLine(std::string_view line);

struct JournalContents {
    std::vector<JournalEntry> entries;
    size_t unreadableLines = 0; // lines that are not entries (a torn last line, a hand edit)
};
// The whole journal; a missing file is an empty journal; the error in words when it cannot be
// read.
std::optional<std::string> ReadJournal(const std::string& path, JournalContents& contents);

// The present time as the journal writes it.
std::string JournalTimeNow();

} // namespace app
