// The per-user profile kept in QSettings: organisation "Veltrac Engineering", application
// "Tessan 3" (~/.config/Veltrac Engineering/Tessan 3.conf), or an INI file named by
// TESSAN3_SETTINGS, so that a demo or a test session leaves the person's own settings alone.
#pragma once

#include "app/profile.h"

#include <QSettings>

#include <memory>

class CQtProfile : public app::Profile {
  public:
    // The person's profile, or the file TESSAN3_SETTINGS names.
    CQtProfile();
    // The profile in an INI file.
    explicit CQtProfile(const QString& iniPath);

    std::optional<int64_t> GetInt(std::string_view section, std::string_view name) override;
    std::optional<std::string> GetString(std::string_view section, std::string_view name) override;
    std::optional<std::vector<uint8_t>> GetBinary(std::string_view section,
                                                  std::string_view name) override;
    void WriteInt(std::string_view section, std::string_view name, int64_t value) override;
    void WriteString(std::string_view section, std::string_view name,
                     std::string_view value) override;
    void WriteBinary(std::string_view section, std::string_view name,
                     const std::vector<uint8_t>& value) override;

    QSettings& settings() { return *settings_; }

  private:
    std::unique_ptr<QSettings> settings_;
};

inline constexpr const char* kOrganisation = "Veltrac Engineering";
inline constexpr const char* kApplication = "Tessan 3";
inline constexpr const char* kSettingsFileVariable = "TESSAN3_SETTINGS";
