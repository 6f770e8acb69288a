// Choices a front end offers for the link beyond the protocol: the broadcast destination (the
// directed broadcasts of the machine's IPv4 interfaces, or an address typed in) and the device
// behind each COM port.
#pragma once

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

// True for "a.b.c.d" and "a.b.c.d:port" (port 1..65535); an empty text means the default
// destination and is accepted too.
bool IsBroadcastDestination(std::string_view text);

// Serial devices present on this machine that a COM port can be mapped to (/dev/ttyUSB*,
// /dev/ttyACM*, /dev/ttyS0.. /dev/ttyS7), sorted.
std::vector<std::string> SerialDeviceCandidates();

} // namespace app
