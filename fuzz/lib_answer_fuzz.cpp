// The library's answer handling: the fuzzer's bytes become the answers a module sends to the read
// calls of every request group, over a real loopback socket, in process and on one thread.
//
// Input: u8 call, u8 argument, u8 device flags (1 addressed header, 2 through the remote-master
// tunnel), then answer records: u8 control, u16 length, bytes. Control bit 1 moves on to the
// answers of the next request the call sends; bits 2, 4, 8 and 16 keep the record's own sequence
// number, magic, checksum field and data length instead of the right ones.
//
// The answers are queued in the device's socket before the call runs: the library numbers its
// requests from one process-wide counter, so the sequence number of each request is known from
// a probe sent just before (the device has no retries, so no request takes a number twice).
//
// What is checked beyond the sanitizers: the caller's buffers lie between guard bytes that must
// stay untouched, and they are filled with 0xA5, a byte no answer carries (it is replaced in the
// answers): a call that returns success (or "cut to your buffer") must have written every byte it
// reports as delivered.
#include "nli.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0xA5;     // what the caller's buffers hold before the call
constexpr uint8_t kStandIn = 0xA4;  // what answers carry instead of kFill
constexpr size_t kGuard = 32;       // guard bytes on each side of a caller's buffer
constexpr size_t kMaxRecord = 2048; // larger than any answer room: oversize datagrams too
constexpr size_t kMaxRecords = 64;
constexpr uint16_t kHeader = NLI_HEADER_LENGTH;

[[noreturn]] void finding(const char* what, unsigned call, int32_t result) {
    std::fprintf(stderr, "call %u returned 0x%X: %s\n", call, static_cast<unsigned>(result), what);
    std::abort();
}

// A caller's buffer between guards.
class Guarded {
  public:
    explicit Guarded(size_t size) : bytes_(size + 2 * kGuard, kFill), size_(size) {}
    uint8_t* data() { return bytes_.data() + kGuard; }
    size_t size() const { return size_; }
    // Guards untouched, and no byte in [0, delivered) still as it was filled.
    void check(unsigned call, int32_t result, size_t delivered) const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != kFill || bytes_[kGuard + size_ + i] != kFill)
                finding("wrote outside the caller's buffer", call, result);
        if (delivered > size_) finding("reported more bytes than the buffer holds", call, result);
        for (size_t i = 0; i < delivered; ++i)
            if (bytes_[kGuard + i] == kFill)
                finding("reported a byte as delivered that no answer carried", call, result);
    }

  private:
    Bytes bytes_;
    size_t size_;
};

bool delivered(int32_t result) {
    return result == 0 || result == NLIE_RETRIES_OCCURRED;
}
bool deliveredOrCut(int32_t result) {
    return delivered(result) || result == NLIE_BUFFER_TOO_SMALL;
}

uint16_t nextSequence(uint16_t s, unsigned steps) {
    for (unsigned i = 0; i < steps; ++i)
        s = s == 0xFFFF ? 1 : static_cast<uint16_t>(s + 1);
    return s;
}

// The module: a loopback socket that the device is aimed at.
struct Peer {
    int fd = -1;
    sockaddr_in address{};
    Peer() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("fuzz peer socket");
            std::abort();
        }
    }
    // Empties the queue; returns the sequence number and sender of the last request in it.
    // Loopback delivers a datagram before sendto returns, so nothing needs waiting for.
    bool lastRequest(uint16_t& sequence, sockaddr_in& from) {
        bool any = false;
        uint8_t packet[2048];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return any;
            socklen_t length = sizeof from;
            ssize_t n =
                recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n >= 5) {
                sequence = static_cast<uint16_t>(packet[3] | (packet[4] << 8));
                any = true;
            }
        }
    }
};

struct Input {
    uint8_t call = 0;
    uint8_t argument = 0;
    uint8_t flags = 0;
};

// Sends the records as answers to the requests numbered after `first`.
void queueAnswers(Peer& peer, const sockaddr_in& to, uint16_t first, const uint8_t* data,
                  size_t size) {
    unsigned request = 1;
    size_t at = 0;
    for (size_t n = 0; n < kMaxRecords && at + 3 <= size; ++n) {
        const uint8_t control = data[at];
        size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), kMaxRecord);
        at += 3;
        length = std::min(length, size - at);
        Bytes packet(data + at, data + at + length);
        at += length;
        if (control & 1) ++request;
        for (size_t i = kHeader; i < packet.size(); ++i)
            if (packet[i] == kFill) packet[i] = kStandIn;
        const uint16_t sequence = nextSequence(first, request);
        if (!(control & 4) && packet.size() >= 3) std::memcpy(packet.data(), "KVR", 3);
        if (!(control & 2) && packet.size() >= 5) {
            packet[3] = static_cast<uint8_t>(sequence);
            packet[4] = static_cast<uint8_t>(sequence >> 8);
        }
        if (!(control & 8) && packet.size() >= 7) packet[5] = packet[6] = 0; // "no checksum"
        if (!(control & 16) && packet.size() >= kHeader) {
            const size_t dataLength = packet.size() - kHeader;
            packet[7] = static_cast<uint8_t>(dataLength);
            packet[8] = static_cast<uint8_t>(dataLength >> 8);
        }
        sendto(peer.fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
}

// The read calls, one per case; each checks what it reports as delivered.
void runCall(NLIDevice* d, const Input& in) {
    const unsigned call = in.call % 24;
    const uint16_t capacity = static_cast<uint16_t>(1 + in.argument * 3); // 1 .. 766
    Guarded buffer(capacity);
    uint16_t size = capacity;
    int32_t r = 0;
    switch (call) {
    case 0:
        r = NLIReadSetupData(d, DT_NODE_NAME, buffer.data(), &size);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    case 1: {
        uint16_t count = static_cast<uint16_t>(capacity / 2);
        r = NLIEnumSetupData(d, reinterpret_cast<uint16_t*>(buffer.data()), &count);
        if (deliveredOrCut(r)) buffer.check(call, r, count * 2u);
        break;
    }
    case 2:
        r = NLIReadEthernetStats(d, buffer.data(), &size, 0);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    case 3:
        r = NLIReadModuleStatus(d, buffer.data(), &size, in.argument);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    case 4:
        r = NLIReadConfigData(d, buffer.data(), &size);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    case 5:
        r = NLIReadBaseDef(d, buffer.data(), &size);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    case 6:
        r = NLIReadIO(d, buffer.data(), &size);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    case 7: // (writes that wait for a completion would wait 30 s for every silent input)
        r = NLIRescanBase(d, in.argument, buffer.data(), &size);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    case 8:
        r = NLIReadComm(d, &size, buffer.data());
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    case 9: {
        const uint8_t question[3] = {'K', '?', '\r'};
        r = NLIAccessComm(d, sizeof question, question, &size, buffer.data());
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    }
    case 10: {
        Guarded setup(NLI_SERIAL_SETUP_SIZE);
        r = NLIReadSerialPortSetup(d, setup.data());
        setup.check(call, r, delivered(r) ? setup.size() : 0);
        break;
    }
    case 11: {
        const uint16_t count = static_cast<uint16_t>(1 + in.argument % NLI_MAX_PLC_BYTES);
        Guarded plc(count);
        r = NLICCMRequest(d, 0, 0x31, 0x100, count, plc.data());
        plc.check(call, r, delivered(r) ? count : 0);
        break;
    }
    case 12: {
        const uint16_t length = static_cast<uint16_t>(std::min<uint16_t>(capacity, 8));
        r = NLIKSEQRequest(d, length, buffer.data(), &size);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    }
    case 13: {
        const uint16_t length = std::min<uint16_t>(capacity, NLI_MAX_MEMORY_READ);
        r = NLIReadMemory(d, 1, 0x1000, length, buffer.data());
        buffer.check(call, r, delivered(r) ? length : 0);
        break;
    }
    case 14: {
        uint16_t count = static_cast<uint16_t>(capacity / NLI_MEMORY_DESCRIPTOR_SIZE);
        r = NLIENumMemory(d, &count, buffer.data());
        if (deliveredOrCut(r)) buffer.check(call, r, size_t{count} * NLI_MEMORY_DESCRIPTOR_SIZE);
        break;
    }
    case 15: {
        Guarded first(1 + in.argument % 40), second(7);
        NLIMemoryAccess records[3] = {};
        records[0] = {NLI_MEMORY_READ, 1, 0x10, static_cast<uint16_t>(first.size()), first.data()};
        uint8_t written[4] = {9, 8, 7, 6};
        records[1] = {NLI_MEMORY_WRITE, 2, 0x20, sizeof written, written};
        records[2] = {NLI_MEMORY_READ, 3, 0x30, static_cast<uint16_t>(second.size()),
                      second.data()};
        r = NLIAccessMemory(d, records, 3);
        first.check(call, r, delivered(r) ? first.size() : 0);
        second.check(call, r, delivered(r) ? second.size() : 0);
        break;
    }
    case 16: {
        const uint16_t length = std::min<uint16_t>(capacity, NLI_MAX_MEMORY_READ);
        r = NLIReadSharedRAM(d, 0, 1, 0x8030, length, buffer.data());
        buffer.check(call, r, delivered(r) ? length : 0);
        break;
    }
    case 17:
    case 18: {
        const uint16_t length = static_cast<uint16_t>(std::min<uint16_t>(capacity, 300));
        r = call == 17 ? NLIReadMTRData(d, 0, 1, 2, buffer.data(), length, 0)
                       : XPLCReadMTRData(d, 0, 1, 2, buffer.data(), length, 0);
        buffer.check(call, r, delivered(r) ? length : 0);
        break;
    }
    case 19: {
        uint8_t request[NLI_ADDRESSED_HEADER_LENGTH + 1] = {};
        request[d->headerLength] = 0x01;
        r = _SendPacket(d, request, d->headerLength + 1u, buffer.data(), &size, 1, 1);
        // The header bytes are the library's to fill; the payload must have come.
        if (deliveredOrCut(r) && size > kHeader) {
            Guarded payload(size - kHeader);
            std::memcpy(payload.data(), buffer.data() + kHeader, payload.size());
            payload.check(call, r, payload.size());
        }
        buffer.check(call, r, 0);
        break;
    }
    case 20: {
        r = NLIReadVersionInfo(d, buffer.data(), capacity);
        buffer.check(call, r, 0);
        break;
    }
    case 21: {
        uint16_t value = 0;
        r = NLIGetRXAvailable(d, &value);
        break;
    }
    case 22:
        r = XPLCRunProgram(d, "prog.exe -x");
        break;
    default: {
        const uint8_t outputs[2] = {0x55, 0x0F};
        r = NLIWriteIO(d, outputs, sizeof outputs, buffer.data(), &size);
        if (deliveredOrCut(r)) buffer.check(call, r, size);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Peer peer;
    static NLITransport transport = [] {
        NLITransport t{};
        t.kind = TRANSPORT_WINSOCK;
        t.protocol = PROTOCOL_UDPIP;
        if (NLIOpenTransport(&t, NLI_INTERFACE_VERSION, nullptr) != 0) std::abort();
        return t;
    }();
    if (size < 3) return 0;
    Input in{data[0], data[1], data[2]};

    NLIDevice device{};
    std::memcpy(device.address, &peer.address, sizeof peer.address);
    if (NLIOpenDevice(&transport, &device, NLI_INTERFACE_VERSION, 1, 0, 0) != 0) std::abort();

    // The probe tells the sequence number the call's first request will follow.
    uint8_t probe[kHeader + 1] = {};
    _SendPacket(&device, probe, sizeof probe, nullptr, nullptr, 0, 0);
    uint16_t sequence = 0;
    sockaddr_in deviceAddress{};
    if (!peer.lastRequest(sequence, deviceAddress)) std::abort();

    if (in.flags & 1) {
        device.addressedHeader = 1;
        device.headerLength = NLI_ADDRESSED_HEADER_LENGTH;
        std::memcpy(device.ethernetAddress, "\x00\xE0\x62\x11\x22\x33", 6);
    }
    if (in.flags & 2) {
        device.tunnel = 1;
        device.tunnelBase = 0;
        device.tunnelSlot = 2;
    }
    queueAnswers(peer, deviceAddress, sequence, data + 3, size - 3);
    runCall(&device, in);
    device.tunnel = 0;
    NLICloseDevice(&device);
    uint16_t ignored = 0;
    peer.lastRequest(ignored, deviceAddress); // the call's requests, so that none lingers
    return 0;
}
