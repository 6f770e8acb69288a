/*
 * Turns a module's settings records into a JSON backup file and back, compares backups, and plans
 * what a restore or clone has to write. BackupText writes a readable settings section beside raw
 * hex records, and ParseBackup takes only the hex records, each mapped to a known record of the
 * right size. RestorePlan, ClonedRecords and SameBackup work on record sets through Significant,
 * and the file helpers write atomically and read whole files.
 */
#include "app/module_backup.h"

#include "app/journal.h"
#include "app/net_device.h"
#include "app/settings_fields.h"
#include "app/text_format.h"

#include "nliwire/ethernet_address.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace app {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kFormat = "tessan3-module-backup";
constexpr int kFormatVersion = 1;

// Must be called right after the failing call, before anything else can change errno.
std::string errnoText(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

} // namespace

ModuleBackup BackupOf(const CNetDevice& device, RecordSet records, std::string program) {
    ModuleBackup b;
    b.mac = nli::EthernetAddressText(device.macAddress());
    b.kind = KindOf(device);
    b.model = device.modelName();
    b.firmware = firmware::VersionText(device.firmwareVersion());
    b.bootLoader = firmware::VersionText(device.bootLoaderVersion());
    b.time = JournalTimeNow();
    b.program = std::move(program);
    b.records = std::move(records);
    return b;
}

// Time and program are left out, so two backups of an unchanged module taken at different times
// compare equal.
bool SameBackup(const ModuleBackup& a, const ModuleBackup& b) {
    const auto same = [](const RecordSet& x, const RecordSet& y) {
        // Pairs are compared in iteration order and both sets must have the same length, so a
        // record missing on one side makes them differ; bytes are compared after Significant, so
        // bytes after a string's terminator do not count.
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
            return p.first == q.first &&
                   Significant(p.first, p.second) == Significant(q.first, q.second);
        });
    };
    return a.mac == b.mac && a.kind == b.kind && a.model == b.model && a.firmware == b.firmware &&
           a.bootLoader == b.bootLoader && same(a.records, b.records);
}

std::string BackupFileName(const std::string& mac) {
    const auto address = nli::ParseEthernetAddress(mac);
    // A parsed address is re-rendered by EthernetAddressText with '\0' as its second argument;
    // text that does not parse is used as given.
    return (address ? nli::EthernetAddressText(*address, '\0') : mac) + ".json";
}

std::string BackupText(const ModuleBackup& b) {
    json settings = json::object();
    // The settings section is a readable decoding for people; ParseBackup reads only the records
    // section.
    for (const SettingField& f : DecodeRecords(b.kind, b.records))
        settings[f.key] = f.text;
    json records = json::object();
    for (const auto& [record, bytes] : b.records)
        records[std::string(InfoOf(record).key)] = HexBytes(bytes);
    const json file = {
        {"format", kFormat},
        {"version", kFormatVersion},
        {"time", b.time},
        {"program", b.program},
        {"module",
         {{"mac", b.mac},
          {"family", b.kind.family},
          {"platform", b.kind.platform},
          {"second_generation", b.kind.secondGeneration},
          {"model", b.model},
          {"firmware", b.firmware},
          {"boot_loader", b.bootLoader}}},
        {"settings", settings},
        {"records", records},
    };
    // Indented by two spaces, with non-ASCII left unescaped and invalid UTF-8 replaced rather than
    // thrown on.
    return file.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Checked<ModuleBackup> ParseBackup(const std::string& text) {
    // With exceptions off, text that is not JSON parses to a discarded value, which the object
    // check below refuses.
    const json file = json::parse(text, nullptr, false);
    auto refuse = [](std::string why) {
        return Checked<ModuleBackup>{std::nullopt, std::move(why)};
    };
    if (!file.is_object()) return refuse("not a JSON object");
    if (file.value("format", "") != kFormat)
        return refuse("not a module backup (no \"format\": \"" + std::string(kFormat) + "\")");
    // Any integer version up to kFormatVersion is accepted; a newer one is refused.
    if (!file["version"].is_number_integer() || file["version"].get<int>() > kFormatVersion)
        return refuse("a backup format this program does not know (version " +
                      file["version"].dump() + ")");
    const json& module = file["module"];
    const json& records = file["records"];
    if (!module.is_object() || !records.is_object()) return refuse("no \"module\" or \"records\"");
    ModuleBackup b;
    b.mac = module.value("mac", "");
    if (!nli::ParseEthernetAddress(b.mac)) return refuse("no Ethernet address in \"module\"");
    if (!module["family"].is_number_unsigned() || !module["platform"].is_number_unsigned() ||
        !module["second_generation"].is_boolean())
        return refuse("no family, platform or generation in \"module\"");
    b.kind = {module["family"].get<uint8_t>(), module["platform"].get<uint8_t>(),
              module["second_generation"].get<bool>()};
    b.model = module.value("model", "");
    b.firmware = module.value("firmware", "");
    b.bootLoader = module.value("boot_loader", "");
    b.time = file.value("time", "");
    b.program = file.value("program", "");
    for (const auto& [key, value] : records.items()) {
        const auto record = RecordByKey(key);
        if (!record) return refuse("an unknown record \"" + key + "\"");
        // Each record must be a hex string of exactly its table size; e.g. a four-byte module-id
        // given as three bytes is refused.
        auto bytes = value.is_string() ? ParseHexBytes(value.get<std::string>()) : std::nullopt;
        if (!bytes || bytes->size() != InfoOf(*record).size)
            return refuse("record \"" + key + "\" is not " + std::to_string(InfoOf(*record).size) +
                          " bytes in hexadecimal");
        b.records[*record] = std::move(*bytes);
    }
    return {std::move(b), ""};
}

// Returns no value when the device's family, platform and generation equal the backup's; otherwise
// it returns a sentence naming both kinds.
std::optional<std::string> KindMismatch(const ModuleBackup& backup, const CNetDevice& device) {
    const ModuleKind kind = KindOf(device);
    if (backup.kind == kind) return std::nullopt;
    auto text = [](const ModuleKind& k, const std::string& model) {
        return Format("%s (family %u, platform %u, %s generation)", model.c_str(), k.family,
                      k.platform, k.secondGeneration ? "second" : "first");
    };
    return "the backup is of a " + text(backup.kind, backup.model) + ", " +
           nli::EthernetAddressText(device.macAddress()) + " is a " +
           text(kind, device.modelName());
}

std::vector<RecordWrite> RestorePlan(const ModuleKind& kind, const RecordSet& wanted,
                                     const RecordSet& current) {
    std::vector<RecordWrite> writes;
    // Walking RecordsOf keeps the table's write order and drops records this kind of module does
    // not have, even if the backup holds them.
    for (Record record : RecordsOf(kind)) {
        const auto w = wanted.find(record);
        if (w == wanted.end()) continue;
        const auto c = current.find(record);
        // A record whose significant bytes already match is not written; the current bytes, when
        // present, go along as the before value for the journal.
        if (c != current.end() && Significant(record, c->second) == Significant(record, w->second))
            continue;
        std::optional<std::vector<uint8_t>> before;
        if (c != current.end()) before = c->second;
        writes.push_back({record, w->second, before});
    }
    return writes;
}

RecordSet ClonedRecords(const RecordSet& backup, const RecordSet& current) {
    RecordSet out;
    for (const auto& [record, bytes] : backup) {
        // Module ID, name and IP address stay with the target module and are never copied.
        if (record == Record::ModuleId || record == Record::Name || record == Record::IpAddress)
            continue;
        std::vector<uint8_t> b = bytes;
        if (record == Record::IpSetup) {
            const auto own = current.find(record);
            // The IP setup record keeps the backup's other fields but the target's own four
            // address bytes; without an address of its own at that offset, the record is left out.
            if (own == current.end() || own->second.size() < IpSetup::kIpAddress + 4) continue;
            std::copy_n(own->second.begin() + IpSetup::kIpAddress, 4,
                        b.begin() + IpSetup::kIpAddress);
        }
        out[record] = std::move(b);
    }
    return out;
}

std::optional<std::string> WriteFileAtomically(const std::string& path, const std::string& text) {
    // The temporary file sits beside the target, so the final rename replaces it within one
    // directory.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return errnoText(path);
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string error = errnoText(path);
            close(fd), unlink(temporary.c_str());
            return error;
        }
        done += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner only, so the mode is widened; the data is
    // flushed to disk before the rename puts it under the real name.
    if (fchmod(fd, 0644) != 0 || fsync(fd) != 0 || close(fd) != 0) {
        const std::string error = errnoText(path);
        unlink(temporary.c_str());
        return error;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = errnoText(path);
        unlink(temporary.c_str());
        return error;
    }
    return std::nullopt;
}

std::optional<std::string> ReadTextFile(const std::string& path, std::string& text) {
    // Opened in binary mode so that the bytes arrive unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) return errnoText(path);
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) return path + ": cannot be read";
    text = all.str();
    return std::nullopt;
}

} // namespace app
