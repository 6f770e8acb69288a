// labels: integration
// Shared RAM of the intelligent modules behind a simulated base controller: how the 16-bit
// address travels, the write limit, and the module's errors.
#include "sim_fixture.h"

#include "../../sim/src/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using nlisim::Bytes;
using nlisim::MemoryState;
using nlisim::Module;

namespace {

// One base controller with no memory areas and two shared RAMs: base 0, slot 2 at the default
// size, which must reach 0xFFFF because the writes go up to 0xFFFE plus two bytes; and base 1,
// slot 3 of 4096 bytes with C0 FF EE at offset 16.
const char* kPlant = R"({
  "modules": [
    { "mac": "00:E0:62:00:30:01", "family": 0, "name": "Base",
      "memory": { "areas": [],
                  "sharedRam": [ { "base": 0, "slot": 2 },
                                 { "base": 1, "slot": 3, "size": 4096,
                                   "contents": { "16": "C0 FF EE" } } ] } }
  ]
})";

// Each test runs once on a device from openDevice and once on one from openDirect.
enum class Form { Addressed, Direct };

class SharedRamTest : public testsupport::SimFixture, public testing::WithParamInterface<Form> {
  protected:
    void SetUp() override {
        startJson(kPlant);
        dev = GetParam() == Form::Addressed ? openDevice(0) : openDirect(0);
        ASSERT_NE(dev, nullptr);
    }
    // Copies n bytes starting at offset at out of the slot's RAM inside the simulator; there is no
    // bounds check, so at + n must stay within the RAM.
    Bytes ram(uint16_t base, uint16_t slot, uint32_t at, size_t n) {
        return sim().withModule(0, [&](Module& m) {
            const Bytes& b = m.feature<MemoryState>().findSharedRam(base, slot)->bytes;
            return Bytes(b.begin() + at, b.begin() + static_cast<long>(at + n));
        });
    }
    // The module's record of the last request payload, used to check the exact wire layout.
    Bytes lastRequest() {
        return sim().withModule(0, [](Module& m) { return m.feature<MemoryState>().lastRequest; });
    }
    // Compared before and after a refused call to show that the library sent nothing.
    uint32_t requests() {
        return sim().withModule(0, [](Module& m) { return m.requestsReceived; });
    }
    NLIDevice* dev = nullptr;
};

// Bit 15 of the address travels as a byte of its own at offset 1, and the 16-bit field at offsets
// 6 and 7 carries the low 15 bits; for example 0x8030 gives flag 1 and field 0x0030, and 0xFFFE
// gives 1 and 0x7FFE.
TEST_P(SharedRamTest, AddressBit15TravelsAsItsOwnByte) {
    struct Case {
        uint16_t address;
        uint8_t flag;
        uint16_t field;
    } cases[] = {
        {0x8030, 1, 0x0030}, {0x0030, 0, 0x0030}, {0xFFFE, 1, 0x7FFE}, {0x7FFE, 0, 0x7FFE}};
    for (const Case& c : cases) {
        // The data bytes differ from case to case (0x8030 writes 30 41, 0x0030 writes 30 40),
        // which is what lets the final EXPECT_NE tell the two addresses apart.
        const uint8_t v[2] = {static_cast<uint8_t>(c.address), static_cast<uint8_t>(c.flag + 0x40)};
        EXPECT_EQ(NLIWriteSharedRAM(dev, 0, 2, c.address, 2, v), 0);
        Bytes sent = lastRequest();
        // Twelve bytes: the ten fields checked below plus the two data bytes.
        ASSERT_EQ(sent.size(), 12u);
        // Layout: function 0x29, flag, base word 0, slot word 2, address field low then high,
        // length word 2.
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 10),
                  (Bytes{0x29, c.flag, 0, 0, 2, 0, static_cast<uint8_t>(c.field),
                         static_cast<uint8_t>(c.field >> 8), 2, 0}))
            << std::hex << c.address;
        // The data lands at the full address, with bit 15 put back, not at the 15-bit field.
        EXPECT_EQ(ram(0, 2, c.address, 2), Bytes(v, v + 2));

        uint8_t back[2] = {};
        EXPECT_EQ(NLIReadSharedRAM(dev, 0, 2, c.address, 2, back), 0);
        // A read uses the same ten bytes under function 0x28 and carries no data.
        EXPECT_EQ(lastRequest(), (Bytes{0x28, c.flag, 0, 0, 2, 0, static_cast<uint8_t>(c.field),
                                        static_cast<uint8_t>(c.field >> 8), 2, 0}));
        EXPECT_EQ(Bytes(back, back + 2), Bytes(v, v + 2));
    }
    // 0x8030 and 0x0030 are different bytes of the shared RAM.
    EXPECT_NE(ram(0, 2, 0x8030, 2), ram(0, 2, 0x0030, 2));
}

// Only three bytes are asked for, so the fourth keeps its 0x7F.
TEST_P(SharedRamTest, ReadsTheSlotsOwnMemory) {
    uint8_t buf[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    EXPECT_EQ(NLIReadSharedRAM(dev, 1, 3, 16, 3, buf), 0);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0xC0, 0xFF, 0xEE, 0x7F}));
}

TEST_P(SharedRamTest, WriteLimit) {
    // One byte more than the limit, so that the over-limit write has real source bytes to take.
    std::vector<uint8_t> data(NLI_MAX_SHARED_RAM_WRITE + 1, 0x5A);
    EXPECT_EQ(NLIWriteSharedRAM(dev, 0, 2, 0x100, NLI_MAX_SHARED_RAM_WRITE, data.data()), 0);
    EXPECT_EQ(ram(0, 2, 0x100, 256), Bytes(256, 0x5A));
    uint32_t before = requests();
    // Refilled with 0xA5 so that any refused write that still got through would show up in the
    // final check.
    data.assign(data.size(), 0xA5);
    EXPECT_EQ(NLIWriteSharedRAM(dev, 0, 2, 0x100, NLI_MAX_SHARED_RAM_WRITE + 1, data.data()),
              NLIE_DATA_TOO_LARGE);
    EXPECT_EQ(NLIReadSharedRAM(dev, 0, 2, 0x100, NLI_MAX_MEMORY_READ + 1, data.data()),
              NLIE_DATA_TOO_LARGE);
    EXPECT_EQ(NLIWriteSharedRAM(dev, 0, 2, 0x100, 4, nullptr), NLIE_INVALID_REQUEST);
    EXPECT_EQ(NLIReadSharedRAM(dev, 0, 2, 0x100, 4, nullptr), NLIE_INVALID_REQUEST);
    EXPECT_EQ(NLIWriteSharedRAM(nullptr, 0, 2, 0x100, 4, data.data()), NLIE_INVALID_DEVICE);
    // Every call since before was refused by the library itself; none of them reached the module.
    EXPECT_EQ(requests(), before) << "nothing sent";
    EXPECT_EQ(ram(0, 2, 0x100, 256), Bytes(256, 0x5A));
}

// Error 118 comes back where base and slot name no shared RAM, and 140 when 4094 + 4 runs past the
// 4096 bytes; in neither case is the buffer written.
TEST_P(SharedRamTest, ModuleErrors) {
    uint8_t buf[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    EXPECT_EQ(NLIReadSharedRAM(dev, 0, 9, 0, 4, buf), 118) << "no intelligent module there";
    EXPECT_EQ(NLIWriteSharedRAM(dev, 2, 2, 0, 4, buf), 118);
    EXPECT_EQ(NLIReadSharedRAM(dev, 1, 3, 4094, 4, buf), 140) << "past its 4096 bytes";
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(4, 0x7F));
}

// Names the two instances Addressed and Direct in test output.
INSTANTIATE_TEST_SUITE_P(BothForms, SharedRamTest, testing::Values(Form::Addressed, Form::Direct),
                         [](const auto& p) {
                             return p.param == Form::Addressed ? "Addressed" : "Direct";
                         });

} // namespace
