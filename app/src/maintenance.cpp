// Factory identity, Restore Factory Settings and Test CPU Access.
#include "app/host.h"
#include "app/module_records.h"
#include "app/net_db.h"
#include "app/report_error.h"

#include "nliwire/le.h"

#include <algorithm>
#include <array>
#include <string>

namespace app {

namespace {

// RestoreFactorySettings passes this as both the buffer size and the starting count for
// NLIEnumSetupData.
constexpr size_t kMaxEnumeratedItems = 100;
// Items a factory restore keeps: the identity it then rewrites itself.
constexpr uint16_t kKeptItems[] = {DT_IP_ADDRESS, DT_NODE_NAME, DT_NODE_NUMBER, DT_DESCRIPTION,
                                   DT_IP_SETUP};
// A module rebuilds its settings after a factory restore before its reads show them.
constexpr uint32_t kSettleAfterRestoreMs = 1000;

constexpr std::string_view kRestoreQuestion =
    "Warning: All user settings will be lost!\n\nContinue erasing user settings?";
constexpr std::string_view kCpuTroubleshooting =
    "Hmmmm...here's a few thing to check when troubleshooting...\n\nGeneral:\n"
    "        - Check all cables\n"
    "        - Check that Link light is ON.\n"
    "        - Check that LCM is properly seated.\n"
    "        - If your PC has 2 NICs, make sure they don't have common protocols enabled.\n\n"
    "Q0-LCM:\n"
    "        - Make sure PLC firmware is up to date.\n"
    "        - If you have an M0-06LCD, make sure it has a date code of 032A or later.\n\n"
    "Q2-LCM:\n"
    "        - Will not work in slot 0 (the slot adjacent to the CPU).\n\n"
    "Q4-LCM:\n"
    "        - Check for bent pins on both the LCM and the CPU.\n";

// Writes one setup item; on failure the error is reported to the user and ReportError's result is
// returned, so callers stop on any nonzero value.
int32_t writeOrReport(Host& host, NLIDevice* record, uint16_t item, const void* data,
                      uint16_t length, const char* context) {
    const int32_t rc = NLIWriteSetupData(record, item, data, length);
    return Failed(rc) ? ReportError(host, rc, context) : 0;
}

int32_t writeText(Host& host, NLIDevice* record, uint16_t item, const std::string& text,
                  const char* context) {
    // The length counts the terminating NUL, so the module receives the text as a C string.
    return writeOrReport(host, record, item, text.c_str(), static_cast<uint16_t>(text.size() + 1),
                         context);
}

} // namespace

// Writes a factory identity in a fixed order (address or IP setup, node number, name, description)
// and stops at the first failed write, returning its code.
int32_t CNetDB::InitializeModule(NLIDevice* record, std::span<const uint8_t, devdef::kSize> def) {
    int32_t rc;
    // A definition flag of 1 selects writing the 256-byte IP setup block; any other value writes
    // four 0xFF bytes to the plain address item instead.
    if (def[devdef::kInitWritesIpSetup] == 1) {
        std::array<uint8_t, 256> setup{};
        nli::putU32(setup.data(), 4); // obtain the address automatically
        rc = writeOrReport(host_, record, DT_IP_SETUP, setup.data(), setup.size(),
                           "InitializeModule while writing DT_IP_SETUP");
    } else {
        const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        rc = writeOrReport(host_, record, DT_IP_ADDRESS, none, sizeof none,
                           "InitializeModule while writing DT_IP_ADDRESS");
    }
    if (rc) return rc;
    // Module ID 0, written as a four-byte zero.
    const uint8_t zero[4] = {};
    if ((rc = writeOrReport(host_, record, DT_NODE_NUMBER, zero, sizeof zero,
                            "InitializeModule while writing DT_NODE_NUMBER")))
        return rc;
    const FactoryIdentity id = FactoryIdentityFor(def);
    if ((rc = writeText(host_, record, DT_NODE_NAME, id.name(),
                        "InitializeModule while writing DT_NODE_NAME")))
        return rc;
    return writeText(host_, record, DT_DESCRIPTION, id.fullDescription(),
                     "InitializeModule while writing DT_DESCRIPTION");
}

// A user setting that cannot be deleted or an identity that cannot be written is a failure:
// the rest is still done, and the first failure is reported and returned.
std::optional<int32_t> CNetDB::RestoreFactorySettings() {
    // Returns no value when nothing opened is selected or the user declines; otherwise 0 or the
    // first failure code.
    CNetDevice* d = selectedDevice_;
    if (!d || !d->opened()) return std::nullopt;
    if (host_.MessageBox(kRestoreQuestion, "Attention!", Buttons::YesNo, Icon::Exclamation) !=
        Answer::Yes)
        return std::nullopt;
    WaitCursor wait(host_);
    std::array<uint16_t, kMaxEnumeratedItems> items{};
    uint16_t count = kMaxEnumeratedItems;
    // count goes in as the buffer capacity and comes back as the number of items listed.
    int32_t first = NLIEnumSetupData(d->libraryDevice(), items.data(), &count);
    size_t deleted = 0;
    if (Failed(first)) {
        ReportError(host_, first, "RestoreFactorySettings while listing the settings");
    } else {
        first = 0;
        // Clamped so that a count larger than the buffer can never index past it.
        count = std::min<uint16_t>(count, kMaxEnumeratedItems);
        for (uint16_t k = 0; k < count; ++k) {
            // Items in kKeptItems are skipped here because InitializeModule rewrites them below.
            if (std::find(std::begin(kKeptItems), std::end(kKeptItems), items[k]) !=
                std::end(kKeptItems))
                continue;
            const int32_t rc = NLIDeleteSetupData(d->libraryDevice(), items[k]);
            if (!Failed(rc)) {
                ++deleted;
            } else if (!Failed(first)) {
                first = rc;
                ReportError(host_, rc,
                            "RestoreFactorySettings while deleting item " +
                                std::to_string(items[k]));
            }
        }
    }
    // Runs even when listing failed, so the identity is rewritten in every case; its result counts
    // only when nothing failed before it.
    const int32_t identity = InitializeModule(d->libraryDevice(), d->deviceDefinition());
    if (!Failed(first)) first = identity;
    // The journal gets the failure code or 0, with the number of items deleted, e.g. "7 settings
    // deleted".
    JournalOperation(*d, "restore-factory", Failed(first) ? first : 0,
                     std::to_string(deleted) + " settings deleted");
    // After the settle pause the cached settings are dropped and re-read, then every view is told
    // the selection changed so that it shows the rebuilt values.
    host_.Sleep(kSettleAfterRestoreMs);
    d->ResetCache();
    d->Refresh();
    UpdateAllViews(kHintSelectionChanged, d);
    return Failed(first) ? first : 0;
}

bool CNetDB::TestCPUAccess() {
    if (!selectedDevice_) return false;
    // An empty CPU name is the failure case and brings up the troubleshooting checklist.
    const std::string cpu = selectedDevice_->GetCPUName();
    if (!cpu.empty())
        host_.MessageBox("Scanned for CPU and found a " + cpu, "Success!", Buttons::Ok, Icon::None);
    else
        host_.MessageBox(kCpuTroubleshooting, "Failed!", Buttons::Ok, Icon::Exclamation);
    return !cpu.empty();
}

} // namespace app
