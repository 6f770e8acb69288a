// A capture file of the simulator's traffic: classic pcap, link type RAW (each record an IPv4
// datagram), microsecond time stamps. Each datagram is written with the IPv4 and UDP headers it
// had on the wire and flushed at once, so that a simulator that is killed leaves a whole file.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace nlisim {

class PcapWriter {
  public:
    // Creates (truncates) the file and writes its header; throws std::runtime_error naming the
    // file when it cannot.
    explicit PcapWriter(const std::string& path);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // One UDP datagram from `from` to `to`, time-stamped now.
    void write(const sockaddr_in& from, const sockaddr_in& to, const uint8_t* data, size_t length);

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
};

} // namespace nlisim
