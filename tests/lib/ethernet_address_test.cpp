// labels: unit
// Ethernet addresses read in their four written forms, and nothing else, and written back with
// the separator asked for.
#include "nliwire/ethernet_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using nli::EthernetAddress;

TEST(EthernetAddressText, TheFourFormsAndNothingElse) {
    const EthernetAddress a{0x00, 0xE0, 0x62, 0x11, 0x2A, 0xbf};
    struct Case {
        const char* text;
        std::optional<EthernetAddress> address;
    };
    const Case cases[] = {
        {"00:E0:62:11:2A:BF", a},
        {"00-e0-62-11-2a-bf", a},
        {"00 E0 62 11 2a Bf", a},
        {"00E062112ABF", a},
        {"00:E0-62:11:2A:BF", std::nullopt},  // two kinds of separator
        {"00:E:062:11:2A:BF", std::nullopt},  // a separator out of place
        {"00::E0:62:11:2A:BF", std::nullopt}, // a separator twice
        {"00_E0_62_11_2A_BF", std::nullopt},  // no separator of ours
        {"00:E0:62:11:2A:BF ", std::nullopt},
        {" 00E062112ABF", std::nullopt},
        {"00E062112AB", std::nullopt},
        {"00E062112ABF0", std::nullopt},
        {"00E062112ABG", std::nullopt},
        {"0xE062112ABF", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nli::ParseEthernetAddress(c.text), c.address) << '"' << c.text << '"';

    EXPECT_EQ(nli::EthernetAddressText(a), "00:E0:62:11:2A:BF");
    EXPECT_EQ(nli::EthernetAddressText(a, ' '), "00 E0 62 11 2A BF");
    EXPECT_EQ(nli::EthernetAddressText(a, '\0'), "00E062112ABF");
    const EthernetAddress all{0xFF, 0x01, 0x10, 0x9A, 0xA9, 0x0F};
    EXPECT_EQ(nli::ParseEthernetAddress(nli::EthernetAddressText(all, '-')), all);
}

} // namespace
