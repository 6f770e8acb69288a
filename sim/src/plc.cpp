// The PLC requests a communication module forwards to its CPU.
//
// Requests answered (two responses: 0x20 + function code at once, then 0x22 + function code,
// status word and data after "completionDelayMs"):
//   0x19 0x00 0x01 op count addrLo addrHi type [data]   CCM request; op 0x1E reads count bytes
//        (count 0 = 256) of the data type from the address on, op 0x20 writes them and the
//        final answer echoes the bytes written. Data type 54, address 15 holds the CPU code.
//   0x1A 0x00 count 0x00 bytes                          K-sequence request; the CPU echoes the
//        bytes (or answers "kseqReply").
// A module without a CPU refuses: its only answer is 0x21 + function code and the status word
// 113. A request whose count disagrees with the data it carries completes with status 109.
//
// Plant-file keys of a module:
//   "plc": { "present": true, "cpu": 90, "memory": [ { "type": 49, "address": 0,
//            "bytes": "hex" } ], "completionDelayMs": 2, "status": 0, "refuse": 0,
//            "replyAdjust": 0, "completionCode": 34, "kseqReply": "hex" }
//       "present" defaults to true for communication modules (family 1) and false otherwise;
//       "cpu" is the CPU code (default 90). "status" makes every request complete with that
//       status; "refuse" makes the module refuse every request with that status; "replyAdjust"
//       adds bytes to (or removes them from) the data of CCM reads; "completionCode" replaces the
//       0x22 of the final answer. The last four model misbehaving modules.
#include "plc.h"

#include "keys.h"

#include <stdexcept>

namespace nlisim {

namespace {

constexpr uint8_t kFnCCM = 0x19;
constexpr uint8_t kFnKSequence = 0x1A;
constexpr uint8_t kCCMRead = 0x1E;
constexpr uint8_t kCCMWrite = 0x20;
constexpr uint8_t kDefaultCpuCode = 90;

uint32_t key(uint8_t dataType, uint32_t address) {
    return (uint32_t{dataType} << 16) | (address & 0xFFFF);
}

} // namespace

PlcState::PlcState(Module& module) {
    present = module.family == 1;
    cpuCode = kDefaultCpuCode;
    const Json* p = findKey(module.doc, "plc");
    if (!p) return;
    const std::string w = keyAt("", "plc");
    checkKeys(*p,
              {"present", "cpu", "memory", "completionDelayMs", "status", "refuse", "replyAdjust",
               "completionCode", "kseqReply"},
              w);
    present = boolKey(*p, "present", present, w);
    cpuCode = static_cast<uint8_t>(unsignedKey(*p, "cpu", 255, kDefaultCpuCode, w));
    completionDelayMs = static_cast<uint32_t>(unsignedKey(*p, "completionDelayMs", 600000, 2, w));
    completionStatus = static_cast<uint16_t>(unsignedKey(*p, "status", 0xFFFF, 0, w));
    refuseStatus = static_cast<uint16_t>(unsignedKey(*p, "refuse", 0xFFFF, 0, w));
    completionCode = static_cast<uint8_t>(unsignedKey(*p, "completionCode", 255, 0x22, w));
    replyAdjust = static_cast<int32_t>(signedKey(*p, "replyAdjust", -256, 256, 0, w));
    if (findKey(*p, "kseqReply")) kseqReply = bytesKey(*p, "kseqReply", {}, w);
    if (const Json* blocks = findKey(*p, "memory")) loadMemory(*blocks, keyAt(w, "memory"));
}

void PlcState::loadMemory(const Json& blocks, const std::string& where) {
    if (!blocks.is_array()) refuse(where, "expected a list of blocks, got " + shown(blocks));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Json& block = blocks[i];
        const std::string w = entryAt(where, i);
        checkKeys(block, {"type", "address", "bytes"}, w);
        if (!block.contains("bytes")) refuse(w, "key \"bytes\" is missing");
        auto type = static_cast<uint8_t>(unsignedKey(block, "type", 255, 0, w));
        auto address = static_cast<uint32_t>(unsignedKey(block, "address", 0xFFFF, 0, w));
        Bytes bytes = bytesKey(block, "bytes", {}, w);
        for (size_t k = 0; k < bytes.size(); ++k)
            write(type, static_cast<uint32_t>(address + k), bytes[k]);
    }
}

void PlcState::save(Json& doc) const {
    Json p = Json::object();
    p["present"] = present;
    p["cpu"] = cpuCode;
    p["completionDelayMs"] = completionDelayMs;
    if (completionStatus) p["status"] = completionStatus;
    if (refuseStatus) p["refuse"] = refuseStatus;
    if (replyAdjust) p["replyAdjust"] = replyAdjust;
    if (completionCode != 0x22) p["completionCode"] = completionCode;
    if (kseqReply) p["kseqReply"] = hexText(*kseqReply);
    // Memory as runs of consecutive bytes of one data type.
    Json blocks = Json::array();
    Bytes run;
    uint32_t runStart = 0;
    auto flush = [&] {
        if (run.empty()) return;
        blocks.push_back(Json{
            {"type", runStart >> 16}, {"address", runStart & 0xFFFF}, {"bytes", hexText(run)}});
        run.clear();
    };
    for (auto [k, v] : memory) {
        if (run.empty() || k != runStart + run.size()) {
            flush();
            runStart = k;
        }
        run.push_back(v);
    }
    flush();
    if (!blocks.empty()) p["memory"] = blocks;
    doc["plc"] = p;
}

uint8_t PlcState::read(uint8_t dataType, uint32_t address) const {
    auto it = memory.find(key(dataType, address));
    if (it != memory.end()) return it->second;
    if (dataType == kCpuCodeDataType && (address & 0xFFFF) == kCpuCodeAddress) return cpuCode;
    return 0;
}

void PlcState::write(uint8_t dataType, uint32_t address, uint8_t value) {
    memory[key(dataType, address)] = value;
}

namespace {

// Answers one PLC request: refusal, or acknowledgement and the final answer built by `body`
// (which returns the status word and fills the data).
template <class Body> void answerPlc(Module& m, const Request& req, Reply& reply, Body body) {
    PlcState& s = m.feature<PlcState>();
    s.lastRequest = req.payload;
    ++s.requests;
    const uint8_t fn = req.payload[0];
    if (!s.present || s.refuseStatus) {
        Bytes refusal{0x21, fn};
        putU16(refusal, s.present ? s.refuseStatus : kStatusPlcInvalidRequest);
        reply.send(refusal);
        return;
    }
    Bytes data;
    uint16_t status = body(s, data);
    if (s.completionStatus) status = s.completionStatus;
    Bytes done{s.completionCode, fn};
    putU16(done, status);
    if (status == 0) done.insert(done.end(), data.begin(), data.end());
    reply.twoResponses(Bytes{0x20, fn}, s.completionDelayMs, done);
}

} // namespace

NLISIM_REGISTER_HANDLERS {
    registerFeature<PlcState>({"plc"});
    registerHandler(kFnCCM, [](Module& m, const Request& req, Reply& reply) {
        answerPlc(m, req, reply, [&](PlcState& s, Bytes& data) -> uint16_t {
            const Bytes& p = req.payload;
            if (p.size() < 8 || p[1] != 0x00 || p[2] != 0x01) return kStatusPlcSizeError;
            const uint8_t op = p[3];
            const size_t count = p[4] == 0 ? 256 : p[4];
            const uint32_t address = p[5] | (uint32_t{p[6]} << 8);
            const uint8_t type = p[7];
            if (op == kCCMRead) {
                if (p.size() != 8) return kStatusPlcSizeError;
                long n = static_cast<long>(count) + s.replyAdjust;
                for (long i = 0; i < n; ++i)
                    data.push_back(s.read(type, static_cast<uint32_t>(address + i)));
                return 0;
            }
            if (op == kCCMWrite) {
                if (p.size() != 8 + count) return kStatusPlcSizeError;
                for (size_t i = 0; i < count; ++i) {
                    s.write(type, static_cast<uint32_t>(address + i), p[8 + i]);
                    data.push_back(p[8 + i]);
                }
                return 0;
            }
            return kStatusPlcSizeError;
        });
    });

    registerHandler(kFnKSequence, [](Module& m, const Request& req, Reply& reply) {
        answerPlc(m, req, reply, [&](PlcState& s, Bytes& data) -> uint16_t {
            const Bytes& p = req.payload;
            if (p.size() < 4) return kStatusPlcSizeError;
            const size_t count = p[2] == 0 ? 256 : p[2];
            if (p.size() != 4 + count) return kStatusPlcSizeError;
            if (s.kseqReply)
                data = *s.kseqReply;
            else
                data.assign(p.begin() + 4, p.end());
            return 0;
        });
    });
}

} // namespace nlisim
