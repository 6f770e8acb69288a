// Hostile answers; see hostile.h. Every lie is built from the correct answer the module's
// handler gave, so a hostile module still acts on requests (writes are stored, counters count)
// and only its answers lie.
#include "hostile.h"

#include "nliwire/crc16.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace nlisim::hostile {

namespace {

constexpr size_t kHeader = 9;
constexpr size_t kOversizeMin = 1600;    // payload bytes: above every receive room of a client
constexpr size_t kOversizeSpread = 2496; // ... up to 4095
constexpr uint16_t kWarningStatuses[] = {0x2086, 0x206E, 0xA811}; // statuses with bit 0x2000

struct Named {
    HostileKind kind;
    const char* name;
};
constexpr Named kKinds[] = {
    {HostileKind::Any, "any"},
    {HostileKind::Cut, "cut"},
    {HostileKind::LongLength, "longLength"},
    {HostileKind::BigCount, "bigCount"},
    {HostileKind::Oversize, "oversize"},
    {HostileKind::Duplicate, "duplicate"},
    {HostileKind::Swap, "swap"},
    {HostileKind::WrongCode, "wrongCode"},
    {HostileKind::Status, "status"},
};

size_t below(std::mt19937_64& rng, size_t n) {
    return n == 0 ? 0 : static_cast<size_t>(rng() % n);
}

// Length field and CRC for the payload as it now stands; a module that sends CRC 0 still does.
void reseal(Bytes& packet) {
    const size_t n = packet.size() - kHeader;
    if (getU16(&packet[5]) != 0) nli::putU16(&packet[5], nli::crc16(&packet[kHeader], n));
    nli::putU16(&packet[7], static_cast<uint16_t>(n));
}

void cut(Bytes& packet, std::mt19937_64& rng) {
    packet.resize(kHeader + below(rng, packet.size() - kHeader));
    reseal(packet);
}

void longLength(Bytes& packet, std::mt19937_64& rng) {
    reseal(packet);
    const size_t claimed = packet.size() - kHeader + 1 + below(rng, 255);
    nli::putU16(&packet[7], static_cast<uint16_t>(claimed));
}

// The u16 at payload offset 2 claims 1 to 512 more than the bytes after it.
void bigCount(Bytes& packet, std::mt19937_64& rng) {
    if (packet.size() < kHeader + 4) packet.resize(kHeader + 4, 0);
    const size_t following = packet.size() - kHeader - 4;
    const size_t claimed = std::min<size_t>(following + 1 + below(rng, 512), 0xFFFF);
    nli::putU16(&packet[kHeader + 2], static_cast<uint16_t>(claimed));
    reseal(packet);
}

void oversize(Bytes& packet, std::mt19937_64& rng) {
    const size_t payload = kOversizeMin + below(rng, kOversizeSpread);
    while (packet.size() < kHeader + payload)
        packet.push_back(static_cast<uint8_t>(rng()));
    reseal(packet);
}

void wrongCode(Bytes& packet, std::mt19937_64& rng) {
    if (packet.size() == kHeader) packet.push_back(0);
    packet[kHeader] ^= static_cast<uint8_t>(1 + below(rng, 255));
    reseal(packet);
}

// A listed warning-shaped status half the time, else any other value; never the true one.
void status(Bytes& packet, std::mt19937_64& rng, uint16_t fixed) {
    if (packet.size() < kHeader + 2) packet.resize(kHeader + 2, 0);
    const uint16_t truth = getU16(&packet[kHeader]);
    uint16_t lie = fixed;
    if (lie == 0)
        lie = rng() % 2 ? kWarningStatuses[below(rng, std::size(kWarningStatuses))]
                        : static_cast<uint16_t>(1 + below(rng, 0xFFFF));
    if (lie == truth && fixed == 0) lie ^= 0x2000;
    nli::putU16(&packet[kHeader], lie);
    reseal(packet);
}

} // namespace

std::optional<HostileKind> choose(Module& module) {
    const Faults& f = module.faults;
    if (f.hostile <= 0.0) return std::nullopt;
    if (std::uniform_real_distribution<double>(0.0, 1.0)(module.rng) >= f.hostile)
        return std::nullopt;
    if (f.hostileKind != HostileKind::Any) return f.hostileKind;
    return kKinds[1 + below(module.rng, std::size(kKinds) - 1)].kind;
}

Lie tell(HostileKind kind, const Bytes& packet, Module& module) {
    Lie lie;
    lie.kind = kind;
    Bytes b = packet;
    std::mt19937_64& rng = module.rng;
    switch (kind) {
    case HostileKind::Any:
        break;
    case HostileKind::Cut:
        cut(b, rng);
        break;
    case HostileKind::LongLength:
        longLength(b, rng);
        break;
    case HostileKind::BigCount:
        bigCount(b, rng);
        break;
    case HostileKind::Oversize:
        oversize(b, rng);
        break;
    case HostileKind::Duplicate:
        lie.packets.push_back(b);
        break;
    case HostileKind::Swap:
        lie.holdBack = true;
        return lie;
    case HostileKind::WrongCode:
        wrongCode(b, rng);
        break;
    case HostileKind::Status:
        status(b, rng, module.faults.hostileStatus);
        break;
    }
    lie.packets.push_back(std::move(b));
    return lie;
}

const char* kindName(HostileKind kind) {
    for (const Named& n : kKinds)
        if (n.kind == kind) return n.name;
    return "any";
}

bool parseKind(const std::string& name, HostileKind& kind) {
    for (const Named& n : kKinds)
        if (name == n.name) {
            kind = n.kind;
            return true;
        }
    return false;
}

std::vector<std::string> kindNames() {
    std::vector<std::string> names;
    for (const Named& n : kKinds)
        names.emplace_back(n.name);
    return names;
}

} // namespace nlisim::hostile
