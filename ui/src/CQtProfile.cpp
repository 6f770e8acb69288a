/*
 * Stores the per-user profile in a QSettings object chosen at construction, either the native
 * per-user store or an INI file. Each section and name pair becomes one slash-joined key, so a
 * section acts as a QSettings group. Reads return nothing when the key is absent or, for integers,
 * when the value does not convert. Every write is synced at once.
 */
#include "CQtProfile.h"

namespace {

// For example, section "Link" and name "Port" give the key "Link/Port".
QString key(std::string_view section, std::string_view name) {
    return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + '/' +
           QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

CQtProfile::CQtProfile() {
    const QString file = qEnvironmentVariable(kSettingsFileVariable);
    // An unset or empty variable falls back to the native per-user store.
    if (!file.isEmpty())
        settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
    else
        settings_ = std::make_unique<QSettings>(kOrganisation, kApplication);
}

CQtProfile::CQtProfile(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

std::optional<int64_t> CQtProfile::GetInt(std::string_view section, std::string_view name) {
    const QVariant v = settings_->value(key(section, name));
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // A stored text such as "abc" fails the conversion and counts as absent, just like a missing
    // key.
    if (!v.isValid() || !ok) return std::nullopt;
    return n;
}

std::optional<std::string> CQtProfile::GetString(std::string_view section, std::string_view name) {
    const QVariant v = settings_->value(key(section, name));
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
}

std::optional<std::vector<uint8_t>> CQtProfile::GetBinary(std::string_view section,
                                                          std::string_view name) {
    const QVariant v = settings_->value(key(section, name));
    if (!v.isValid()) return std::nullopt;
    const QByteArray bytes = v.toByteArray();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void CQtProfile::WriteInt(std::string_view section, std::string_view name, int64_t value) {
    settings_->setValue(key(section, name), static_cast<qlonglong>(value));
    // Syncing after each write puts the value in storage before the call returns, at the cost of
    // one write per value.
    settings_->sync();
}

void CQtProfile::WriteString(std::string_view section, std::string_view name,
                             std::string_view value) {
    settings_->setValue(key(section, name),
                        QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    settings_->sync();
}

void CQtProfile::WriteBinary(std::string_view section, std::string_view name,
                             const std::vector<uint8_t>& value) {
    settings_->setValue(key(section, name), QByteArray(reinterpret_cast<const char*>(value.data()),
                                                       static_cast<qsizetype>(value.size())));
    settings_->sync();
}
