#include "pcap_writer.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace nlisim {

namespace {

constexpr uint32_t kMagicMicroseconds = 0xA1B2C3D4;
constexpr uint16_t kVersionMajor = 2, kVersionMinor = 4;
constexpr uint32_t kSnapLength = 65535;
constexpr uint32_t kLinkTypeRaw = 101;
constexpr size_t kIpHeader = 20, kUdpHeader = 8;
constexpr uint8_t kIpVersion4NoOptions = 0x45, kTimeToLive = 64, kProtocolUdp = 17;
// An IPv4 datagram's total length is a u16; a longer UDP payload cannot have been on the wire.
constexpr size_t kMaxPayload = 0xFFFF - kIpHeader - kUdpHeader;

// pcap's own fields are in the writer's byte order, which the magic tells the reader.
void putLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putLe16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// IPv4 and UDP fields are in network order.
void putBe16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void putAddress(std::vector<uint8_t>& b, const in_addr& a) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&a.s_addr); // already network order
    b.insert(b.end(), bytes, bytes + 4);
}

uint16_t ipChecksum(const uint8_t* header) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kIpHeader; i += 2)
        sum += static_cast<uint32_t>((header[i] << 8) | header[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// IPv4 header (no options, not fragmented, checksum filled in) and UDP header (checksum 0: not
// computed, which UDP over IPv4 allows).
void putHeaders(std::vector<uint8_t>& b, const sockaddr_in& from, const sockaddr_in& to,
                size_t payload) {
    const size_t ip = b.size();
    b.push_back(kIpVersion4NoOptions);
    b.push_back(0); // type of service
    putBe16(b, static_cast<uint16_t>(kIpHeader + kUdpHeader + payload));
    putBe16(b, 0); // identification
    putBe16(b, 0); // flags, fragment offset
    b.push_back(kTimeToLive);
    b.push_back(kProtocolUdp);
    putBe16(b, 0); // checksum, below
    putAddress(b, from.sin_addr);
    putAddress(b, to.sin_addr);
    const uint16_t checksum = ipChecksum(&b[ip]);
    b[ip + 10] = static_cast<uint8_t>(checksum >> 8);
    b[ip + 11] = static_cast<uint8_t>(checksum);
    b.push_back(static_cast<uint8_t>(ntohs(from.sin_port) >> 8));
    b.push_back(static_cast<uint8_t>(ntohs(from.sin_port)));
    putBe16(b, ntohs(to.sin_port));
    putBe16(b, static_cast<uint16_t>(kUdpHeader + payload));
    putBe16(b, 0);
}

} // namespace

PcapWriter::PcapWriter(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        throw std::runtime_error("cannot create the capture file " + path + ": " +
                                 std::strerror(errno));
    std::vector<uint8_t> header;
    putLe32(header, kMagicMicroseconds);
    putLe16(header, kVersionMajor);
    putLe16(header, kVersionMinor);
    putLe32(header, 0); // time zone: time stamps are UTC
    putLe32(header, 0); // accuracy
    putLe32(header, kSnapLength);
    putLe32(header, kLinkTypeRaw);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size() ||
        std::fflush(file_) != 0) {
        std::string why = std::strerror(errno);
        std::fclose(file_);
        file_ = nullptr;
        throw std::runtime_error("cannot write the capture file " + path + ": " + why);
    }
}

PcapWriter::~PcapWriter() {
    if (file_) std::fclose(file_);
}

void PcapWriter::write(const sockaddr_in& from, const sockaddr_in& to, const uint8_t* data,
                       size_t length) {
    if (!file_ || length > kMaxPayload) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    const uint32_t captured = static_cast<uint32_t>(kIpHeader + kUdpHeader + length);
    std::vector<uint8_t> record;
    record.reserve(16 + captured);
    putLe32(record, static_cast<uint32_t>(micros / 1000000));
    putLe32(record, static_cast<uint32_t>(micros % 1000000));
    putLe32(record, captured);
    putLe32(record, captured);
    putHeaders(record, from, to, length);
    record.insert(record.end(), data, data + length);
    // A full disk loses records, not the simulator: the capture is a by-product of serving.
    if (std::fwrite(record.data(), 1, record.size(), file_) == record.size()) std::fflush(file_);
}

} // namespace nlisim
