// labels: unit
// The window's profile file read in plain C++: sections, escaped keys, quoted and escaped
// values, the '@' forms, comments, and the values that read as absent; the profile's integer
// rule; where the file lies; and reading it into a profile that keeps every value as text.
#include "app/profile.h"
#include "app/profile_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace app;

namespace {

// The one value a line under [Settings] gives, or nothing.
std::optional<std::string> valueOf(const std::string& line) {
    // The line is wrapped under a [Settings] header so it parses as a key in a section; no entry
    // at all means the line was a comment, had no '=', or held a value that reads as absent.
    const auto entries = ParseProfileText("[Settings]\n" + line + "\n");
    if (entries.empty()) return std::nullopt;
    // One line must give exactly one entry; if it gave more, the test still checks the last.
    EXPECT_EQ(entries.size(), 1u) << line;
    return entries.back().value;
}

// Sets an environment variable for the life of the scope (unset: nullptr).
class ScopedVariable {
  public:
    // The old value is copied into a string at once, because POSIX lets a later setenv or unsetenv
    // overwrite the text getenv returned; a null value unsets the variable instead of setting it.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the variable as it was, unsetting it if it had no value; nested scopes undo in
    // reverse order because destructors run last-made first.
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    // A copy would restore the same variable a second time, so copying is refused.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Makes a fresh folder under /tmp and deletes it with its contents at the end of the scope; if
// mkdtemp fails, the path stays empty.
class TempFolder {
  public:
    TempFolder() {
        // A writable array is needed because mkdtemp replaces the X's in place with a unique name.
        char pattern[] = "/tmp/tessan-profile-file-XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace

TEST(ProfileFile, ValuesAsTheWindowWritesThem) {
    struct Case {
        const char* line;
        std::optional<std::string> value;
    };
    // Escapes follow C rules: \x reads every hex digit that follows, so \x4142 is the single
    // character U+4142, and \101 is octal for 'A'; an unquoted comma makes a list, and list,
    // @Variant, @Rect, @Size and @Point values are neither text nor integer, so they read as
    // absent.
    const Case cases[] = {
        {"Transport=32", "32"},
        {"ImagesFolder=/srv/plant images/Images", "/srv/plant images/Images"},
        {"COM1Device=\" /dev/ttyUSB0\"", " /dev/ttyUSB0"},
        {"A=\"a, b; c = d\"", "a, b; c = d"},
        {"A=\"quote \\\" and backslash \\\\ \"", "quote \" and backslash \\ "},
        {"A=a\\tb\\x1\\x31\\x63", "a\tb\x01"
                                  "1c"},
        {"A=\\0\\x41", std::string("\0A", 2)},
        {"A=\\a\\b\\f\\n\\r\\v\\'\\?", "\a\b\f\n\r\v'?"},
        {"A=\\101\\x4142", "A\u4142"},
        {"A=caf\xC3\xA9 \xE4\xB8\xAD", "caf\u00E9 \u4E2D"},
        {"A=@@home", "@home"},
        {"A=@String(plain)", "plain"},
        {"A=@ByteArray(\\0\\x1\\x2\\x41\\x39\\xff\\x7f)", std::string("\0\x01\x02"
                                                                      "A9\xFF\x7F",
                                                                      7)},
        {"A=\"@ByteArray(q)\"", "q"},
        {"A=@home", "@home"}, // written by hand: no form, the text itself
        {"A=", ""},
        {"  A  =  hello world  ", "hello world"},
        {"A=1 ; a comment", "1"},
        {"A=a;b", "a"},
        {"A=a\r", "a"},
        {"A=x\xFFy", "x\uFFFDy"}, // a byte that is no UTF-8
        // No text or integer: absent.
        {"A=a, b", std::nullopt},
        {"A=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQList<int>)", std::nullopt},
        {"A=@Invalid()", std::nullopt},
        {"A=@Rect(1 2 3 4)", std::nullopt},
        {"A=@Size(3 4)", std::nullopt},
        {"A=@Point(1 2)", std::nullopt},
        {"; A=1", std::nullopt},
        {"# A=1", std::nullopt},
        {"A 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueOf(c.line), c.value) << c.line;
}

// Keys before any section and keys under [General] both land in section ""; [%General] is the
// escaped way to name a real section called General.
TEST(ProfileFile, SectionsAndKeys) {
    const auto entries = ParseProfileText("top=1\n"
                                          "[General]\n"
                                          "alsoTop=2\n"
                                          "[%General]\n"
                                          "x=3\n"
                                          "[Settings]\n"
                                          "Window%20Position=4\n"
                                          "per%25cent=5\n"
                                          "uni%E9%U4E2D=6\n"
                                          "Sub\\Key=7\n"
                                          "%zz=8\n"
                                          "[settings]\n"
                                          "Transport=9\n"
                                          "[My%20Section] ; comment\n"
                                          "y=10\n");
    // In keys, %XX takes two hex digits and %U takes four, and a backslash becomes '/'; section
    // names keep their case, so [settings] stays apart from [Settings].
    const std::vector<std::vector<std::string>> expected = {
        {"", "top", "1"},
        {"", "alsoTop", "2"},
        {"General", "x", "3"},
        {"Settings", "Window Position", "4"},
        {"Settings", "per%cent", "5"},
        {"Settings", "uni\u00E9\u4E2D", "6"},
        {"Settings", "Sub/Key", "7"},
        {"Settings", "%zz", "8"}, // no escape: as written
        {"settings", "Transport", "9"},
        {"My Section", "y", "10"},
    };
    // Asserted first so the indexed loop below stays in range.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t k = 0; k < entries.size(); ++k)
        EXPECT_EQ((std::vector<std::string>{entries[k].section, entries[k].name, entries[k].value}),
                  expected[k])
            << k;
}

// Integers are decimal only, with an optional single sign and spaces or tabs around them, and must
// fit in int64_t.
TEST(ProfileFile, IntegersAsTheProfileReadsThem) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    // "-9223372036854775808" is exactly INT64_MIN and fits, while "9223372036854775808" is one
    // past INT64_MAX and so reads as absent instead of wrapping.
    const Case cases[] = {
        {"32", 32},
        {" 42 ", 42},
        {"\t5", 5},
        {"+7", 7},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {"42abc", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(ProfileFile, AMemoryProfileKeepsEveryValueAsText) {
    MemoryProfile profile;
    // Every write is stored as text: 32 is kept as "32", which is why GetBinary below returns the
    // bytes '3' and '2'.
    profile.WriteInt(kSettingsSection, kTransportValue, 32);
    profile.WriteString(kSettingsSection, kCommPortValue, " 3 ");
    profile.WriteBinary(kSettingsSection, "Bytes", {'1', '2'});
    profile.WriteString(kSettingsSection, kBroadcastValue, "127.0.0.1");
    EXPECT_EQ(profile.GetString(kSettingsSection, kTransportValue), "32");
    EXPECT_EQ(profile.GetBinary(kSettingsSection, kTransportValue),
              (std::vector<uint8_t>{'3', '2'}));
    EXPECT_EQ(profile.GetInt(kSettingsSection, kCommPortValue), 3);
    EXPECT_EQ(profile.GetInt(kSettingsSection, "Bytes"), 12);
    EXPECT_EQ(profile.GetInt(kSettingsSection, kBroadcastValue), std::nullopt);
    EXPECT_EQ(profile.GetString(kSettingsSection, "Missing"), std::nullopt);
    EXPECT_EQ(profile.GetString("Other", kTransportValue), std::nullopt);
    // Each Write call counts once, whatever its type.
    EXPECT_EQ(profile.writes, 4);
}

// The variable named by kProfileFileVariable wins over everything; otherwise XDG_CONFIG_HOME is
// used if it is absolute; otherwise HOME/.config; with neither, the path is empty.
TEST(ProfileFile, WhereTheFileLies) {
    ScopedVariable home("HOME", "/home/tech");
    {
        ScopedVariable named(std::string(kProfileFileVariable).c_str(), "/tmp/demo.conf");
        ScopedVariable xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(ProfileFilePath(), "/tmp/demo.conf");
    }
    // Unset for the rest of the test, so the cases below fall back to the XDG and HOME rules.
    ScopedVariable named(std::string(kProfileFileVariable).c_str(), nullptr);
    {
        ScopedVariable xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(ProfileFilePath(), "/cfg/Veltrac Engineering/Tessan 3.conf");
    }
    {
        ScopedVariable xdg("XDG_CONFIG_HOME", "relative/cfg"); // not absolute: not used
        EXPECT_EQ(ProfileFilePath(), "/home/tech/.config/Veltrac Engineering/Tessan 3.conf");
    }
    ScopedVariable xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(ProfileFilePath(), "/home/tech/.config/Veltrac Engineering/Tessan 3.conf");
    ScopedVariable noHome("HOME", nullptr);
    EXPECT_EQ(ProfileFilePath(), "");
}

TEST(ProfileFile, ReadingTheFile) {
    TempFolder folder;
    const std::string path = folder.path() + "/Tessan 3.conf";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before it is read.
    std::ofstream(path) << "[Settings]\nTransport=32\nImagesFolder=/srv/images\nTransport=4\n";
    MemoryProfile profile;
    std::string error;
    ASSERT_TRUE(ReadProfileFile(path, profile, error)) << error;
    // A key given twice keeps its later value: Transport=4 replaces Transport=32.
    EXPECT_EQ(profile.GetInt(kSettingsSection, kTransportValue), 4); // the later one
    EXPECT_EQ(profile.GetString(kSettingsSection, kImagesFolderValue), "/srv/images");

    MemoryProfile none;
    // A missing file is not an error: it succeeds and writes nothing into the profile.
    EXPECT_TRUE(ReadProfileFile(folder.path() + "/missing.conf", none, error));
    EXPECT_EQ(none.writes, 0);

    // A folder in the file's place cannot be read, and says so with its name.
    EXPECT_FALSE(ReadProfileFile(folder.path(), none, error));
    // The message names the path, so a person can tell which file failed.
    EXPECT_NE(error.find(folder.path()), std::string::npos) << error;
}
