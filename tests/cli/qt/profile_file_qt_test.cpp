// labels: unit
// The core's reader of the window's settings against Qt's own QSettings: every value QSettings
// writes (texts with blanks, quotes, separators, control and non-ASCII characters, a leading
// '@', integers, bytes of every value, keys with blanks and escapes) reads back the same, and
// the file the terminal looks for is the one QSettings keeps for the window.
#include "app/profile.h"
#include "app/profile_file.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Converts UTF-8 std::string to QString for QSettings names and values.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Each test gets its own temporary directory, which TearDown removes with the written file.
class QtProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessan-qsettings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes with QSettings, reads with the core's reader.
    app::MemoryProfile written(const std::vector<std::pair<std::string, QVariant>>& values) {
        // The QSettings object lives only in the inner block; its destructor writes pending values
        // to the file, so the file is complete before the core reads it.
        const std::string path = dir_ + "/written.conf";
        {
            QSettings settings(q(path), QSettings::IniFormat);
            for (const auto& [key, value] : values)
                settings.setValue(q(key), value);
        }
        app::MemoryProfile profile;
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; on failure the profile is returned as it is and the later checks report the
        // missing values.
        EXPECT_TRUE(app::ReadProfileFile(path, profile, error)) << error;
        return profile;
    }

    std::string dir_;
};

} // namespace

// Each text goes under its own key, Text0 to Text13, and must come back byte for byte, including a
// lone "@" prefix, the empty text and a digit string that must stay text.
TEST_F(QtProfileFileTest, TextsReadBackAsWritten) {
    const std::vector<std::string> texts = {
        "plain",
        "/srv/plant images/Images",
        " leading and trailing blanks ",
        "a,b;c=d",
        "quote \" and backslash \\ and 'single'",
        std::string("tab\tnew\nline\rbell\a\x01\x1F") + "2f",
        "caf\u00E9 \u4E2D \U0001F600",
        "@at the start",
        "@@two",
        "@ByteArray(not bytes)",
        "#hash",
        ";semicolon",
        "",
        "12345678901234567890",
    };
    std::vector<std::pair<std::string, QVariant>> values;
    // The key index k ties each read-back value to texts[k], so a failure message shows which text
    // broke.
    for (size_t k = 0; k < texts.size(); ++k)
        values.push_back({"Settings/Text" + std::to_string(k), QVariant(q(texts[k]))});
    app::MemoryProfile profile = written(values);
    for (size_t k = 0; k < texts.size(); ++k)
        EXPECT_EQ(profile.GetString("Settings", "Text" + std::to_string(k)), texts[k])
            << '"' << texts[k] << '"';
}

TEST_F(QtProfileFileTest, IntegersAndBytesReadBackAsWritten) {
    // Bytes 0 to 255 in order, so every byte value has to survive being written by QSettings and
    // read back.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(static_cast<char>(b));
    // Includes both ends of the 64-bit range, so the reader must parse values as wide as
    // qlonglong.
    const std::vector<int64_t> numbers = {0, 1, 32, -5, INT64_MAX, INT64_MIN};
    std::vector<std::pair<std::string, QVariant>> values = {
        {"Settings/Window Position", QVariant(everyByte)},
        {"Settings/Digits", QVariant(QByteArray("0123456789abcdef"))},
        {"Settings/Empty", QVariant(QByteArray())},
    };
    for (size_t k = 0; k < numbers.size(); ++k)
        values.push_back(
            {"Settings/Number" + std::to_string(k), QVariant(static_cast<qlonglong>(numbers[k]))});
    app::MemoryProfile profile = written(values);
    const auto bytes = profile.GetBinary("Settings", "Window Position");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, std::vector<uint8_t>(everyByte.begin(), everyByte.end()));
    // Bytes that QSettings writes as a byte array read back as the same text through GetString.
    EXPECT_EQ(profile.GetString("Settings", "Digits"), "0123456789abcdef");
    // An empty byte array must read back as an empty vector, not as a missing value.
    EXPECT_EQ(profile.GetBinary("Settings", "Empty"), std::vector<uint8_t>{});
    for (size_t k = 0; k < numbers.size(); ++k)
        EXPECT_EQ(profile.GetInt("Settings", "Number" + std::to_string(k)), numbers[k]);
}

// A slash splits section from key only once: "Settings/Sub/Key" gives key "Sub/Key", and "top"
// with no slash lands in the "" section.
TEST_F(QtProfileFileTest, KeysAndSectionsReadBackAsWritten) {
    app::MemoryProfile profile = written({
        {"Settings/COM1Device", QVariant(QString("/dev/ttyUSB0"))},
        {"Settings/per%cent & more", QVariant(1)},
        {"Settings/uni\u00E9\u4E2D", QVariant(2)},
        {"Settings/Sub/Key", QVariant(3)},
        {"General/x", QVariant(4)},
        {"top", QVariant(5)},
    });
    EXPECT_EQ(profile.GetString("Settings", "COM1Device"), "/dev/ttyUSB0");
    EXPECT_EQ(profile.GetInt("Settings", "per%cent & more"), 1);
    EXPECT_EQ(profile.GetInt("Settings", "uni\u00E9\u4E2D"), 2);
    EXPECT_EQ(profile.GetInt("Settings", "Sub/Key"), 3);
    EXPECT_EQ(profile.GetInt("General", "x"), 4);
    EXPECT_EQ(profile.GetInt("", "top"), 5);
}

TEST_F(QtProfileFileTest, TheFileIsTheOneTheWindowKeeps) {
    const std::string config = dir_ + "/config";
    // Both variables are saved so they can be put back afterwards; the EXPECTs do not abort, so
    // the restore lines always run.
    const std::string variable(app::kProfileFileVariable);
    const char* oldNamed = std::getenv(variable.c_str());
    const std::string keptNamed = oldNamed ? oldNamed : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptConfig = oldConfig ? oldConfig : "";
    // With the profile variable unset, ProfilePath must fall back on XDG_CONFIG_HOME, as QSettings
    // does.
    unsetenv(variable.c_str());
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const QSettings window(q(std::string(app::kProfileOrganisation)),
                           q(std::string(app::kProfileApplication)));
    EXPECT_EQ(app::ProfileFilePath(), window.fileName().toStdString());
    // Organisation and application name become the folder and file name under the configuration
    // folder.
    EXPECT_EQ(app::ProfileFilePath(), config + "/Veltrac Engineering/Tessan 3.conf");
    if (oldNamed) setenv(variable.c_str(), keptNamed.c_str(), 1);
    // XDG_CONFIG_HOME is set back to its old value, or unset if it had none.
    oldConfig ? setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}
