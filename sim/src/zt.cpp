// Panel adapters (family 6), from the module's side: the program-space write. Their node names
// and numbers are ordinary setup items, their family is in the device definition.
//
// 0x60 0x00, two reserved bytes, data
//   acknowledgement at once (status 0), then the completion: status 0 with the data appended to
//   the program space; 109 for a request too short for its reserved bytes; 133 when the program
//   space (64 KiB) is full; the "writeStatus" when set. A module that is not a panel adapter and
//   has no "panel" key answers once, status 113, as for any function it does not know.
//
// Plant-file keys, in the module's object:
//   "panel": { "writeStatus": 0, "completionDelayMs": 5, "noCompletion": false,
//              "programSpace": "01 02 ..." }
#include "zt.h"

#include "keys.h"

#include <cstdio>
#include <stdexcept>

namespace nlisim {

namespace {

constexpr uint8_t kPanelAdapter = 6;
constexpr uint16_t kStatusSizeError = 109;
constexpr uint16_t kStatusRange = 133;

Bytes statusWord(uint16_t status) {
    Bytes b;
    putU16(b, status);
    return b;
}

void writeProgramSpace(Module& m, const Request& req, Reply& reply) {
    if (m.family != kPanelAdapter && !m.doc.contains("panel"))
        return reply.status(kStatusInvalidRequest);
    PanelState& s = m.feature<PanelState>();
    const Bytes& p = req.payload;
    uint16_t status = 0;
    if (p.size() < 4) {
        status = kStatusSizeError;
    } else {
        Bytes data(p.begin() + 4, p.end());
        s.writes.push_back(data);
        if (s.writeStatus != 0)
            status = s.writeStatus;
        else if (s.programSpace.size() + data.size() > PanelState::kProgramSpaceSize)
            status = kStatusRange;
        else
            s.programSpace.insert(s.programSpace.end(), data.begin(), data.end());
    }
    reply.send(statusWord(0));
    if (!s.noCompletion) reply.sendAfter(s.completionDelayMs, statusWord(status));
}

} // namespace

PanelState::PanelState(Module& module) {
    const Json* doc = findKey(module.doc, "panel");
    if (!doc) return;
    const std::string w = keyAt("", "panel");
    checkKeys(*doc, {"writeStatus", "completionDelayMs", "noCompletion", "programSpace"}, w);
    writeStatus = static_cast<uint16_t>(unsignedKey(*doc, "writeStatus", 0xFFFF, 0, w));
    completionDelayMs = static_cast<uint32_t>(unsignedKey(*doc, "completionDelayMs", 600000, 5, w));
    noCompletion = boolKey(*doc, "noCompletion", false, w);
    programSpace = bytesKey(*doc, "programSpace", {}, w);
    if (programSpace.size() > kProgramSpaceSize) refuse(keyAt(w, "programSpace"), "over 64 KiB");
}

void PanelState::save(Json& moduleDoc) const {
    Json j = Json::object();
    if (writeStatus) j["writeStatus"] = writeStatus;
    if (completionDelayMs != 5) j["completionDelayMs"] = completionDelayMs;
    if (noCompletion) j["noCompletion"] = true;
    if (!programSpace.empty()) j["programSpace"] = hexText(programSpace);
    if (!j.empty() || moduleDoc.contains("panel")) moduleDoc["panel"] = j;
}

NLISIM_REGISTER_HANDLERS {
    registerFeature<PanelState>({"panel"});
    registerHandler(0x60, writeProgramSpace);
}

} // namespace nlisim
