// Choices a front end offers for the link beyond the protocol: the broadcast destinations (the
// directed broadcasts of the machine's IPv4 interfaces, or addresses typed in), the address
// ranges searched one address at a time, and the device behind each COM port.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct InterfaceBroadcast {
    std::string interfaceName; // "eth0"
    std::string address;       // the interface's own address
    std::string broadcast;     // its directed broadcast, "192.168.1.255"
};

// The IPv4 interfaces that are up and have a broadcast address (loopback has none).
std::vector<InterfaceBroadcast> InterfaceBroadcasts();

// True for "a.b.c.d" and "a.b.c.d:port" (port 1..65535), or up to eight of them separated by
// commas (one per network); an empty text means the default destination and is accepted too.
bool IsBroadcastDestination(std::string_view text);

// What is wrong with address ranges to search ("10.1.3.0/24, 10.2.0.5-10.2.0.40"), in words for
// the person who typed them; nothing when they are good (an empty text searches nothing).
std::optional<std::string> SearchRangesProblem(std::string_view text);
// The ranges of such a text as written, one word each (split where the search splits them).
std::vector<std::string> SearchRangeWords(std::string_view text);

// Serial devices present on this machine that a COM port can be mapped to (/dev/ttyUSB*,
// /dev/ttyACM*, /dev/ttyS0.. /dev/ttyS7), sorted.
std::vector<std::string> SerialDeviceCandidates();

} // namespace app
