-- Wireshark dissector for the module protocol of Tessan 3 (libnli): UDP port 28784, a
-- heuristic for other UDP ports (the magic bytes), and the serial link in captures of link type
-- USER0 (one packet per record).
--
-- Load it with `tshark -X lua_script:nli.lua`, or copy it into a Wireshark plugin folder
-- (~/.local/lib/wireshark/plugins/). Filters: `nli`, `nli.function == 0x0b`, `nli.status != 0`,
-- `nli.crc.status == 0`, `_ws.expert && nli`.
--
-- Answers do not name their request: an answer is decoded by the function of the request with
-- the same sequence number sent from the address the answer goes to (the first pass of a
-- capture matches them; tshark needs -2 to show a request's answers).
--
-- The result-code, function and item names below are the library's (lib/include/nli.h,
-- lib/src/result_codes.cpp); tests/wireshark checks them against the built library.

local nli = Proto("nli", "NLI module protocol")

local kPort = 28784
local kHeader = 9
local kAddressedMarker = 0x15
local kMagic1, kMagic2 = 0x4B, 0x56
local kMagicRequest, kMagicDiscoveryAnswer = 0x52, 0x41
local kDiscoverySignature = 0xAA55 -- 0x55 0xAA read little-endian
local kExtendedForm = 0xB1
local kWarningBit = 0x2000
local kErrorNumberMask = 0x0FFF

-- Result codes: { name (nli.h), text (ResultCodeName) }.
local result_codes = {
    [0] = { "NLIE_SUCCESS", "No Error in lower 12 bits" },
    [0x2000] = { "NLIE_RETRIES_OCCURRED", "One or more retrys occurred" },
    [0x8000] = { "NLIE_NOT_IMPLEMENTED", "function not implemented" },
    [0x8001] = { "NLIE_VERSION_NOT_CORRECT", "version not correct" },
    [0x8002] = { "NLIE_UNSUPPORTED_TRANSPORT", "unsuppored transport" },
    [0x8003] = { "NLIE_INVALID_DEVICE", "invalid device" },
    [0x8004] = { "NLIE_BUFFER_TOO_SMALL", "buffer too small" },
    [0x8005] = { "NLIE_ZERO_BYTES_RECEIVED", "zero bytes received" },
    [0x8006] = { "NLIE_TIMEOUT", "timeout" },
    [0x8007] = { "NLIE_UNSUPPORTED_PROTOCOL", "unsupported protocol" },
    [0x8008] = { "NLIE_IP_ADDR_NOT_INITIALIZED", "IP address not initialized" },
    [0x8009] = { "NLIE_NULL_TRANSPORT", "NULL transport" },
    [0x800A] = { "NLIE_IPX_NOT_INSTALLED", "IPX not installed" },
    [0x800B] = { "NLIE_IPX_OPEN_SOCKET_FAILED", "IPX open socket failed" },
    [0x800C] = { "NLIE_NO_PACKET_DRIVER", "no packet drive found" },
    [0x800D] = { "NLIE_CRC_MISMATCH", "CRC mismatch" },
    [0x800E] = { "NLIE_ALLOCATION_ERROR", "allocation error" },
    [0x800F] = { "NLIE_NO_IPX_CACHE", "no ipx cache" },
    [0x8010] = { "NLIE_INVALID_REQUEST", "invalid request" },
    [0x8011] = { "NLIE_NO_RESPONSE", "no response" },
    [0x8012] = { "NLIE_INVALID_RESPONSE", "invalid response" },
    [0x8013] = { "NLIE_DATA_TOO_LARGE", "data too large" },
    [0x8014] = { "NLIE_LOAD_PROC_ERROR", "load proc error" },
    [0x8015] = { "NLIE_NOT_LOADED", "not loaded" },
    [0x8016] = { "NLIE_ALIGNMENT_ERROR", "alignment error" },
    [0x8017] = { "NLIE_FILE_NOT_OPEN", "file not open" },
    [65] = { "NLIE_ICMP_PKT_FOUND", "NLIE_ICMP_PKT_FOUND" },
    [66] = { "NLIE_ARP_PKT_FOUND", "NLIE_ARP_PKT_FOUND" },
    [67] = { "NLIE_TYPE_NOT_HANDLED", "NLIE_TYPE_NOT_HANDLED" },
    [68] = { "NLIE_LINK_SENSE_TRIGGERED", "NLIE_LINK_SENSE_TRIGGERED" },
    [100] = { "NLIE_UNK_IP_PACKET", "NLIE_UNK_IP_PACKET" },
    [101] = { "NLIE_UNK_ETHERTYPE", "NLIE_UNK_ETHERTYPE" },
    [102] = { "NLIE_UNK_PACKET_TYPE", "NLIE_UNK_PACKET_TYPE" },
    [103] = { "NLIE_UNK_802X_PACKET_TYPE", "NLIE_UNK_802X_PACKET_TYPE" },
    [104] = { "NLIE_UNK_LLC_TYPE", "NLIE_UNK_LLC_TYPE" },
    [105] = { "NLIE_CRC_DOES_NOT_MATCH", "NLIE_CRC_DOES_NOT_MATCH" },
    [106] = { "NLIE_CRC_NO_DATA", "NLIE_CRC_NO_DATA" },
    [107] = { "NLIE_ENET_ADDR_REPROGRAMMED", "NLIE_ENET_ADDR_REPROGRAMMED" },
    [108] = { "NLIE_NULL_DATA_POINTER", "NLIE_NULL_DATA_POINTER" },
    [109] = { "NLIE_SIZE_ERROR", "NLIE_SIZE_ERROR" },
    [110] = { "NLIE_NOT_FOUND", "NLIE_NOT_FOUND" },
    [111] = { "NLIE_INVALID_TYPE", "NLIE_INVALID_TYPE" },
    [112] = { "NLIE_RAM_ALREADY_LOCKED", "NLIE_RAM_ALREADY_LOCKED" },
    [113] = { "NLIE_INVALID_REQUEST_INT", "NLIE_INVALID_REQUEST_INT" },
    [114] = { "NLIE_TIMEOUT_ERROR", "NLIE_TIMEOUT_ERROR" },
    [115] = { "NLIE_FLASH_PROGRAM_ERROR", "NLIE_FLASH_PROGRAM_ERROR" },
    [116] = { "NLIE_INVALID_OS", "NLIE_INVALID_OS" },
    [117] = { "NLIE_INVALID_LOCATION", "NLIE_INVALID_LOCATION" },
    [118] = { "NLIE_INVALID_SLOT_NUMBER", "NLIE_INVALID_SLOT_NUMBER" },
    [119] = { "NLIE_INVALID_DATA", "NLIE_INVALID_DATA" },
    [120] = { "NLIE_MODULE_BUSY", "NLIE_MODULE_BUSY" },
    [121] = { "NLIE_CHANNEL_FAILURE", "NLIE_CHANNEL_FAILURE" },
    [122] = { "NLIE_UNUSED_CHANNELS_EXIST", "NLIE_UNUSED_CHANNELS_EXIST" },
    [123] = { "NLIE_INVALID_UDP_PORT", "NLIE_INVALID_UDP_PORT" },
    [124] = { "NLIE_SHUTDOWN_OS", "NLIE_SHUTDOWN_OS" },
    [125] = { "NLIE_NOT_MY_IP_ADDRESS", "NLIE_NOT_MY_IP_ADDRESS" },
    [126] = { "NLIE_PROTECTION_ERROR", "NLIE_PROTECTION_ERROR" },
    [127] = { "NLIE_UNK_TYPE_ERROR", "NLIE_UNK_TYPE_ERROR" },
    [128] = { "NLIE_BACKPLANE_INIT_ERROR", "NLIE_BACKPLANE_INIT_ERROR" },
    [129] = { "NLIE_UNK_RESPONSE", "NLIE_UNK_RESPONSE" },
    [130] = { "NLIE_UNK_RXWX_FORMAT", "NLIE_UNK_RXWX_FORMAT" },
    [131] = { "NLIE_UNK_ACK", "NLIE_UNK_ACK" },
    [132] = { "NLIE_UNK_NAK", "NLIE_UNK_NAK" },
    [133] = { "NLIE_RANGE_ERROR", "NLIE_RANGE_ERROR" },
    [134] = { "NLIE_LENGTH_WARNING", "NLIE_LENGTH_WARNING" },
    [135] = { "NLIE_INVALID_BASE_NUMBER", "NLIE_INVALID_BASE_NUMBER" },
    [136] = { "NLIE_INVALID_MODULE_TYPE", "NLIE_INVALID_MODULE_TYPE" },
    [137] = { "NLIE_INVALID_OFFSET", "NLIE_INVALID_OFFSET" },
    [138] = { "NLIE_INVALID_BOOT_VER_FOR_OS", "NLIE_INVALID_BOOT_VER_FOR_OS" },
    [139] = { "NLIE_BROKEN_TRANSMITTER", "NLIE_BROKEN_TRANSMITTER" },
    [140] = { "NLIE_INVALID_ADDRESS", "NLIE_INVALID_ADDRESS" },
    [141] = { "NLIE_TIMING", "NLIE_TIMING" },
    [142] = { "NLIE_CHANNEL_FAILURE_MULTI", "NLIE_CHANNEL_FAILURE_MULTI" },
    [143] = { "NLIE_SERIAL_SETUP_ERROR", "NLIE_SERIAL_SETUP_ERROR" },
    [144] = { "NLIE_NOT_INITIALIZED", "NLIE_NOT_INITIALIZED" },
    [145] = { "NLIE_INVALID_MODE", "NLIE_INVALID_MODE" },
    [146] = { "NLIE_COMM_FAILURE", "NLIE_COMM_FAILURE" },
    [147] = { "NLIE_OPERATION_ABORTED", "NLIE_OPERATION_ABORTED" },
    [148] = { "NLIE_INVALID_RX_CHAR", "NLIE_INVALID_RX_CHAR" },
    [149] = { "NLIE_REQUEST_NAKED", "NLIE_REQUEST_NAKED" },
    [150] = { "NLIE_INVALID_OPERATION", "NLIE_INVALID_OPERATION" },
    [151] = { "NLIE_VAL_ALREADY_USED", "NLIE_VAL_ALREADY_USED" },
    [153] = { "NLIE_MODULE_NOT_RESPONDING", "NLIE_MODULE_NOT_RESPONDING" },
    [154] = { "NLIE_BASE_CHANGED", "NLIE_BASE_CHANGED" },
    [200] = { nil, "Address out of range" },
    [201] = { nil, "Unknown sector type" },
    [202] = { nil, "RAM Allocate Error" },
    [203] = { nil, "Unknown Record Type" },
    [206] = { nil, "Open File Error" },
    [207] = { nil, "Device not responding" },
    [209] = { nil, "OS not running" },
    [210] = { nil, "OS did not boot" },
    [211] = { nil, "firmware tool out-of-date" },
    [212] = { nil, "invalid booter version" },
    [213] = { nil, "booter did not boot" },
    [214] = { nil, "invalid file format" },
    [10004] = { nil, "WinSOCK - Interrupted function call." },
    [10013] = { nil, "WinSOCK - Permission denied" },
    [10014] = { nil, "WinSOCK - Bad Address" },
    [10022] = { nil, "WinSOCK - Invalid argument." },
    [10024] = { nil, "WinSOCK - Too many open files" },
    [10035] = { nil, "WinSOCK - Resource temporarily unavailable." },
    [10036] = { nil, "WinSOCK - Operation now in progress" },
    [10037] = { nil, "WinSOCK - Operation already in progress" },
    [10038] = { nil, "WinSOCK - Socket operation on non-socket." },
    [10039] = { nil, "WinSOCK - Destination address required." },
    [10040] = { nil, "WinSOCK - Message too long" },
    [10041] = { nil, "WinSOCK - Protocol wrong type for socket." },
    [10042] = { nil, "WinSOCK - Bad protocol option." },
    [10043] = { nil, "WinSOCK - Protocol not supported" },
    [10044] = { nil, "WinSOCK - Socket type not supported." },
    [10045] = { nil, "WinSOCK - Operation not supported." },
    [10046] = { nil, "WinSOCK - Protocol family not supported" },
    [10047] = { nil, "WinSOCK - Address family not supported by protocol family" },
    [10048] = { nil, "WinSOCK - Address already in use" },
    [10049] = { nil, "WinSOCK - Cannot assign requested address." },
    [10050] = { nil, "WinSOCK - Network is down." },
    [10051] = { nil, "WinSOCK - Network is unreachable." },
    [10052] = { nil, "WinSOCK - Network dropped connection on reset." },
    [10053] = { nil, "WinSOCK - Software caused connection abort" },
    [10054] = { nil, "WinSOCK - Connection reset by peer" },
    [10055] = { nil, "WinSOCK - No buffer space available." },
    [10056] = { nil, "WinSOCK - Socket is already connected" },
    [10057] = { nil, "WinSOCK - Socket is not connected." },
    [10058] = { nil, "WinSOCK - Cannot send after socket shutdown." },
    [10060] = { nil, "WinSOCK - Connection timed out." },
    [10061] = { nil, "WinSOCK - Connection refused" },
    [10064] = { nil, "WinSOCK - Host is down" },
    [10065] = { nil, "WinSOCK - No route to host." },
    [10067] = { nil, "WinSOCK - Too many processes" },
    [10091] = { nil, "WinSOCK - Network subsystem is unavailable." },
    [10092] = { nil, "WinSOCK - WINSOCK.DLL version out of range." },
    [10093] = { nil, "WinSOCK - Successful WSAStartup not yet performed." },
    [10101] = { nil, "WinSOCK - Graceful shutdown in progress." },
    [11001] = { nil, "WinSOCK - Host not found." },
    [11002] = { nil, "WinSOCK - Not-authoritative host not found." },
    [11003] = { nil, "WinSOCK - This is a not-recoverable error." },
    [11004] = { nil, "WinSOCK - Valid name, no data record of requested type." },
}

local function_names = {
    [0x00] = "Probe",
    [0x01] = "Read version information",
    [0x02] = "Read support information",
    [0x04] = "Read device definition",
    [0x05] = "Discovery query",
    [0x06] = "Write I/O data, read inputs",
    [0x07] = "Read I/O data",
    [0x08] = "Read base definition",
    [0x09] = "Discovery query with data item",
    [0x0A] = "Enumerate setup data items",
    [0x0B] = "Read setup data item",
    [0x0C] = "Write setup data item",
    [0x0D] = "Delete setup data item",
    [0x0E] = "Read Ethernet statistics",
    [0x0F] = "Write base definition",
    [0x14] = "Keep-alive",
    [0x17] = "Read module status",
    [0x18] = "Rescan base",
    [0x19] = "PLC CCM request",
    [0x1A] = "PLC K-sequence request",
    [0x23] = "Serial pass-through",
    [0x24] = "Write memory",
    [0x25] = "Read memory",
    [0x26] = "Enumerate memory areas",
    [0x27] = "Access memory",
    [0x28] = "Read shared RAM",
    [0x29] = "Write shared RAM",
    [0x30] = "Write I/O data without reading",
    [0x34] = "Run program",
    [0x60] = "Write panel program space",
    [0x61] = "Write configuration data",
    [0x62] = "Read configuration data",
    [0xF9] = "Select operating system",
    [0xFA] = "Reboot",
    -- Flash commands of the boot loader.
    [0xA0] = "Flash: read memory (segmented)",
    [0xA1] = "Flash: lock RAM",
    [0xA2] = "Flash: write RAM (segmented)",
    [0xA4] = "Flash: unlock RAM",
    [0xA6] = "Flash: write flash (segmented)",
    [0xA7] = "Flash: erase sector",
    [0xA8] = "Flash: copy RAM to flash (segmented)",
    [0xAA] = "Flash: read loader information",
    [0xAD] = "Flash: RAM lock status",
    [0xF0] = "Flash: read memory (linear)",
    [0xF2] = "Flash: write RAM (linear)",
    [0xF6] = "Flash: write flash (linear)",
    [0xF7] = "Flash: erase range",
    [0xF8] = "Flash: copy RAM to flash (linear)",
    [0xFB] = "Flash: read flash layout",
}

-- Setup item codes (nli.h DT_ names).
local item_names = {
    [16] = "DT_IP_ADDRESS",
    [21] = "DT_RXWX_SETTINGS",
    [22] = "DT_NODE_NAME",
    [32] = "DT_NODE_NUMBER",
    [35] = "DT_BOOT_OS",
    [38] = "DT_DESCRIPTION",
    [39] = "DT_RXWX_NODE_ADDR_1",
    [48] = "DT_SUBNET_MASK",
    [51] = "DT_MODEL_NAME",
    [54] = "DT_IP_SETUP",
    [55] = "DT_RXWX_NODE_ADDR_2",
    [64] = "DT_GATEWAY",
    [71] = "DT_RXWX_NODE_ADDR_3",
    [183] = "DT_EMAIL_CONFIG",
    [0x8035] = "DT_HW_REVISIONS",
}

local serial_names = {
    [0x01] = "Write", [0x02] = "Read", [0x03] = "Bytes received", [0x04] = "Flush receive queue",
    [0x05] = "Set up port", [0x06] = "Transmit space", [0x07] = "Read port setup",
    [0x08] = "Write and read",
    [0x81] = "Write (port)", [0x82] = "Read (port)", [0x83] = "Bytes received (port)",
    [0x84] = "Flush receive queue (port)", [0x85] = "Set up port (port)",
    [0x86] = "Transmit space (port)", [0x87] = "Read port setup (port)",
    [0x89] = "Flush transmit queue (port)",
}

local crc_status_names = { [0] = "Bad", [1] = "Good", [3] = "Absent" }
local kCrcBad, kCrcGood, kCrcAbsent = 0, 1, 3

-- Shared-RAM addresses of a remote master's mailbox.
local kMailboxBlock, kMailboxData = 0x8030, 0x803C

local status_names = {}
for code, entry in pairs(result_codes) do
    if code <= 0xFFFF then status_names[code] = entry[1] or entry[2] end
end

-- For the check of these tables against the library (tests/wireshark/check_dissector.py):
-- with NLI_TABLE_DUMP set, they are written there, one "kind<TAB>code<TAB>name<TAB>text" line each.
local dump_path = os.getenv("NLI_TABLE_DUMP")
if dump_path then
    local out = assert(io.open(dump_path, "w"))
    for code, entry in pairs(result_codes) do
        out:write(string.format("result\t%d\t%s\t%s\n", code, entry[1] or "", entry[2]))
    end
    for code, name in pairs(item_names) do out:write(string.format("item\t%d\t%s\t\n", code, name)) end
    out:close()
end

local f = {}
f.magic = ProtoField.bytes("nli.magic", "Magic")
f.seq = ProtoField.uint16("nli.seq", "Sequence number")
f.crc = ProtoField.uint16("nli.crc", "CRC", base.HEX)
f.crc_status = ProtoField.uint8("nli.crc.status", "CRC status", base.DEC, crc_status_names)
f.length = ProtoField.uint16("nli.length", "Data length")
f.scrambled = ProtoField.bool("nli.scrambled", "Scrambled")
f.addressed = ProtoField.bool("nli.addressed", "Addressed")
f.mac = ProtoField.ether("nli.mac", "Ethernet address")
f.is_answer = ProtoField.bool("nli.answer", "Answer")
f.func = ProtoField.uint8("nli.function", "Function", base.HEX, function_names)
f.complement = ProtoField.uint8("nli.function.byte1", "Function byte 1", base.HEX)
f.item = ProtoField.uint16("nli.item", "Setup item", base.DEC, item_names)
f.status = ProtoField.uint16("nli.status", "Status", base.HEX, status_names)
f.status_name = ProtoField.string("nli.status.name", "Status name")
f.status_text = ProtoField.string("nli.status.text", "Status text")
f.status_warning = ProtoField.bool("nli.status.warning", "Warning", 16, nil, kWarningBit)
f.status_error = ProtoField.uint16("nli.status.error", "Error number", base.DEC, status_names,
    kErrorNumberMask)
f.answer_kind = ProtoField.string("nli.answer_kind", "Answer kind")
f.response_in = ProtoField.framenum("nli.response_in", "Response in", base.NONE, frametype.RESPONSE)
f.response_to = ProtoField.framenum("nli.response_to", "Request in", base.NONE, frametype.REQUEST)
f.time = ProtoField.relative_time("nli.time", "Time since request")
f.signature = ProtoField.uint16("nli.signature", "Discovery signature", base.HEX)
f.ip_not_set = ProtoField.bool("nli.ip_not_set", "No IP address yet")
f.count = ProtoField.uint16("nli.count", "Count")
f.data_length = ProtoField.uint16("nli.data_length", "Length")
f.data = ProtoField.bytes("nli.data", "Data")
f.text = ProtoField.stringz("nli.text", "Text")
f.flag = ProtoField.uint8("nli.flag", "Flag", base.HEX)
f.extended = ProtoField.bool("nli.extended", "Extended form")
f.selector = ProtoField.uint32("nli.selector", "Selector", base.HEX)
f.address = ProtoField.uint32("nli.address", "Address", base.HEX)
f.address16 = ProtoField.uint16("nli.address16", "Address", base.HEX)
f.memory_type = ProtoField.uint16("nli.memory_type", "Memory type")
f.direction = ProtoField.uint8("nli.direction", "Direction", base.DEC, { [0] = "Read", [1] = "Write" })
f.record = ProtoField.none("nli.record", "Record")
f.base = ProtoField.uint16("nli.base", "Base")
f.slot = ProtoField.uint16("nli.slot", "Slot")
f.address_high = ProtoField.uint8("nli.address_bit15", "Address bit 15")
f.mailbox = ProtoField.string("nli.mailbox", "Mailbox part")
f.port = ProtoField.uint8("nli.port", "Port (counted from 0)")
f.serial = ProtoField.uint8("nli.serial", "Serial sub-function", base.HEX, serial_names)
f.setup_record = ProtoField.bytes("nli.serial_setup", "Serial setup record")
f.plc_op = ProtoField.uint8("nli.plc.operation", "Operation", base.HEX, { [0x1E] = "Read", [0x20] = "Write" })
f.plc_type = ProtoField.uint8("nli.plc.data_type", "Data type", base.HEX)
f.plc_code = ProtoField.uint8("nli.plc.answer", "Answer code", base.HEX, { [0x20] = "Acknowledgement", [0x22] = "Final answer" })
f.version = ProtoField.string("nli.version", "Version")
f.platform = ProtoField.uint8("nli.platform", "Platform code", base.HEX)
f.family = ProtoField.uint8("nli.family", "Family code")
f.flash_kib = ProtoField.uint16("nli.flash_kib", "Flash size (KiB)")
f.generation = ProtoField.uint8("nli.generation", "Second generation")
f.counter = ProtoField.uint32("nli.counter", "Counter")
f.sector = ProtoField.uint8("nli.flash.sector", "Sector")
f.flash_first = ProtoField.uint32("nli.flash.first", "First address", base.HEX)
f.flash_last = ProtoField.uint32("nli.flash.last", "Last address", base.HEX)
f.flash_address = ProtoField.uint32("nli.flash.address", "Address", base.HEX)
f.flash_segment = ProtoField.uint16("nli.flash.segment", "Segment", base.HEX)
f.flash_offset = ProtoField.uint16("nli.flash.offset", "Offset", base.HEX)
f.flash_length = ProtoField.uint16("nli.flash.length", "Length")
f.flash_words = ProtoField.uint8("nli.flash.words", "16-bit words")
f.flash_source = ProtoField.uint32("nli.flash.source", "Source", base.HEX)
f.flash_destination = ProtoField.uint32("nli.flash.destination", "Destination", base.HEX)
f.flash_mode = ProtoField.uint16("nli.flash.mode", "Mode")
f.flash_jump = ProtoField.uint32("nli.flash.jump", "Jump address", base.HEX)
f.flash_linear = ProtoField.bool("nli.flash.linear", "Linear addressing")
f.flash_locked = ProtoField.uint8("nli.flash.locked", "RAM locked")
f.program = ProtoField.stringz("nli.program", "Program")
f.arguments = ProtoField.stringz("nli.arguments", "Arguments")

local e = {
    bad_crc = ProtoExpert.new("nli.crc.bad", "Bad CRC", expert.group.CHECKSUM, expert.severity.WARN),
    short = ProtoExpert.new("nli.malformed.short", "Packet too short", expert.group.MALFORMED,
        expert.severity.ERROR),
    length = ProtoExpert.new("nli.malformed.length", "Length does not fit", expert.group.MALFORMED,
        expert.severity.ERROR),
    key = ProtoExpert.new("nli.scrambled.key", "Scrambled with an unknown key", expert.group.UNDECODED,
        expert.severity.NOTE),
    status = ProtoExpert.new("nli.status.failed", "Module reports an error", expert.group.RESPONSE_CODE,
        expert.severity.NOTE),
    unmatched = ProtoExpert.new("nli.unmatched", "Answer to a request not in the capture",
        expert.group.SEQUENCE, expert.severity.NOTE),
}
nli.experts = { e.bad_crc, e.short, e.length, e.key, e.status, e.unmatched }

nli.prefs.key = Pref.string("Scrambling key",
    "Veltrac NLI scramble key 3.0 - flash access for boot loader",
    "Key text of scrambled requests (the library's; empty: scrambled requests are only marked)")
f.byte_count = ProtoField.uint8("nli.byte_count", "Byte count (0: 256)")
f.store = ProtoField.uint8("nli.store", "Store flag")
f.reserved = ProtoField.bytes("nli.reserved", "Reserved")
nli.fields = (function()
    local list = {}
    for _, field in pairs(f) do list[#list + 1] = field end
    return list
end)()

-- CRC-16 with polynomial 0x1021, initial value 0, no reflection (the packet checksum).
local crc_table = {}
for i = 0, 255 do
    local c = bit32.lshift(i, 8)
    for _ = 1, 8 do
        if bit32.btest(c, 0x8000) then c = bit32.bxor(bit32.lshift(c, 1), 0x1021) else c = bit32.lshift(c, 1) end
        c = bit32.band(c, 0xFFFF)
    end
    crc_table[i] = c
end
local function crc16(tvb, offset)
    local crc = 0
    for i = offset, tvb:len() - 1 do
        local b = tvb(i, 1):uint()
        crc = bit32.band(bit32.bxor(bit32.lshift(crc, 8), crc_table[bit32.bxor(bit32.rshift(crc, 8), b)]), 0xFFFF)
    end
    return crc
end

-- Reads fields one after another, never past the end: a field that does not fit ends the
-- reading with a malformed-packet expert info.
local Cursor = {}
Cursor.__index = Cursor
local function cursor(tvb, pos, tree)
    return setmetatable({ tvb = tvb, pos = pos, tree = tree, ok = true }, Cursor)
end
function Cursor:left() return self.tvb:len() - self.pos end
function Cursor:need(n, what)
    if not self.ok then return false end
    if self:left() >= n then return true end
    self.tree:add_proto_expert_info(e.short, string.format(
        "Packet too short: %s needs %d bytes, %d left", what, n, self:left()))
    self.ok = false
    return false
end
function Cursor:peek(n) return self.tvb(self.pos, n):le_uint() end
-- Adds a little-endian field of n bytes; returns its value (nil when it does not fit).
function Cursor:add(field, n, what, tree)
    if not self:need(n, what or "a field") then return nil end
    local range = self.tvb(self.pos, n)
    local item = (tree or self.tree):add_le(field, range)
    self.pos = self.pos + n
    if n <= 4 then return range:le_uint(), item end
    return range, item
end
function Cursor:skip(n, what)
    if not self:need(n, what or "reserved bytes") then return false end
    self.tree:add(f.reserved, self.tvb(self.pos, n))
    self.pos = self.pos + n
    return true
end
-- The bytes up to the end (what follows the fields).
function Cursor:rest(field, tree)
    if not self.ok or self:left() <= 0 then return end
    (tree or self.tree):add(field or f.data, self.tvb(self.pos))
    self.pos = self.tvb:len()
end
-- n bytes that a length field announced; fewer present is a length that does not fit.
function Cursor:counted(n, field, tree)
    if not self.ok then return end
    if n > self:left() then
        self.tree:add_proto_expert_info(e.length, string.format(
            "Length does not fit: %d bytes announced, %d follow", n, self:left()))
        self.ok = false
        self:rest(field, tree)
        return
    end
    if n > 0 then (tree or self.tree):add(field or f.data, self.tvb(self.pos, n)) end
    self.pos = self.pos + n
end

local text_items = { [22] = true, [38] = true, [51] = true }
local function item_data(c, item)
    if not c.ok or c:left() <= 0 then return end
    if text_items[item] then c.tree:add(f.text, c.tvb(c.pos)) end
    c:rest()
end

local function u32_hex(v) return string.format("0x%08X", v) end

-- Request payloads after the function byte (and its second byte, where it has one).
local request = {}
request[0x09] = function(c)
    local item = c:add(f.item, 2, "the item code")
    local n = c:add(f.data_length, 2, "the data length")
    if n then c:counted(n) end
    return item and (" " .. (item_names[item] or tostring(item))) or ""
end
request[0x0B] = function(c)
    local item = c:add(f.item, 2, "the item code")
    return item and (" " .. (item_names[item] or tostring(item))) or ""
end
request[0x0D] = request[0x0B]
request[0x0C] = function(c)
    local item = c:add(f.item, 2, "the item code")
    if item then item_data(c, item) end
    return item and (" " .. (item_names[item] or tostring(item))) or ""
end
request[0x0E] = function(c) c:add(f.flag, 1, "the clear flag") end
request[0x0F] = function(c)
    local n = c:add(f.data_length, 2, "the stream length")
    if n then c:counted(n) end
end
request[0x17] = function(c) c:add(f.flag, 1, "the selector") end
request[0x18] = function(c)
    if c:left() > 0 then c:add(f.selector, 4, "the selector") end
end
request[0x19] = function(c)
    c:skip(1)
    local op = c:add(f.plc_op, 1, "the operation")
    c:add(f.byte_count, 1, "the byte count")
    c:add(f.address16, 2, "the address")
    c:add(f.plc_type, 1, "the data type")
    c:rest()
    return op == 0x20 and " write" or " read"
end
request[0x1A] = function(c)
    c:add(f.byte_count, 1, "the byte count")
    c:skip(1)
    c:rest()
end
local function memory_request(c, with_data)
    c:add(f.memory_type, 2, "the memory type")
    local n = c:add(f.data_length, 2, "the length")
    local address = c:add(f.address, 4, "the address")
    if with_data and n then c:counted(n) end
    return address and (" at " .. u32_hex(address)) or ""
end
request[0x24] = function(c) return memory_request(c, true) end
request[0x25] = function(c) return memory_request(c, false) end
request[0x27] = function(c)
    local count = c:add(f.count, 2, "the record count")
    for i = 1, count or 0 do
        if not c.ok or c:left() <= 0 then break end
        local sub = c.tree:add(f.record, c.tvb(c.pos, math.min(9, c:left())))
        sub:append_text(" " .. i)
        local dir = c:add(f.direction, 1, "the direction", sub)
        c:add(f.memory_type, 2, "the memory type", sub)
        c:add(f.address, 4, "the address", sub)
        local n = c:add(f.data_length, 2, "the length", sub)
        if dir == 1 and n then c:counted(n, f.data, sub) end
    end
    c:rest()
end
local function shared_ram(c, high, with_data)
    local base = c:add(f.base, 2, "the base")
    local slot = c:add(f.slot, 2, "the slot")
    local low, item = c:add(f.address16, 2, "the address")
    local n = c:add(f.data_length, 2, "the length")
    if with_data and n then c:counted(n) end
    if not low then return "" end
    local address = high * 0x8000 + low
    local part = (address == kMailboxBlock and "command block")
        or (address == kMailboxData and "data window") or nil
    if part then c.tree:add(f.mailbox, part):set_generated() end
    return string.format(" base %d slot %d at 0x%04X%s", base, slot, address,
        part and (" (mailbox " .. part .. ")") or "")
end
request[0x28] = function(c, byte1) return shared_ram(c, byte1, false) end
request[0x29] = function(c, byte1) return shared_ram(c, byte1, true) end
request[0x23] = function(c, sub)
    if bit32.btest(sub, 0x80) then c:add(f.port, 1, "the port") end
    local kind = bit32.band(sub, 0x7F)
    if kind == 0x01 or kind == 0x08 then
        local n = c:add(f.data_length, 2, "the length")
        if n then c:counted(n) end
    elseif kind == 0x02 then
        c:add(f.data_length, 2, "the requested length")
    elseif kind == 0x05 then
        c:add(f.store, 1, "the store flag")
        c:skip(1)
        c:add(f.setup_record, 8, "the setup record")
    elseif kind == 0x07 then
        c:skip(2)
    end
    return " " .. (serial_names[sub] or string.format("0x%02X", sub))
end
request[0x34] = function(c)
    if c:need(64, "the program name") then
        c.tree:add(f.program, c.tvb(c.pos, 64))
        c.pos = c.pos + 64
    end
    c:rest(f.arguments)
end
request[0x60] = function(c) c:skip(2); c:rest() end
request[0xF9] = function(c)
    local s = c:add(f.selector, 4, "the selector")
    return s and (" " .. tostring(s)) or ""
end
request[0x06] = function(c) c:rest() end
request[0x30] = request[0x06]
request[0x61] = request[0x06]
-- Flash commands.
request[0xA7] = function(c)
    local s = c:add(f.sector, 1, "the sector")
    return s and (" " .. s) or ""
end
request[0xF7] = function(c)
    c:skip(2)
    local first = c:add(f.flash_first, 4, "the first address")
    local last = c:add(f.flash_last, 4, "the last address")
    return last and (" " .. u32_hex(first) .. " to " .. u32_hex(last)) or ""
end
local function seg_off(c)
    local seg = c:add(f.flash_segment, 2, "the segment")
    local off = c:add(f.flash_offset, 2, "the offset")
    return off and string.format(" %04X:%04X", seg, off) or ""
end
request[0xA6] = function(c)
    local where = seg_off(c)
    local words = c:add(f.flash_words, 1, "the word count")
    c:skip(1)
    if words then c:counted(words * 2) end
    return where
end
local function address_length(c, with_data)
    local address = c:add(f.flash_address, 4, "the address")
    local n = c:add(f.flash_length, 2, "the length")
    if with_data and n then c:counted(n) end
    return n and string.format(" %s, %d bytes", u32_hex(address), n) or ""
end
request[0xF6] = function(c) return address_length(c, true) end
request[0xF2] = request[0xF6]
request[0xF0] = function(c) return address_length(c, false) end
local function seg_length(c, with_data)
    local where = seg_off(c)
    local n = c:add(f.flash_length, 2, "the length")
    if with_data and n then c:counted(n) end
    return n and string.format("%s, %d bytes", where, n) or where
end
request[0xA2] = function(c) return seg_length(c, true) end
request[0xA0] = function(c) return seg_length(c, false) end
request[0xA8] = function(c)
    local from = seg_off(c)
    local to = seg_off(c)
    c:add(f.flash_length, 2, "the length")
    c:add(f.flash_mode, 2, "the mode")
    seg_off(c)
    return from .. " to" .. to
end
request[0xF8] = function(c)
    local from = c:add(f.flash_source, 4, "the source")
    local to = c:add(f.flash_destination, 4, "the destination")
    c:add(f.flash_length, 2, "the length")
    c:add(f.flash_mode, 2, "the mode")
    c:add(f.flash_jump, 4, "the jump address")
    return to and (" " .. u32_hex(from) .. " to " .. u32_hex(to)) or ""
end
request[0xA1] = function(c) c:add(f.flash_length, 2, "the size") end
request[0xA4] = function(c) c:add(f.flash_address, 4, "the address") end

-- Functions whose byte 1 is 0, a flag or the complement of the code, rather than data.
local has_byte1 = {
    [0x09] = true, [0x0B] = true, [0x0C] = true, [0x0D] = true, [0x0E] = true, [0x0F] = true,
    [0x14] = true, [0x17] = true, [0x19] = true, [0x1A] = true, [0x23] = true, [0x24] = true,
    [0x25] = true, [0x27] = true, [0x28] = true, [0x29] = true, [0x34] = true, [0x60] = true,
    [0xF9] = true, [0xFA] = true,
}
for code = 0xA0, 0xB0 do has_byte1[code] = true end
for code = 0xF0, 0xFD do has_byte1[code] = true end
-- Requests that may carry the extended-form marker after the function code.
local extended_marker = { [0x07] = true, [0x08] = true, [0x62] = true }
-- Requests answered twice: an acknowledgement, then the completion.
local two_answers = {
    [0x0C] = true, [0x0D] = true, [0x0F] = true, [0x60] = true, [0xA6] = true, [0xA7] = true,
    [0xA8] = true, [0xF6] = true, [0xF7] = true, [0xF8] = true,
}
-- Answers that carry a status word first (the others carry data from their first byte).
local status_first = {
    [0x00] = true, [0x06] = true, [0x07] = true, [0x0A] = true, [0x0B] = true, [0x0C] = true,
    [0x0D] = true, [0x0F] = true, [0x14] = true, [0x17] = true, [0x23] = true, [0x24] = true,
    [0x25] = true, [0x26] = true, [0x27] = true, [0x28] = true, [0x29] = true, [0x30] = true,
    [0x34] = true, [0x60] = true, [0x61] = true, [0x62] = true, [0xF9] = true, [0xFA] = true,
    [0xA1] = true, [0xA2] = true, [0xA4] = true, [0xA6] = true, [0xA7] = true, [0xA8] = true,
    [0xAD] = true, [0xF2] = true, [0xF6] = true, [0xF7] = true, [0xF8] = true,
}

-- The status word: its name and text as the library gives them for the result it becomes (the
-- word sign-extended), and its error number (low 12 bits) when the whole word has no name.
local function add_status(c)
    local status, item = c:add(f.status, 2, "the status word")
    if not status then return nil end
    local entry = status < 0x8000 and result_codes[status] or nil
    local name = entry and entry[1] or ""
    local text = entry and entry[2] or "???"
    local range = c.tvb(c.pos - 2, 2)
    item:add(f.status_name, range, name):set_generated()
    item:add(f.status_text, range, text):set_generated()
    item:add_le(f.status_warning, range)
    if not entry then item:add_le(f.status_error, range) end
    local socket_error = status >= 10004 and status <= 11004
    if status ~= 0 and (not bit32.btest(status, kWarningBit) or socket_error) then
        item:add_proto_expert_info(e.status, string.format("Module reports 0x%04X %s", status,
            name ~= "" and name or text))
    end
    return string.format(", status 0x%04X %s", status, name ~= "" and name or text)
end

local function version_at(c, at, label)
    if c.tvb:len() < at + 4 then return end
    local t = c.tvb
    local text = string.format("%d.%d.%d", t(at, 1):uint(), t(at + 1, 1):uint(), t(at + 2, 2):le_uint())
    c.tree:add(f.version, t(at, 4), text):prepend_text(label .. " ")
end

-- Answer payloads after the status word (or from the payload's start for data answers).
local answer = {}
answer[0x05] = function(c)
    c:add(f.signature, 2, "the discovery signature")
    c:add(f.mac, 6, "the Ethernet address")
    if c:left() > 0 then c:add(f.ip_not_set, 1, "the IP flag") end
    c:rest()
end
answer[0x09] = answer[0x05]
answer[0x01] = function(c)
    version_at(c, c.pos + 1, "Boot loader")
    version_at(c, c.pos + 5, "Firmware")
    c:rest()
end
answer[0x04] = function(c)
    local t, at = c.tvb, c.pos
    if c:left() > 2 then
        c.tree:add(f.platform, t(at, 1))
        c.tree:add(f.family, t(at + 2, 1))
    end
    if c:left() > 13 then c.tree:add_le(f.flash_kib, t(at + 12, 2)) end
    if c:left() > 25 then c.tree:add(f.generation, t(at + 25, 1)) end
    c:rest()
end
answer[0x0E] = function(c)
    c:add(f.data_length, 2, "the record size")
    local labels = { "Missed frames", "Transmit collisions", "Lost packets", "Bad packets",
        "Unknown type", "Transmit errors" }
    for _, label in ipairs(labels) do
        if c:left() < 4 then break end
        local _, item = c:add(f.counter, 4)
        item:prepend_text(label .. ": ")
    end
    c:rest()
end
answer[0x0A] = function(c)
    local count = c:add(f.count, 2, "the item count")
    if not count then return end
    if count * 2 > c:left() then
        c.tree:add_proto_expert_info(e.length, string.format(
            "Length does not fit: %d items announced, room for %d", count, math.floor(c:left() / 2)))
        count = math.floor(c:left() / 2)
    end
    for _ = 1, count do c:add(f.item, 2) end
    c:rest()
end
answer[0x0B] = function(c, req) item_data(c, req.item) end
answer[0x26] = function(c)
    local count = c:add(f.count, 2, "the area count")
    for i = 1, count or 0 do
        if not c:need(22, "an area descriptor") then break end
        c.tree:add(f.record, c.tvb(c.pos, 22)):append_text(" " .. i)
        c.pos = c.pos + 22
    end
    c:rest()
end
answer[0x27] = function(c)
    local count = c:add(f.count, 2, "the entry count")
    for i = 1, count or 0 do
        if not c.ok or c:left() <= 0 then break end
        local sub = c.tree:add(f.record, c.tvb(c.pos, math.min(9, c:left())))
        sub:append_text(" " .. i)
        c:add(f.direction, 1, "the direction", sub)
        c:add(f.memory_type, 2, "the memory type", sub)
        c:add(f.address, 4, "the address", sub)
        local n = c:add(f.data_length, 2, "the length", sub)
        if n then c:counted(n, f.data, sub) end
    end
    c:rest()
end
answer[0x23] = function(c, req)
    local kind = bit32.band(req.byte1 or 0, 0x7F)
    if kind == 0x02 or kind == 0x08 then
        local n = c:add(f.count, 2, "the byte count")
        if n then c:counted(n) end
    elseif kind == 0x03 or kind == 0x06 then
        c:add(f.count, 2, "the count")
    end
    c:rest()
end
answer[0xAA] = function(c)
    version_at(c, c.pos, "Boot loader")
    if c:left() > 12 then c.tree:add(f.flash_linear, c.tvb(c.pos + 12, 1)) end
    c:rest()
end
answer[0xA1] = function(c) c:add(f.flash_address, 4, "the RAM address") end
answer[0xAD] = function(c) c:add(f.flash_locked, 1, "the lock state") end

local function function_name(code)
    return function_names[code] or string.format("Function 0x%02X", code)
end

local function dissect_request(c, pinfo, state)
    local code = c:add(f.func, 1, "the function code")
    if not code then return "Request" end
    state.func = code
    local detail = ""
    local byte1
    if has_byte1[code] and c:left() > 0 then
        if code == 0x23 then
            byte1 = c:add(f.serial, 1)
        elseif code == 0x28 or code == 0x29 then
            byte1 = c:add(f.address_high, 1)
        else
            byte1 = c:add(f.complement, 1)
        end
    elseif extended_marker[code] and c:left() > 0 and c:peek(1) == kExtendedForm then
        c.tree:add(f.extended, c.tvb(c.pos, 1), true)
        c.pos = c.pos + 1
    end
    state.byte1 = byte1
    if request[code] then
        detail = request[code](c, byte1 or 0) or ""
    else
        c:rest()
    end
    return "Request: " .. function_name(code) .. detail
end

local function dissect_answer(c, pinfo, req, order, discovery)
    local code = req and req.func
    if discovery then code = code or 0x05 end
    if code == nil then
        c.tree:add_proto_expert_info(e.unmatched)
        c:rest()
        return "Answer (request not in the capture)"
    end
    local tree = c.tree
    tree:add(f.func, code):set_generated()
    local kind
    local info = "Answer: " .. function_name(code)
    if code == 0x19 or code == 0x1A then
        local plc = c:add(f.plc_code, 1, "the answer code")
        c:add(f.func, 1, "the echoed function")
        kind = plc == 0x20 and "Acknowledgement" or "Final answer"
        tree:add(f.answer_kind, kind):set_generated()
        if plc == 0x22 then
            info = info .. " (" .. kind .. ")" .. (add_status(c) or "")
        else
            info = info .. " (" .. kind .. ")"
        end
        c:rest()
        return info
    end
    if discovery then
        kind = "Discovery answer"
    elseif two_answers[code] then
        kind = order == 1 and "Acknowledgement" or "Completion"
    end
    if kind then
        tree:add(f.answer_kind, kind):set_generated()
        info = info .. " (" .. kind .. ")"
    end
    local serial_setup = code == 0x23 and req and req.byte1 and bit32.band(req.byte1, 0x7F) == 0x07
    if serial_setup then
        c:add(f.setup_record, 8, "the setup record")
    elseif (status_first[code] or not function_names[code]) and not discovery then
        -- (a module refuses a function it does not know with a status word)
        info = info .. (add_status(c) or "")
    end
    if answer[code] and not serial_setup and (discovery or c.ok) then
        answer[code](c, req or {})
    else
        c:rest()
    end
    return info
end

-- Request and answer matching, filled on the first pass over a capture.
local requests_by_key = {} -- requester address and sequence number -> list of request frames
local frames = {}          -- frame number -> what the first pass found

function nli.init()
    requests_by_key = {}
    frames = {}
end

local function endpoint(address, port, serial)
    if serial then return "serial" end
    return tostring(address) .. ":" .. tostring(port)
end

local function latest_request(key, before)
    local list = requests_by_key[key]
    if not list then return nil end
    for i = #list, 1, -1 do
        if list[i] < before then return list[i] end
    end
    return nil
end

-- Is this packet an answer? Modules answer from port 28784 and take requests there; between
-- other ports an answer is a packet whose sequence number a request from its destination used.
local function classify(pinfo, seq, serial, magic3)
    if magic3 == kMagicDiscoveryAnswer then return true end
    if not serial then
        if pinfo.dst_port == kPort and pinfo.src_port ~= kPort then return false end
        if pinfo.src_port == kPort and pinfo.dst_port ~= kPort then return true end
    end
    local key = endpoint(pinfo.dst, pinfo.dst_port, serial) .. "#" .. seq
    return latest_request(key, pinfo.number) ~= nil
end

local function first_pass(pinfo, seq, serial, magic3)
    local state = { answer = classify(pinfo, seq, serial, magic3), time = pinfo.abs_ts }
    frames[pinfo.number] = state
    if state.answer then
        local key = endpoint(pinfo.dst, pinfo.dst_port, serial) .. "#" .. seq
        state.request = latest_request(key, pinfo.number)
        local req = state.request and frames[state.request]
        if req then
            req.answers = req.answers or {}
            req.answers[#req.answers + 1] = pinfo.number
            state.order = #req.answers
        end
    else
        local key = endpoint(pinfo.src, pinfo.src_port, serial) .. "#" .. seq
        requests_by_key[key] = requests_by_key[key] or {}
        table.insert(requests_by_key[key], pinfo.number)
    end
    return state
end

local function add_matching(tree, pinfo, state)
    if state.answer then
        local req = state.request and frames[state.request]
        if not req then return nil end
        tree:add(f.response_to, state.request):set_generated()
        local delta = state.time - req.time
        local secs = math.floor(delta)
        tree:add(f.time, NSTime.new(secs, math.floor((delta - secs) * 1e9 + 0.5))):set_generated()
        return req
    end
    for _, n in ipairs(state.answers or {}) do
        tree:add(f.response_in, n):set_generated()
    end
    return nil
end

-- The request with its scrambling taken off, when the key fits: the data length must then equal
-- what follows the header.
local function unscramble(tvb)
    local key = nli.prefs.key or ""
    if #key == 0 then return nil end
    local bytes = tvb:bytes()
    for i = 5, bytes:len() - 1 do
        local k = key:byte((i - 5) % #key + 1)
        bytes:set_index(i, bit32.bxor(bytes:get_index(i), k))
    end
    if bytes:len() < kHeader then return nil end
    local length = bytes:get_index(7) + bytes:get_index(8) * 256
    if length ~= bytes:len() - kHeader then return nil end
    return bytes:tvb("Unscrambled request")
end

local function is_magic(tvb)
    if tvb:len() < 3 then return false end
    local m3 = tvb(2, 1):uint()
    return tvb(0, 1):uint() == kMagic1 and tvb(1, 1):uint() == kMagic2
        and (m3 == kMagicRequest or m3 == kMagicDiscoveryAnswer)
end

local function dissect(tvb, pinfo, tree, serial)
    pinfo.cols.protocol = "NLI"
    local root = tree:add(nli, tvb())
    local length = tvb:len()
    if not is_magic(tvb) then
        root:add_proto_expert_info(e.short, "Not a module packet: no magic bytes")
        pinfo.cols.info = "Not a module packet"
        return length
    end
    root:add(f.magic, tvb(0, 3))
    if length < kHeader then
        root:add_proto_expert_info(e.short, string.format(
            "Packet too short: %d bytes, the header has %d", length, kHeader))
        pinfo.cols.info = "Malformed: too short"
        return length
    end
    local seq = tvb(3, 2):le_uint()
    local magic3 = tvb(2, 1):uint()
    local state = frames[pinfo.number]
    if not pinfo.visited or not state then state = first_pass(pinfo, seq, serial, magic3) end

    -- A request whose data length does not fit may be scrambled.
    local view = tvb
    local fits = tvb(7, 2):le_uint() == length - kHeader
    local scrambled = false
    if not fits and not state.answer then
        local plain = unscramble(tvb)
        if plain then view, fits, scrambled = plain, true, true end
    end
    root:add_le(f.seq, tvb(3, 2))
    root:add(f.is_answer, state.answer):set_generated()
    root:add(f.scrambled, scrambled):set_generated()
    local crc = view(5, 2):le_uint()
    local crc_item = root:add_le(f.crc, view(5, 2))
    local data_length = view(7, 2):le_uint()
    local length_item = root:add_le(f.length, view(7, 2))
    if not fits then
        length_item:add_proto_expert_info(e.length, string.format(
            "Length does not fit: data length %d, %d bytes follow the header", data_length,
            length - kHeader))
        if not state.answer then
            length_item:add_proto_expert_info(e.key,
                "Scrambled with an unknown key, or damaged")
        end
    end
    if crc == 0 then
        crc_item:add(f.crc_status, kCrcAbsent):set_generated()
    elseif crc16(view, kHeader) == crc then
        crc_item:add(f.crc_status, kCrcGood):set_generated()
    else
        crc_item:add(f.crc_status, kCrcBad):set_generated()
        crc_item:add_proto_expert_info(e.bad_crc, string.format("Bad CRC: 0x%04X, computed 0x%04X",
            crc, crc16(view, kHeader)))
    end

    local c = cursor(view, kHeader, root)
    local info
    if state.answer then
        local req = add_matching(root, pinfo, state)
        local discovery = magic3 == kMagicDiscoveryAnswer
            or (req and (req.func == 0x05 or req.func == 0x09))
            or (req == nil and length >= kHeader + 2 and tvb(9, 2):le_uint() == kDiscoverySignature)
        if req and req.item then root:add(f.item, req.item):set_generated() end
        info = dissect_answer(c, pinfo, req, state.order or 1, discovery)
    else
        add_matching(root, pinfo, state)
        if length > kHeader and view(kHeader, 1):uint() == kAddressedMarker then
            if c:need(7, "the addressed header") then
                root:add(f.addressed, view(kHeader, 1), true)
                c.pos = c.pos + 1
                c:add(f.mac, 6)
            end
        else
            root:add(f.addressed, false):set_generated()
        end
        if c.ok then
            local start = c.pos
            info = dissect_request(c, pinfo, state)
            local code = state.func
            if (code == 0x09 or code == 0x0B or code == 0x0C or code == 0x0D) and view:len() >= start + 4 then
                state.item = view(start + 2, 2):le_uint()
            end
        else
            info = "Request (malformed)"
        end
        if scrambled then info = info .. " [scrambled]" end
    end
    if not fits then info = info .. " [length does not fit]" end
    pinfo.cols.info = info
    root:append_text(", " .. info)
    return length
end

function nli.dissector(tvb, pinfo, tree)
    return dissect(tvb, pinfo, tree, false)
end

-- Other UDP ports: the magic bytes and a data length that fits (or fits once unscrambled).
local function heuristic(tvb, pinfo, tree)
    if tvb:len() < kHeader or not is_magic(tvb) then return false end
    local fits = tvb(7, 2):le_uint() == tvb:len() - kHeader
    if not fits and tvb(2, 1):uint() == kMagicRequest and unscramble(tvb) == nil then return false end
    dissect(tvb, pinfo, tree, false)
    return true
end

DissectorTable.get("udp.port"):add(kPort, nli)
nli:register_heuristic("udp", heuristic)

-- The serial link, in captures whose records each hold one packet (link type USER0).
local nli_serial = Proto("nli_serial", "NLI module protocol, serial link")
function nli_serial.dissector(tvb, pinfo, tree)
    return dissect(tvb, pinfo, tree, true)
end
local encaps = wtap_encaps or wtap
if encaps and encaps.USER0 then
    DissectorTable.get("wtap_encap"):add(encaps.USER0, nli_serial)
end
