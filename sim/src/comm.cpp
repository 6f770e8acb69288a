// Serial pass-through (function 0x23) of a simulated module: its serial ports' queues and setup.
//
// Requests answered (0x23, sub-function; the Ex forms have bit 0x80 set and name the port in the
// next byte, counted from 0; the plain forms use the default port). Every answer but the setup
// read starts with a status word:
//   0x01 len data       write: the bytes leave the port (or wait in the transmit queue when
//                       "txDrain" is off; 120 when it has no room)
//   0x02 wanted         read: count (u16) and up to `wanted` received bytes (at most 187)
//   0x03                bytes waiting (u16)
//   0x04                flush the receive queue
//   0x05 store 0 rec(8) setup: applies the record; with store non-zero it is also kept, and the
//                       answer comes twice (status 0 at once, the result after
//                       "serialStoreDelayMs"). 143 for a baud rate the port cannot run.
//   0x06                transmit space (u16)
//   0x07 0 0            the setup record in effect, 8 bytes from offset 9 (no status word)
//   0x08 len data       access: the bytes leave the port and the attached device's reply comes
//                       back: count (u16) and the bytes ("accessReply", else the bytes echoed)
//   0x09                flush the transmit queue
// A port beyond the module's ports gets status 133 alone (also for the setup read; a setup to
// be stored gets it as its second answer); a length field that disagrees with the data gets
// 109; an unknown sub-function 113.
//
// Plant-file keys of a module:
//   "serialPorts": [ { "setup": { "baud": 9600, "flags": 6, "rtsPreMs": 0, "rtsPostMs": 0 },
//                      "rx": "hex", "txCapacity": 256, "txDrain": true, "loopback": false,
//                      "accessReply": "hex", "ignoreWanted": false, "countSkew": 0 } ]
//       One object per port (default: one port with the setup above). "setup" may also be the
//       8 record bytes as hex text; RTS delays are in ms (even, 0..510). "rx" holds bytes
//       already received. "loopback" makes every byte that leaves come back into the receive
//       queue. "ignoreWanted" and "countSkew" model a misbehaving module: reads answer all that
//       is waiting, and reported counts are off by the skew.
//   "serialDefaultPort": 1      the port (counted from 1) of the plain sub-functions
//   "serialStoreDelayMs": 20
#include "comm.h"

#include "keys.h"

#include <algorithm>
#include <stdexcept>

namespace nlisim {

namespace {

constexpr uint8_t kFnComm = 0x23;
constexpr size_t kMaxReadBytes = 200 - 13;    // what fits the library's 200-byte answer room
constexpr size_t kMaxAccessBytes = 1500 - 13; // ... and its 1500-byte access room

SerialSetup makeSetup(uint32_t baud, uint8_t flags, uint8_t pre, uint8_t post) {
    return {static_cast<uint8_t>(baud),
            static_cast<uint8_t>(baud >> 8),
            static_cast<uint8_t>(baud >> 16),
            static_cast<uint8_t>(baud >> 24),
            flags,
            pre,
            post,
            0};
}

uint32_t baudOf(const SerialSetup& s) {
    return getU32(s.data());
}

bool baudSupported(uint32_t baud) {
    static const uint32_t rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return std::find(std::begin(rates), std::end(rates), baud) != std::end(rates);
}

SerialSetup loadSetup(const Json& j, const std::string& where) {
    if (j.is_string()) {
        Bytes b = parseHex(j.get<std::string>(), where);
        if (b.size() != 8) refuse(where, "expected the 8 bytes of a setup record");
        SerialSetup s{};
        std::copy(b.begin(), b.end(), s.begin());
        return s;
    }
    if (!j.is_object())
        refuse(where, "expected { \"baud\", \"flags\", ... } or 8 hex bytes, got " + shown(j));
    checkKeys(j, {"baud", "flags", "rtsPreMs", "rtsPostMs"}, where);
    uint32_t baud = static_cast<uint32_t>(unsignedKey(j, "baud", 0xFFFFFFFF, 9600, where));
    uint8_t flags = static_cast<uint8_t>(unsignedKey(j, "flags", 255, 6, where));
    uint8_t pre = static_cast<uint8_t>(unsignedKey(j, "rtsPreMs", 510, 0, where) / 2);
    uint8_t post = static_cast<uint8_t>(unsignedKey(j, "rtsPostMs", 510, 0, where) / 2);
    return makeSetup(baud, flags, pre, post);
}

Json saveSetup(const SerialSetup& s) {
    return Json{{"baud", baudOf(s)},
                {"flags", s[4]},
                {"rtsPreMs", unsigned{s[5]} * 2u},
                {"rtsPostMs", unsigned{s[6]} * 2u}};
}

SerialPort loadPort(const Json& j, const std::string& where) {
    checkKeys(j,
              {"setup", "rx", "txCapacity", "txDrain", "loopback", "accessReply", "ignoreWanted",
               "countSkew"},
              where);
    SerialPort p;
    p.setup = makeSetup(9600, 6, 0, 0);
    if (const Json* setup = findKey(j, "setup")) p.setup = loadSetup(*setup, keyAt(where, "setup"));
    p.stored = p.setup;
    p.rx = bytesKey(j, "rx", {}, where);
    p.txCapacity = static_cast<size_t>(unsignedKey(j, "txCapacity", 65535, 256, where));
    p.txDrain = boolKey(j, "txDrain", true, where);
    p.loopback = boolKey(j, "loopback", false, where);
    if (findKey(j, "accessReply")) p.accessReply = bytesKey(j, "accessReply", {}, where);
    p.ignoreWanted = boolKey(j, "ignoreWanted", false, where);
    p.countSkew = static_cast<int32_t>(signedKey(j, "countSkew", -65535, 65535, 0, where));
    return p;
}

// A reported count: the true one, off by the port's skew, kept within a u16.
uint16_t reported(const SerialPort& p, size_t count) {
    int64_t v = static_cast<int64_t>(count) + p.countSkew;
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// Bytes that leave the port.
void transmit(SerialPort& p, const Bytes& data) {
    p.sent.insert(p.sent.end(), data.begin(), data.end());
    if (p.loopback) p.rx.insert(p.rx.end(), data.begin(), data.end());
}

} // namespace

CommState::CommState(Module& module) {
    const Json& doc = module.doc;
    if (const Json* list = findKey(doc, "serialPorts")) {
        const std::string w = keyAt("", "serialPorts");
        if (!list->is_array()) refuse(w, "expected a list of ports, got " + shown(*list));
        for (size_t k = 0; k < list->size(); ++k)
            ports.push_back(loadPort((*list)[k], entryAt(w, k)));
    } else {
        ports.push_back(loadPort(Json::object(), keyAt("", "serialPorts")));
    }
    if (const Json* v = findKey(doc, "serialDefaultPort")) {
        const std::string w = keyAt("", "serialDefaultPort");
        const uint64_t port = unsignedValue(*v, ports.size(), w);
        if (port < 1) refuse(w, "expected a port 1.." + std::to_string(ports.size()) + ", got 0");
        defaultPort = static_cast<size_t>(port - 1);
    }
    storeDelayMs = static_cast<uint32_t>(unsignedKey(doc, "serialStoreDelayMs", 600000, 20, ""));
}

void CommState::save(Json& doc) const {
    Json list = Json::array();
    for (const SerialPort& p : ports) {
        Json j = Json::object();
        j["setup"] = saveSetup(p.stored);
        if (!p.rx.empty()) j["rx"] = hexText(p.rx);
        j["txCapacity"] = p.txCapacity;
        if (!p.txDrain) j["txDrain"] = false;
        if (p.loopback) j["loopback"] = true;
        if (p.accessReply) j["accessReply"] = hexText(*p.accessReply);
        if (p.ignoreWanted) j["ignoreWanted"] = true;
        if (p.countSkew) j["countSkew"] = p.countSkew;
        list.push_back(j);
    }
    doc["serialPorts"] = list;
    doc["serialDefaultPort"] = defaultPort + 1;
    doc["serialStoreDelayMs"] = storeDelayMs;
}

namespace {

// Sub-functions (the low 7 bits of byte 1).
constexpr uint8_t kSubWrite = 0x01;
constexpr uint8_t kSubRead = 0x02;
constexpr uint8_t kSubWaiting = 0x03;
constexpr uint8_t kSubFlushRx = 0x04;
constexpr uint8_t kSubSetup = 0x05;
constexpr uint8_t kSubTxSpace = 0x06;
constexpr uint8_t kSubReadSetup = 0x07;
constexpr uint8_t kSubAccess = 0x08;
constexpr uint8_t kSubFlushTx = 0x09;
constexpr uint8_t kExForm = 0x80; // the port follows in the next byte

// The bytes after the sub-function (and port).
struct Args {
    const uint8_t* data;
    size_t size;
    // A u16 length followed by exactly that many bytes.
    bool lengthMatches() const { return size >= 2 && getU16(data) == size - 2; }
    Bytes afterLength() const { return Bytes(data + 2, data + size); }
};

Bytes u16Data(size_t value) {
    Bytes b;
    putU16(b, static_cast<uint16_t>(std::min<size_t>(value, 0xFFFF)));
    return b;
}

void writePort(SerialPort& port, Args args, Reply& reply) {
    if (!args.lengthMatches()) return reply.status(kStatusCommSizeError);
    Bytes data = args.afterLength();
    if (port.txDrain) {
        transmit(port, data);
    } else {
        if (port.tx.size() + data.size() > port.txCapacity) return reply.status(kStatusCommBusy);
        port.tx.insert(port.tx.end(), data.begin(), data.end());
    }
    reply.status(0);
}

void readPort(SerialPort& port, Args args, Reply& reply) {
    if (args.size != 2) return reply.status(kStatusCommSizeError);
    size_t n = port.rx.size();
    if (!port.ignoreWanted) n = std::min<size_t>(n, getU16(args.data));
    n = std::min(n, kMaxReadBytes);
    Bytes data;
    putU16(data, reported(port, n));
    data.insert(data.end(), port.rx.begin(), port.rx.begin() + static_cast<long>(n));
    port.rx.erase(port.rx.begin(), port.rx.begin() + static_cast<long>(n));
    reply.status(0, data);
}

// Applies a setup record (and keeps it when asked to store it); a stored setup answers twice.
void setupPort(const CommState& s, SerialPort& port, Args args, Reply& reply) {
    const bool store = args.size >= 1 && args.data[0] != 0;
    uint16_t status = 0;
    if (args.size != 2 + 8 || args.data[1] != 0x00) {
        status = kStatusCommSizeError;
    } else {
        SerialSetup setup{};
        std::copy(args.data + 2, args.data + 10, setup.begin());
        if (!baudSupported(baudOf(setup))) {
            status = kStatusSerialSetupError;
        } else {
            port.setup = setup;
            if (store) port.stored = setup;
        }
    }
    if (!store) return reply.status(status);
    reply.twoResponses(u16Data(0), s.storeDelayMs, u16Data(status));
}

void accessPort(SerialPort& port, Args args, Reply& reply) {
    if (!args.lengthMatches()) return reply.status(kStatusCommSizeError);
    Bytes data = args.afterLength();
    transmit(port, data);
    Bytes answer = port.accessReply ? *port.accessReply : data;
    if (answer.size() > kMaxAccessBytes) answer.resize(kMaxAccessBytes);
    Bytes out;
    putU16(out, reported(port, answer.size()));
    out.insert(out.end(), answer.begin(), answer.end());
    reply.status(0, out);
}

size_t transmitSpace(const SerialPort& port) {
    return port.tx.size() >= port.txCapacity ? 0 : port.txCapacity - port.tx.size();
}

void serve(const CommState& s, SerialPort& port, uint8_t sub, Args args, Reply& reply) {
    switch (sub) {
    case kSubWrite:
        return writePort(port, args, reply);
    case kSubRead:
        return readPort(port, args, reply);
    case kSubWaiting:
        return reply.status(0, u16Data(port.rx.size()));
    case kSubFlushRx:
        port.rx.clear();
        return reply.status(0);
    case kSubSetup:
        return setupPort(s, port, args, reply);
    case kSubTxSpace:
        return reply.status(0, u16Data(transmitSpace(port)));
    case kSubReadSetup: // data shape: the record alone
        return reply.send(Bytes(port.setup.begin(), port.setup.end()));
    case kSubAccess:
        return accessPort(port, args, reply);
    case kSubFlushTx:
        port.tx.clear();
        return reply.status(0);
    default:
        return reply.status(kStatusCommUnknown);
    }
}

// A port beyond the module's ports; a setup that is to be stored answers twice all the same.
void noSuchPort(const CommState& s, uint8_t sub, Args args, Reply& reply) {
    if (sub == kSubSetup && args.size >= 1 && args.data[0] != 0)
        return reply.twoResponses(u16Data(0), s.storeDelayMs, u16Data(kStatusNoSuchPort));
    reply.status(kStatusNoSuchPort);
}

void passThrough(Module& m, const Request& req, Reply& reply) {
    CommState& s = m.feature<CommState>();
    s.lastRequest = req.payload;
    ++s.requests;
    const Bytes& p = req.payload;
    const bool ex = p.size() >= 2 && (p[1] & kExForm);
    const size_t argsAt = ex ? 3 : 2;
    if (p.size() < argsAt) return reply.status(kStatusCommSizeError);
    const uint8_t sub = static_cast<uint8_t>(p[1] & ~kExForm);
    const size_t index = ex ? p[2] : s.defaultPort;
    const Args args{p.data() + argsAt, p.size() - argsAt};
    if (sub == kSubSetup) ++s.setups;
    if (index >= s.ports.size()) return noSuchPort(s, sub, args, reply);
    serve(s, s.ports[index], sub, args, reply);
}

} // namespace

NLISIM_REGISTER_HANDLERS {
    registerFeature<CommState>({"serialPorts", "serialDefaultPort", "serialStoreDelayMs"});
    registerHandler(kFnComm, passThrough);
}

} // namespace nlisim
