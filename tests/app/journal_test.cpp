// The journal of module writes: where it is, what a line holds, and that appends from several
// programs at once neither tear nor lose a line.
#include "app/journal.h"
#include "app/profile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh directory from mkdtemp, and TearDown deletes the whole tree,
// including folders that Append created, so no journal file carries over from one test to the
// next.
class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so after the call the array holds the path of the
        // directory it created.
        char dir[] = "/tmp/tessan3-journal-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

// Sets an environment variable for the life of the scope.
class ScopedEnv {
  public:
    // The old value is saved before it is overwritten, so the destructor can put it back; a null
    // value unsets the variable for the life of the scope.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // If the variable did not exist before, it is unset rather than left holding the test's value.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name passed in must outlive this object; the string
    // literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(JournalTest, PathFromTheProfileElseTheStateFolder) {
    app::MemoryProfile profile;
    {
        ScopedEnv xdg("XDG_STATE_HOME", "/var/tmp/state");
        // An absolute XDG_STATE_HOME gets tessan3/journal.jsonl appended.
        EXPECT_EQ(app::JournalPath(profile), "/var/tmp/state/tessan3/journal.jsonl");
    }
    {
        // A relative XDG_STATE_HOME is passed over, and the path falls back to HOME with
        // .local/state below it.
        ScopedEnv xdg("XDG_STATE_HOME", "relative/is/ignored");
        ScopedEnv home("HOME", "/home/tech");
        EXPECT_EQ(app::JournalPath(profile), "/home/tech/.local/state/tessan3/journal.jsonl");
    }
    // This runs after both scopes have restored the environment; the profile's value is then used
    // exactly as written.
    profile.WriteString(app::kSettingsSection, app::kJournalFileValue, "/srv/plant/journal.jsonl");
    EXPECT_EQ(app::JournalPath(profile), "/srv/plant/journal.jsonl");
}

TEST_F(JournalTest, AnEntryComesBackAsWritten) {
    // The folder "new folder" does not exist yet, so the successful Append below shows the journal
    // creates missing parent folders.
    const app::Journal journal(dir_ + "/new folder/journal.jsonl", "tessan3-cli");
    app::JournalEntry e;
    e.module = "00:E0:62:11:22:33";
    e.write = "name";
    // The before value holds a byte that is not valid UTF-8 and ends in a zero; the read-back
    // compares it byte for byte, so raw bytes must round-trip.
    e.before = std::vector<uint8_t>{'P', 'u', 'm', 'p', 0xE9, 0};
    e.after = std::vector<uint8_t>{'L', 'i', 'n', 'e', 0};
    e.outcome = "ok";
    e.detail = "Pump\xE9 -> Line"; // module bytes, not UTF-8
    ASSERT_EQ(journal.Append(e), std::nullopt);
    // This entry sets a result but no before or after, and those come back as nullopt, not as
    // empty vectors.
    app::JournalEntry op;
    op.module = e.module;
    op.write = "restore-factory";
    op.result = 0x800F;
    op.outcome = "Error 0x800F";
    ASSERT_EQ(journal.Append(op), std::nullopt);

    app::JournalContents read;
    ASSERT_EQ(app::ReadJournal(journal.path(), read), std::nullopt);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.unreadableLines, 0u);
    const app::JournalEntry& first = read.entries[0];
    EXPECT_EQ(first.program, "tessan3-cli");
    // The user and program fields are filled in by the journal, not taken from the entry.
    EXPECT_FALSE(first.user.empty());
    // The time comes from the clock at append, so only its width of 24 characters and the trailing
    // Z are checked.
    EXPECT_EQ(first.time.size(), std::string("2026-12-13T13:45:10.250Z").size()) << first.time;
    EXPECT_EQ(first.time.back(), 'Z');
    EXPECT_EQ(first.before, e.before);
    EXPECT_EQ(first.after, e.after);
    EXPECT_EQ(first.write, "name");
    EXPECT_EQ(first.outcome, "ok");
    EXPECT_EQ(read.entries[1].before, std::nullopt);
    EXPECT_EQ(read.entries[1].after, std::nullopt);
    EXPECT_EQ(read.entries[1].result, 0x800F);
}

TEST_F(JournalTest, ReadingSkipsWhatIsNotAnEntry) {
    const std::string path = dir_ + "/journal.jsonl";
    app::JournalContents read;
    EXPECT_EQ(app::ReadJournal(path, read), std::nullopt) << "a missing journal is empty";
    EXPECT_TRUE(read.entries.empty());
    const app::Journal journal(path, "tessan3");
    ASSERT_EQ(journal.Append({.module = "00:E0:62:00:00:01", .write = "ip-setup"}), std::nullopt);
    // Written directly to the file: a line that is not JSON, an object holding only a time, a
    // blank line, and a torn object with no newline after it.
    std::ofstream(path, std::ios::app) << "not json\n{\"time\":\"x\"}\n\n{\"time\":\"2026";
    ASSERT_EQ(journal.Append({.module = "00:E0:62:00:00:02", .write = "name"}), std::nullopt);
    ASSERT_EQ(app::ReadJournal(path, read), std::nullopt);
    EXPECT_EQ(read.entries.size(), 1u) << "the torn line swallows the next one's start";
    // The three unreadable lines are the non-JSON line, the time-only object, and the torn object
    // merged with the next Append; the blank line is skipped without being counted.
    EXPECT_EQ(read.unreadableLines, 3u);
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenSaysWhy) {
    // Because a regular file stands where a folder is needed, the journal cannot be created, and
    // the error text begins with the path followed by ": ".
    std::ofstream(dir_ + "/a file") << "x";
    const app::Journal journal(dir_ + "/a file/journal.jsonl", "tessan3");
    const auto error = journal.Append({.module = "00:E0:62:00:00:01", .write = "name"});
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("a file/journal.jsonl: "), std::string::npos) << *error;
}

TEST_F(JournalTest, ConcurrentAppendsKeepEveryLineWhole) {
    const std::string path = dir_ + "/journal.jsonl";
    constexpr int kWriters = 4, kLines = 200;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        // Each child exits with _exit so it runs no destructors and flushes none of the stdio
        // buffers it inherited from the test process.
        const pid_t pid = fork();
        if (pid == 0) {
            const app::Journal journal(path, "writer " + std::to_string(w));
            app::JournalEntry e{.module = "00:E0:62:00:00:0" + std::to_string(w), .write = "nodes"};
            e.after = std::vector<uint8_t>(1536, static_cast<uint8_t>(w)); // a long line
            for (int i = 0; i < kLines; ++i)
                if (journal.Append(e)) _exit(1);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    app::JournalContents read;
    ASSERT_EQ(app::ReadJournal(path, read), std::nullopt);
    EXPECT_EQ(read.unreadableLines, 0u);
    // 4 writers times 200 lines gives 800 entries, all of them whole.
    ASSERT_EQ(read.entries.size(), static_cast<size_t>(kWriters * kLines));
    for (const auto& e : read.entries) {
        ASSERT_TRUE(e.after.has_value());
        EXPECT_EQ(e.program, "writer " + std::string(1, e.module.back()));
        // Subtracting '0' turns the module's last digit into its value, for example '3' - '0' = 3,
        // the byte that writer 3 wrote.
        EXPECT_EQ(e.after->front(), e.module.back() - '0');
    }
}

} // namespace
