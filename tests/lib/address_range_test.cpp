// labels: unit
// Address ranges as a technician types them for a search.
#include "nliwire/address_range.h"

#include <gtest/gtest.h>

namespace {

using nli::AddressRange;
using nli::parseAddressRanges;

// Packs four octets into one 32-bit value, first octet highest: ip(10, 1, 3, 20) is 0x0A010314.
// Nothing masks the octets, so each must be 0 to 255, as every table here keeps them.
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(AddressRange, ReadsEveryForm) {
    const struct {
        const char* text;
        std::vector<AddressRange> ranges;
    } cases[] = {
        {"10.1.3.20", {{ip(10, 1, 3, 20), ip(10, 1, 3, 20)}}},
        {"10.1.3.20-10.1.3.60", {{ip(10, 1, 3, 20), ip(10, 1, 3, 60)}}},
        {"10.1.3.250-10.1.4.5", {{ip(10, 1, 3, 250), ip(10, 1, 4, 5)}}},
        {"10.1.3.20-60", {{ip(10, 1, 3, 20), ip(10, 1, 3, 60)}}},
        // Hosts only: without the network and the broadcast address.
        {"127.0.2.0/24", {{ip(127, 0, 2, 1), ip(127, 0, 2, 254)}}},
        {"10.1.3.77/24", {{ip(10, 1, 3, 1), ip(10, 1, 3, 254)}}},
        {"10.1.3.4/30", {{ip(10, 1, 3, 5), ip(10, 1, 3, 6)}}},
        {"10.1.3.4/31", {{ip(10, 1, 3, 4), ip(10, 1, 3, 5)}}},
        {"10.1.3.4/32", {{ip(10, 1, 3, 4), ip(10, 1, 3, 4)}}},
        {"10.1.0.0/16", {{ip(10, 1, 0, 1), ip(10, 1, 255, 254)}}},
        {" 10.0.0.1, 10.0.0.9;10.0.1.0/30\n",
         {{ip(10, 0, 0, 1), ip(10, 0, 0, 1)},
          {ip(10, 0, 0, 9), ip(10, 0, 0, 9)},
          {ip(10, 0, 1, 1), ip(10, 0, 1, 2)}}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the last check proves a successful parse clears the reason.
        std::string problem = "stale";
        auto ranges = parseAddressRanges(c.text, &problem);
        // Returns from the test before *ranges is dereferenced on a failed parse, printing the
        // reason.
        ASSERT_TRUE(ranges) << c.text << ": " << problem;
        EXPECT_EQ(*ranges, c.ranges) << c.text;
        EXPECT_EQ(problem, "") << c.text;
    }
}

TEST(AddressRange, RefusesWithTheReason) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"10.1.3", "\"10.1.3\" is not an address range: write a.b.c.d, a.b.c.d-a.b.c.e or "
                   "a.b.c.d/nn"},
        {"10.1.3.256", "\"10.1.3.256\" is not an address range: write a.b.c.d, a.b.c.d-a.b.c.e "
                       "or a.b.c.d/nn"},
        {"10.1.3.0/33", "\"10.1.3.0/33\" is not an address range: write a.b.c.d, "
                        "a.b.c.d-a.b.c.e or a.b.c.d/nn"},
        {"plant.local", "\"plant.local\" is not an address range: write a.b.c.d, "
                        "a.b.c.d-a.b.c.e or a.b.c.d/nn"},
        {"10.1.3.1-", "\"10.1.3.1-\" is not an address range: write a.b.c.d, a.b.c.d-a.b.c.e "
                      "or a.b.c.d/nn"},
        {"10.1.3.60-20", "\"10.1.3.60-20\" runs backwards: its first address comes after its "
                         "last"},
        {"10.0.0.0/15", "\"10.0.0.0/15\" holds 131070 addresses; a search covers at most a /16 "
                        "(65536 addresses)"},
        {"10.0.0.0-10.1.0.0", "\"10.0.0.0-10.1.0.0\" holds 65537 addresses; a search covers at "
                              "most a /16 (65536 addresses)"},
        {"10.0.0.0/16 10.1.0.0/24",
         "the ranges hold 65788 addresses together; a search covers at most 65536 (a /16)"},
        {"224.0.0.1", "\"224.0.0.1\" reaches an address no module can have (0.0.0.0, multicast "
                      "or broadcast addresses from 224.0.0.0 on)"},
        {"255.255.255.255", "\"255.255.255.255\" reaches an address no module can have "
                            "(0.0.0.0, multicast or broadcast addresses from 224.0.0.0 on)"},
        {"0.0.0.0/31", "\"0.0.0.0/31\" reaches an address no module can have (0.0.0.0, "
                       "multicast or broadcast addresses from 224.0.0.0 on)"},
    };
    for (const auto& c : cases) {
        std::string problem;
        // The failing result tests false, and the reason must match word for word.
        EXPECT_FALSE(parseAddressRanges(c.text, &problem)) << c.text;
        EXPECT_EQ(problem, c.problem);
    }
}

} // namespace
