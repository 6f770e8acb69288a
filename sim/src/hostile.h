// Hostile answers: in hostile mode (Faults::hostile) a module tells lies in place of correct
// answers, of the kinds a library must survive without handing its caller bytes that no answer
// carried. The kinds are described at HostileKind (nlisim/sim.h) and in sim/README.md.
#pragma once

#include "nlisim/sim.h"

#include <optional>
#include <string>
#include <vector>

namespace nlisim::hostile {

// What goes out in place of one answer.
struct Lie {
    HostileKind kind = HostileKind::Any;
    std::vector<Bytes> packets; // sent now, in this order
    bool holdBack = false;      // Swap: the answer itself goes out after the module's next one
};

// Whether this answer of the module is replaced, and by which kind of lie: one draw from the
// module's generator for the share, one for the kind when it is not fixed.
std::optional<HostileKind> choose(Module& module);

// The lie of that kind for a correct answer packet (header included, length and CRC set).
// Random choices (lengths, values) come from the module's generator.
Lie tell(HostileKind kind, const Bytes& packet, Module& module);

const char* kindName(HostileKind kind); // "cut", "longLength", ... ("any")
bool parseKind(const std::string& name, HostileKind& kind);
std::vector<std::string> kindNames(); // every kind's name, "any" first

} // namespace nlisim::hostile
