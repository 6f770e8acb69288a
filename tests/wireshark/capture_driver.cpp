// Drives the simulator's demonstration plant through the library with the requests of one
// capture group, so that tests/captures/make-captures.sh records them (tessan3-sim --pcap).
// Usage: nli_capture_driver GROUP, with NLI_BROADCAST_ADDRESS pointing at the simulator. Every
// call's result is printed; a failing call is part of what a capture shows, not an error here.
#include "firmware/flash_commands.h"

#include <nli.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The table that main's NLIQueryDevices fills and module() searches; every lookup stays within its
// 16 entries.
constexpr uint16_t kRoom = 16;
NLIDevice found[kRoom];
// Number of entries the query reported; main sets it to kRoom just before the call, so it goes in
// as the table's capacity.
uint16_t foundCount = 0;
// Shared by every group: zeroed, set to UDP over Winsock and opened in main before any group runs,
// then closed after it.
NLITransport transport;

// One line per result: the label padded to 28 characters, a space, the code padded to 6, a space
// and the library's name for the code. So show("NLIPetDevice", 0) prints the label, 16 spaces, one
// space, five spaces, 0, then the name of code 0.
void show(const char* call, int32_t rc) {
    std::printf("%-28s %6d %s\n", call, static_cast<int>(rc), ResultCodeName(rc));
}

// The demonstration plant's module whose Ethernet address ends in `last` (1 LCM, 2 base
// controller, 3 remote master, 4 PC-based controller, ...), opened addressed.
NLIDevice* module(uint8_t last) {
    // Bounded by kRoom as well as foundCount, so a count above the table's size cannot read past
    // it; the first entry whose last address byte matches is opened and returned.
    for (uint16_t i = 0; i < foundCount && i < kRoom; ++i) {
        if (found[i].ethernetAddress[5] != last) continue;
        NLIOpenDevice(&transport, &found[i], NLI_INTERFACE_VERSION, 200, 1, 1);
        return &found[i];
    }
    // Printed as two hex digits, so module(4) finding nothing prints ...:04.
    std::fprintf(stderr, "nli_capture_driver: no module ...:%02X answered\n", last);
    return nullptr;
}

void discovery() {
    NLIDevice* d = module(1);
    if (!d) return;
    uint8_t buf[600];
    // Passed by pointer, so the callee may rewrite it; it is set to sizeof buf again before each
    // further sized call.
    uint16_t size = sizeof buf;
    show("NLIReadVersionInfo", NLIReadVersionInfo(d, buf, 52));
    show("NLIReadSupportInfo", NLIReadSupportInfo(d, buf, 200));
    show("NLIReadDeviceDef", NLIReadDeviceDef(d, buf, 42));
    show("NLIReadEthernetStats", NLIReadEthernetStats(d, buf, &size, 0));
    size = sizeof buf;
    buf[0] = 0;
    show("NLIReadModuleStatus", NLIReadModuleStatus(d, buf, &size, 0));
    show("NLIPetDevice", NLIPetDevice(d));
    const char name[] = "Line 1 LCM";
    // Capacity for the answers, which land in the same found table main's query filled; foundCount
    // is left as it was.
    uint16_t count = kRoom;
    // sizeof name counts the terminating null: 11 bytes for the 10 characters.
    show("NLIQueryDeviceData", NLIQueryDeviceData(&transport, found, &count, NLI_INTERFACE_VERSION,
                                                  DT_NODE_NAME, name, sizeof name));
}

void setup() {
    NLIDevice* d = module(1);
    if (!d) return;
    uint16_t items[64];
    uint16_t count = 64;
    show("NLIEnumSetupData", NLIEnumSetupData(d, items, &count));
    uint8_t buf[600];
    uint16_t size = sizeof buf;
    show("NLIReadSetupData", NLIReadSetupData(d, DT_NODE_NAME, buf, &size));
    const char text[] = "Capture test";
    // Written and then deleted, so the capture holds both requests; sizeof text sends 13 bytes,
    // the 12 characters and their null.
    show("NLIWriteSetupData", NLIWriteSetupData(d, DT_DESCRIPTION, text, sizeof text));
    show("NLIDeleteSetupData", NLIDeleteSetupData(d, DT_DESCRIPTION));
}

void baseAndIo() {
    NLIDevice* d = module(2);
    if (!d) return;
    uint8_t buf[1200];
    uint16_t size = sizeof buf;
    buf[0] = 0xB1;
    show("NLIReadBaseDef", NLIReadBaseDef(d, buf, &size));
    // Keeps the length ReadBaseDef left in size before size is reused; the copy is capped at
    // copy's 600 bytes, so a 900-byte answer keeps its first 600.
    const uint16_t stream = size;
    uint8_t copy[600];
    std::memcpy(copy, buf, stream < sizeof copy ? stream : sizeof copy);
    size = sizeof buf;
    show("NLIRescanBase", NLIRescanBase(d, 1, buf, &size));
    uint16_t answer = sizeof buf;
    // Only the first 8 bytes of the saved copy are sent, with answer as the reply's room.
    show("NLIWriteBaseDef", NLIWriteBaseDef(d, copy, 8, buf, &answer));
    size = sizeof buf;
    show("NLIReadIO", NLIReadIO(d, buf, &size));
    const uint8_t outputs[4] = {0x01, 0x02, 0x04, 0x08};
    size = sizeof buf;
    show("NLIWriteIO", NLIWriteIO(d, outputs, sizeof outputs, buf, &size));
    // The same four output bytes again, once with a reply buffer and once without.
    show("NLIWriteIONoRead", NLIWriteIONoRead(d, outputs, sizeof outputs));
}

void memory() {
    NLIDevice* d = module(4);
    // Not an early return as in the other groups, so the shared-RAM requests below still run when
    // module 4 is missing.
    if (d) {
        uint8_t buf[600];
        uint16_t count = 8;
        show("NLIENumMemory", NLIENumMemory(d, &count, buf));
        show("NLIReadMemory", NLIReadMemory(d, 1, 0x100, 16, buf));
        const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        show("NLIWriteMemory", NLIWriteMemory(d, 1, 0x100, sizeof data, data));
        uint8_t readBack[4];
        // Zero-initialized, so fields not set below start at zero; one call carries a four-byte
        // write at 0x200 and a four-byte read from the same address.
        NLIMemoryAccess records[2] = {};
        records[0].direction = NLI_MEMORY_WRITE;
        records[0].memoryType = 1;
        records[0].address = 0x200;
        records[0].length = sizeof data;
        records[0].data = const_cast<uint8_t*>(data); // only read: a write record
        records[1].direction = NLI_MEMORY_READ;
        records[1].memoryType = 1;
        records[1].address = 0x200;
        records[1].length = sizeof readBack;
        records[1].data = readBack;
        show("NLIAccessMemory", NLIAccessMemory(d, records, 2));
    }
    NLIDevice* m = module(2); // the base controller holds a remote master at base 0, slot 1
    if (!m) return;
    uint8_t buf[256];
    // Reads 8 bytes and then writes 2 at the same shared-RAM address 0x0100 of base 0, slot 1.
    show("NLIReadSharedRAM", NLIReadSharedRAM(m, 0, 1, 0x0100, 8, buf));
    const uint8_t data[2] = {0x12, 0x34};
    show("NLIWriteSharedRAM", NLIWriteSharedRAM(m, 0, 1, 0x0100, sizeof data, data));
    show("NLIReadMTRData", NLIReadMTRData(m, 0, 1, 0, buf, 16, 0));
}

void serialAndPlc() {
    NLIDevice* d = module(1);
    if (!d) return;
    uint8_t buf[1500];
    show("NLICCMRequest", NLICCMRequest(d, 0, 0x31, 0x0100, 8, buf));
    // Only the first three bytes are set and the rest are zero; size starts at the array's 300
    // bytes.
    uint8_t kseq[300] = {0x4E, 0x21, 0x05};
    uint16_t size = sizeof kseq;
    show("NLIKSEQRequest", NLIKSEQRequest(d, 3, kseq, &size));
    const char hello[] = "hello";
    // Sends 5 bytes, so the null that ends hello (sizeof 6) is left out.
    show("NLIWriteComm", NLIWriteComm(d, 5, hello));
    // Offers 16 bytes for the read although buf holds 1500.
    size = 16;
    show("NLIReadComm", NLIReadComm(d, &size, buf));
    uint16_t available = 0;
    show("NLIGetRXAvailable", NLIGetRXAvailable(d, &available));
    show("NLIFlushRXQueue", NLIFlushRXQueue(d));
    show("NLIReadSerialPortSetupEx", NLIReadSerialPortSetupEx(d, 1, buf));
    show("NLIFlushTXQueueEx", NLIFlushTXQueueEx(d, 1));
}

// Every flash command, in the linear form on the PC-based controller and the segmented form
// on the communication module.
void flash() {
    uint8_t buf[1000];
    uint16_t received = 0;
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (NLIDevice* d = module(4)) {
        show("ReadLoaderInfo", firmware::ReadLoaderInfo(d, buf, sizeof buf, &received));
        show("ReadFlashLayout", firmware::ReadFlashLayout(d, buf));
        // LockRam returns an address rather than a status, so show gets 1 when an address came
        // back and 0 when none did. The later linear calls use that address whatever it is, and
        // UnlockRam releases it last.
        const uint32_t ram = firmware::LockRam(d, 256);
        show("LockRam", static_cast<int32_t>(ram != 0));
        show("RamLockStatus", firmware::RamLockStatus(d));
        show("WriteRamLin", firmware::WriteRamLin(d, ram, data, sizeof data));
        show("ReadMemLin", firmware::ReadMemLin(d, ram, buf, sizeof data));
        // Erases 0x00F00000 through 0x00F00FFF, 4096 bytes, which take both the write at
        // 0x00F00000 and the copy's target 0x00F00100.
        show("EraseRange", firmware::EraseRange(d, 0x00F00000, 0x00F00FFF));
        show("WriteFlashLin", firmware::WriteFlashLin(d, 0x00F00000, data, sizeof data));
        show("CopyRamToFlashLin",
             firmware::CopyRamToFlashLin(d, ram, 0x00F00100, sizeof data, 0, 0, true));
        show("UnlockRam", firmware::UnlockRam(d, ram));
    }
    if (NLIDevice* d = module(1)) {
        show("ReadLoaderInfo", firmware::ReadLoaderInfo(d, buf, sizeof buf, &received));
        show("EraseSector", firmware::EraseSector(d, 0));
        // Writes RAM at 0x10000000 and reads the same 8 bytes back, before the flash write and the
        // copy to 0xE0000100.
        show("WriteRamSeg", firmware::WriteRamSeg(d, 0x10000000, data, sizeof data));
        show("ReadMemSeg", firmware::ReadMemSeg(d, 0x10000000, buf, sizeof data));
        show("WriteFlashSeg", firmware::WriteFlashSeg(d, 0xE0000000, data, sizeof data));
        show("CopyRamToFlashSeg",
             firmware::CopyRamToFlashSeg(d, 0x10000000, 0xE0000100, sizeof data, 0, 0, true));
    }
}

// Requests that the modules refuse, each with its own status.
void errors() {
    NLIDevice* d = module(1);
    if (!d) return;
    uint8_t buf[600];
    uint16_t size = sizeof buf;
    // Both calls name the same item id 0x7777.
    show("NLIReadSetupData missing", NLIReadSetupData(d, 0x7777, buf, &size));
    show("NLIDeleteSetupData missing", NLIDeleteSetupData(d, 0x7777));
    // Zeroed header plus two bytes, though only the header and the one function byte are sent.
    uint8_t request[NLI_ADDRESSED_HEADER_LENGTH + 2] = {};
    request[NLI_ADDRESSED_HEADER_LENGTH] = 0x7E; // a function no module implements
    uint16_t length = sizeof buf;
    show("_SendPacket unknown function",
         _SendPacket(d, request, NLI_ADDRESSED_HEADER_LENGTH + 1, buf, &length, 1, 0));
    size = sizeof buf;
    // The discovery group's call with a last argument of 1 in place of 0.
    show("NLIReadEthernetStats", NLIReadEthernetStats(d, buf, &size, 1));
    if (NLIDevice* nbx = module(2)) {
        const uint8_t bad[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        // No reply buffer or length is passed for this write.
        show("NLIWriteBaseDef bad", NLIWriteBaseDef(nbx, bad, sizeof bad, nullptr, nullptr));
    }
}

} // namespace

int main(int argc, char** argv) {
    // No argument gives an empty group, which falls through to the usage line and exit code 2.
    const std::string group = argc > 1 ? argv[1] : "";
    // Returns 1 without printing when the library does not open; a transport that fails to open
    // also returns 1, but only after its result is shown.
    if (NLIOpen(NLI_INTERFACE_VERSION) != 0) return 1;
    // Zeroed first, so every field not set here is zero when NLIOpenTransport sees it.
    std::memset(&transport, 0, sizeof transport);
    transport.kind = TRANSPORT_WINSOCK;
    transport.protocol = PROTOCOL_UDPIP;
    int32_t rc = NLIOpenTransport(&transport, NLI_INTERFACE_VERSION, nullptr);
    show("NLIOpenTransport", rc);
    if (NLI_FAILED(rc)) return 1;
    // Set before the query, so it applies to NLIQueryDevices and to any later query.
    NLISetQueryTimeout(200);
    foundCount = kRoom;
    // The group runs even when the query fails or finds nothing; module() then reports each module
    // that is missing.
    show("NLIQueryDevices", NLIQueryDevices(&transport, found, &foundCount, NLI_INTERFACE_VERSION));
    if (group == "discovery")
        discovery();
    else if (group == "setup")
        setup();
    else if (group == "base-io")
        baseAndIo();
    else if (group == "memory")
        memory();
    else if (group == "serial-plc")
        serialAndPlc();
    else if (group == "flash")
        flash();
    else if (group == "errors")
        errors();
    else {
        std::fprintf(stderr, "usage: nli_capture_driver discovery|setup|base-io|memory|"
                             "serial-plc|flash|errors\n");
        return 2;
    }
    // Reached only after a group ran; the usage path returns 2 without closing.
    NLICloseTransport(&transport);
    NLIClose();
    return 0;
}
