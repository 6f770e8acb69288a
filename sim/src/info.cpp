// What a module tells about itself, and the keep-alive, reboot and OS-selection requests.
//
// 0x01                 version information: the 50-byte record (boot loader at 1-4, firmware
//                      at 5-8, each u8 major, u8 minor, u16 build)
// 0x02                 support information (opaque bytes)
// 0x04                 device definition: 42 bytes, platform at 0 (drive type for drives),
//                      family at 2, Ethernet address at 4-9, flash KiB (u16) at 12, DIP switches
//                      at 14, fiber at 15, terminal switches at 23, generation at 25, "IP setup
//                      at initialisation" at 28
// 0x0E 0x00 clear      Ethernet statistics: u16 26, six u32 counters; clear 1 answers the
//                      counts and then clears them
// 0x14 0x00            keep-alive: status 0
// 0x17 ext selector    module status: status 0 and a block of counters (longer when ext is 1);
//                      a selector above "maxSelector" gets status 119
// 0x61 data            write configuration data: status 0 and the new length (u16); data
//                      longer than "maxLength" gets status 109
// 0x62 [0xB1]          read configuration data: status 0 and the data (extended form: u16
//                      length first)
// 0xF9 0x06 selector   select the OS to load: status 0 (unless the boot loader's hook takes it)
// 0xFA 0x05            reboot: status 0, then silent for "restartMs" (unless the hook takes it)
// A wrong complement byte gets status 113, a request cut short status 109.
//
// Plant-file keys (all optional):
//   "versions": { "boot": "3.0.4", "os": "4.1.7", "osRunning": true, "length": 50,
//                 "extra": bytes }            defaults by family and generation
//   "info": {
//     "deviceDef": { "length": 42, "flashKiB": 512, "dipSwitches": 0, "fiber": 0,
//                    "terminalSwitches": 0, "initWritesIpSetup": <generation>,
//                    "patch": { "<offset>": byte, ... } },
//     "supportInfo": bytes,
//     "moduleStatus": { "maxSelector": 3, "data": bytes },
//     "config": { "data": bytes, "maxLength": 1024, "status": 0 },
//     "ethernetStats": { "missedFrames": 0, "txCollisions": 0, "lostPackets": 0,
//                        "badPackets": 0, "unknown": 0, "txErrors": 0 },
//     "restartMs": 50 }
// bytes: "01 02 0A", "01020a" or [1, 2, 10].
#include "info.h"

#include "keys.h"
#include "setup_store.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace nlisim {

namespace {

// Status the module-status request gets when its selector is above maxStatusSelector.
constexpr uint16_t kStatusInvalidData = 119;
// Works out to 1187 and caps the "maxLength" a plant file may give. The subtractions leave room
// for a 9-byte packet header, a 2-byte status and the 2-byte length of an extended read ahead of
// the data.
constexpr size_t kMaxConfigAnswer = 1200 - 9 - 2 - 2;

// The fallback's own text is the default, so an absent key returns the fallback unchanged. Text
// that does not parse stops loading with the key's path in the message.
VersionTriple versionKey(const Json& object, const char* key, VersionTriple fallback,
                         const std::string& where) {
    const std::string text = textKey(object, key, fallback.text(), where);
    VersionTriple v;
    if (!VersionTriple::parse(text, v))
        refuse(keyAt(where, key), "expected \"major.minor.build\", got \"" + text + "\"");
    return v;
}

// A function-local static, so one hook serves every module in the process. It stays empty, and the
// handlers keep their defaults, until setOsCommandHook stores one.
OsCommandHook& hookSlot() {
    static OsCommandHook hook;
    return hook;
}

} // namespace

// Replaces any hook set earlier; storing an empty function brings back the default handling.
void setOsCommandHook(OsCommandHook hook) {
    hookSlot() = std::move(hook);
}
const OsCommandHook& osCommandHook() {
    return hookSlot();
}

// ---------------------------------------------------------------------------------------------
// Versions

std::string VersionTriple::text() const {
    // For example, {3, 0, 4} gives "3.0.4".
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

bool VersionTriple::parse(const std::string& text, VersionTriple& out) {
    unsigned a, b, c;
    char tail;
    // The trailing %c catches anything after the build. "3.1.20x" scans 4 items and "3.1" only 2,
    // so both are refused; only exactly three numbers pass.
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &a, &b, &c, &tail) != 3) return false;
    // Each part must fit its field: "256.0.0" or "1.2.70000" is refused rather than truncated.
    if (a > 255 || b > 255 || c > 0xFFFF) return false;
    out = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint16_t>(c)};
    return true;
}

Versions::Versions(Module& module) {
    // Defaults: second-generation modules run newer firmware; the PC-based controller's boot
    // loader predates the 3.x boot command set.
    if (module.generation == 1) {
        boot = {3, 2, 1};
        os = {5, 0, 12};
    } else if (module.family == 2) {
        boot = {2, 5, 0};
        os = {2, 8, 3};
    } else {
        boot = {3, 0, 4};
        os = {4, 1, 7};
    }
    // Without a "versions" object the family and generation defaults stand, with osRunning true,
    // length 50 and no extra bytes.
    const Json* v = findKey(module.doc, "versions");
    if (!v) return;
    const std::string w = keyAt("", "versions");
    checkKeys(*v, {"boot", "os", "osRunning", "length", "extra"}, w);
    boot = versionKey(*v, "boot", boot, w);
    os = versionKey(*v, "os", os, w);
    osRunning = boolKey(*v, "osRunning", osRunning, w);
    // At most 191 bytes, 50 when absent.
    length = static_cast<uint16_t>(unsignedKey(*v, "length", 191, 50, w));
    // record() writes bytes 1 to 8 directly, so a shorter record could not hold them.
    if (length < 9) refuse(keyAt(w, "length"), "the record holds at least 9 bytes");
    extra = bytesKey(*v, "extra", {}, w);
}

void Versions::save(Json& moduleDoc) const {
    Json v{{"boot", boot.text()}, {"os", os.text()}, {"osRunning", osRunning}};
    // Length and extra are written only when they differ from their defaults, so a saved document
    // loads back to the same state.
    if (length != 50) v["length"] = length;
    if (!extra.empty()) v["extra"] = hexText(extra);
    moduleDoc["versions"] = std::move(v);
}

// Byte 0 is left 0. While osRunning is false the firmware part reports 0.0.0 whatever `os` holds.
Bytes Versions::record() const {
    Bytes r(length, 0);
    VersionTriple firmware = osRunning ? os : VersionTriple{};
    r[1] = boot.major;
    r[2] = boot.minor;
    r[3] = static_cast<uint8_t>(boot.build);
    // Builds go low byte first: build 1234 (0x04D2) puts 0xD2 at 3 and 0x04 at 4.
    r[4] = static_cast<uint8_t>(boot.build >> 8);
    r[5] = firmware.major;
    r[6] = firmware.minor;
    r[7] = static_cast<uint8_t>(firmware.build);
    r[8] = static_cast<uint8_t>(firmware.build >> 8);
    // Extra bytes are cut to the record: with length 50 only the first 41 are used, and the rest
    // of a longer list is dropped.
    for (size_t i = 0; i < extra.size() && 9 + i < r.size(); ++i)
        r[9 + i] = extra[i];
    return r;
}

// ---------------------------------------------------------------------------------------------
// Device information

DeviceInfo::DeviceInfo(Module& module) : module_(module) {
    // Generation-1 modules default to 2048 KiB of flash and to writing the IP setup at
    // initialisation; the plant file can override both.
    flashKiB = module.generation == 1 ? 2048 : 512;
    initWritesIpSetup = module.generation == 1 ? 1 : 0;
    // The default support information is 32 bytes: its length at 0, family at 2, platform at 3,
    // the Ethernet address from 4 and a text from 12.
    supportInfo = Bytes(32, 0);
    supportInfo[0] = 32;
    supportInfo[2] = module.family;
    supportInfo[3] = module.platform;
    std::copy(module.mac.begin(), module.mac.end(), supportInfo.begin() + 4);
    const char text[] = "SIMULATED MODULE";
    // sizeof counts the terminating NUL, so the -1 leaves the 16 characters, which fill offsets 12
    // to 27.
    std::copy(text, text + sizeof text - 1, supportInfo.begin() + 12);

    // Taking the counts here makes the statistics count only traffic after this feature was built.
    droppedAtClear_ = module.requestsDropped;
    answersAtClear_ = module.answersSent;
    badCrcAtClear_ = module.badCrcIgnored;

    const Json* info = findKey(module.doc, "info");
    if (!info) return;
    const std::string w = keyAt("", "info");
    checkKeys(*info,
              {"deviceDef", "supportInfo", "moduleStatus", "config", "ethernetStats", "restartMs"},
              w);
    if (const Json* d = findKey(*info, "deviceDef")) loadDeviceDef(*d, keyAt(w, "deviceDef"));
    // A plant value replaces the whole default record rather than patching it.
    supportInfo = bytesKey(*info, "supportInfo", supportInfo, w);
    if (supportInfo.size() > 191) refuse(keyAt(w, "supportInfo"), "at most 191 bytes");
    if (const Json* s = findKey(*info, "moduleStatus"))
        loadModuleStatus(*s, keyAt(w, "moduleStatus"));
    if (const Json* c = findKey(*info, "config")) loadConfig(*c, keyAt(w, "config"));
    if (const Json* e = findKey(*info, "ethernetStats"))
        loadEthernetStats(*e, keyAt(w, "ethernetStats"));
    // At most 600000 ms, 50 when absent.
    restartMs = static_cast<uint32_t>(unsignedKey(*info, "restartMs", 600000, 50, w));
}

void DeviceInfo::loadDeviceDef(const Json& d, const std::string& w) {
    checkKeys(d,
              {"length", "flashKiB", "dipSwitches", "fiber", "terminalSwitches",
               "initWritesIpSetup", "patch"},
              w);
    deviceDefLength = static_cast<uint16_t>(unsignedKey(d, "length", 191, 42, w));
    // deviceDefinition writes offset 28, so the record needs at least 29 bytes.
    if (deviceDefLength < 29) refuse(keyAt(w, "length"), "at least 29 bytes");
    flashKiB = static_cast<uint16_t>(unsignedKey(d, "flashKiB", 0xFFFF, flashKiB, w));
    dipSwitches = static_cast<uint8_t>(unsignedKey(d, "dipSwitches", 255, 0, w));
    fiber = static_cast<uint8_t>(unsignedKey(d, "fiber", 255, 0, w));
    terminalSwitches = static_cast<uint8_t>(unsignedKey(d, "terminalSwitches", 15, 0, w));
    initWritesIpSetup =
        static_cast<uint8_t>(unsignedKey(d, "initWritesIpSetup", 255, initWritesIpSetup, w));
    const Json* patch = findKey(d, "patch");
    if (!patch) return;
    const std::string pw = keyAt(w, "patch");
    checkObject(*patch, pw);
    for (auto it = patch->begin(); it != patch->end(); ++it) {
        // Offsets 0 to 190 are accepted, and each value must fit a byte. A repeated offset keeps
        // the value the iteration reaches last.
        auto offset = static_cast<uint16_t>(unsignedName(it.key(), 190, "an offset", pw));
        deviceDefPatch[offset] = static_cast<uint8_t>(unsignedValue(*it, 255, keyAt(pw, it.key())));
    }
}

void DeviceInfo::loadModuleStatus(const Json& s, const std::string& w) {
    checkKeys(s, {"maxSelector", "data"}, w);
    // Selectors up to this value are answered; higher ones get kStatusInvalidData.
    maxStatusSelector = static_cast<uint8_t>(unsignedKey(s, "maxSelector", 255, 3, w));
    moduleStatusData = bytesKey(s, "data", {}, w);
    // Fixed status data is refused beyond 589 bytes.
    if (moduleStatusData.size() > 589) refuse(keyAt(w, "data"), "at most 589 bytes");
}

void DeviceInfo::loadConfig(const Json& c, const std::string& w) {
    checkKeys(c, {"data", "maxLength", "status"}, w);
    // maxLength may not exceed kMaxConfigAnswer and defaults to 1024.
    configMaxLength = static_cast<uint16_t>(unsignedKey(c, "maxLength", kMaxConfigAnswer, 1024, w));
    configStatus = static_cast<uint16_t>(unsignedKey(c, "status", 0xFFFF, 0, w));
    configData = bytesKey(c, "data", {}, w);
    // Refusing data above maxLength keeps the starting data within what a write could have stored.
    if (configData.size() > configMaxLength) refuse(keyAt(w, "data"), "longer than maxLength");
}

void DeviceInfo::loadEthernetStats(const Json& e, const std::string& w) {
    checkKeys(
        e, {"missedFrames", "txCollisions", "lostPackets", "badPackets", "unknown", "txErrors"}, w);
    auto u32 = [&](const char* key) {
        return static_cast<uint32_t>(unsignedKey(e, key, 0xFFFFFFFFu, 0, w));
    };
    // base_ holds the plant's starting values; ethernetCounters adds live traffic on top of them.
    base_ = {u32("missedFrames"), u32("txCollisions"), u32("lostPackets"),
             u32("badPackets"),   u32("unknown"),      u32("txErrors")};
}

void DeviceInfo::save(Json& moduleDoc) const {
    Json def{{"length", deviceDefLength},
             {"flashKiB", flashKiB},
             {"dipSwitches", dipSwitches},
             {"fiber", fiber},
             {"terminalSwitches", terminalSwitches},
             {"initWritesIpSetup", initWritesIpSetup}};
    // Offsets go out as decimal strings, the form unsignedName reads back on load.
    if (!deviceDefPatch.empty()) {
        Json patch = Json::object();
        for (auto [offset, value] : deviceDefPatch)
            patch[std::to_string(offset)] = value;
        def["patch"] = std::move(patch);
    }
    Json status{{"maxSelector", maxStatusSelector}};
    if (!moduleStatusData.empty()) status["data"] = hexText(moduleStatusData);
    Json config{{"data", hexText(configData)}, {"maxLength", configMaxLength}};
    if (configStatus != 0) config["status"] = configStatus;
    // The counters as they stand, so that they survive a restart of the simulator.
    EthernetCounters c = ethernetCounters(module_);
    Json stats{{"missedFrames", c.missedFrames}, {"txCollisions", c.txCollisions},
               {"lostPackets", c.lostPackets},   {"badPackets", c.badPackets},
               {"unknown", c.unknown},           {"txErrors", c.txErrors}};
    moduleDoc["info"] =
        Json{{"deviceDef", std::move(def)},       {"supportInfo", hexText(supportInfo)},
             {"moduleStatus", std::move(status)}, {"config", std::move(config)},
             {"ethernetStats", std::move(stats)}, {"restartMs", restartMs}};
}

// Fields are written at fixed offsets into a zeroed record of deviceDefLength bytes.
Bytes DeviceInfo::deviceDefinition(const Module& m) const {
    Bytes d(deviceDefLength, 0);
    d[0] = m.platform;
    d[2] = m.family;
    std::copy(m.mac.begin(), m.mac.end(), d.begin() + 4);
    d[12] = static_cast<uint8_t>(flashKiB);
    // Flash size goes low byte first: 512 KiB (0x0200) gives 0x00 at 12 and 0x02 at 13.
    d[13] = static_cast<uint8_t>(flashKiB >> 8);
    d[14] = dipSwitches;
    d[15] = fiber;
    d[23] = terminalSwitches;
    d[25] = m.generation;
    d[28] = initWritesIpSetup;
    // Patches are applied last, so they override the named fields. An offset at or beyond the
    // record length, such as 100 with length 42, is ignored.
    for (auto [offset, value] : deviceDefPatch)
        if (offset < d.size()) d[offset] = value;
    return d;
}

Bytes DeviceInfo::moduleStatus(const Module& m, uint8_t selector, bool extended) const {
    // Fixed data, when set, is answered as-is for every selector and for both forms.
    if (!moduleStatusData.empty()) return moduleStatusData;
    auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    // The plain form is 16 bytes: selector, extended flag, uptime, requests received and answers
    // sent (u32 each), and keep-alives (u16). The extended form adds four u32 for 32 bytes in all.
    Bytes b{selector, static_cast<uint8_t>(extended ? 1 : 0)};
    putU32(b, static_cast<uint32_t>(uptime));
    putU32(b, m.requestsReceived);
    putU32(b, m.answersSent);
    // Keep-alives are reported in 16 bits, so 65536 of them read as 0.
    putU16(b, static_cast<uint16_t>(pets));
    if (extended) {
        putU32(b, reboots);
        putU32(b, osSelections);
        putU32(b, lastOsSelector);
        putU32(b, m.requestsDropped);
    }
    return b;
}

EthernetCounters DeviceInfo::ethernetCounters(const Module& m) const {
    EthernetCounters c = base_;
    // Traffic since the last clear is added on top of the base. For example, 3 dropped requests
    // add 3 to both missed frames and lost packets, and 40 answers add 2 collisions (40 / 16).
    uint32_t dropped = m.requestsDropped - droppedAtClear_;
    c.missedFrames += dropped;
    c.lostPackets += dropped;
    c.txCollisions += (m.answersSent - answersAtClear_) / 16;
    c.badPackets += m.badCrcIgnored - badCrcAtClear_;
    return c;
}

void DeviceInfo::clearEthernetStats(const Module& m) {
    // A clear zeroes the plant base too. It then takes the current counts, so every counter reads
    // 0 until new traffic arrives.
    base_ = {};
    droppedAtClear_ = m.requestsDropped;
    answersAtClear_ = m.answersSent;
    badCrcAtClear_ = m.badCrcIgnored;
    ++statsClears;
}

// Resets uptime to the restart and keeps the module silent until restartMs after it.
void DeviceInfo::restart(Module& m) {
    ++reboots;
    clearEthernetStats(m);
    started = std::chrono::steady_clock::now();
    m.offlineUntil = started + std::chrono::milliseconds(restartMs);
}

// ---------------------------------------------------------------------------------------------
// Handlers

NLISIM_REGISTER_HANDLERS {
    registerFeature<Versions>({"versions"});
    registerFeature<DeviceInfo>({"info"});

    registerHandler(0x01, [](Module& m, const Request&, Reply& reply) {
        reply.send(m.feature<Versions>().record());
    });

    registerHandler(0x02, [](Module& m, const Request&, Reply& reply) {
        reply.send(m.feature<DeviceInfo>().supportInfo);
    });

    registerHandler(0x04, [](Module& m, const Request&, Reply& reply) {
        reply.send(m.feature<DeviceInfo>().deviceDefinition(m));
    });

    registerHandler(0x0E, [](Module& m, const Request& req, Reply& reply) {
        const Bytes& p = req.payload;
        // Needs the function, a 0x00 sub-function and the clear flag: 3 bytes.
        if (p.size() < 3) return reply.status(kStatusSizeError);
        if (p[1] != 0) return reply.status(kStatusInvalidRequest);
        DeviceInfo& info = m.feature<DeviceInfo>();
        EthernetCounters c = info.ethernetCounters(m);
        Bytes r;
        // 26 is the record's whole size: this u16 plus six u32 counters (2 + 24).
        putU16(r, 26);
        for (uint32_t v :
             {c.missedFrames, c.txCollisions, c.lostPackets, c.badPackets, c.unknown, c.txErrors})
            putU32(r, v);
        reply.send(r);
        // The answer is built before the clear, so the caller receives the counts the clear
        // discards.
        if (p[2] != 0) info.clearEthernetStats(m);
    });

    registerHandler(0x14, [](Module& m, const Request& req, Reply& reply) {
        // A request with the function byte alone is accepted.
        if (req.payload.size() >= 2 && req.payload[1] != 0)
            return reply.status(kStatusInvalidRequest);
        // Keep-alives are counted for the module status record.
        ++m.feature<DeviceInfo>().pets;
        reply.status(0);
    });

    registerHandler(0x17, [](Module& m, const Request& req, Reply& reply) {
        const Bytes& p = req.payload;
        // Byte 1 asks for the extended form and byte 2 is the selector.
        if (p.size() < 3) return reply.status(kStatusSizeError);
        DeviceInfo& info = m.feature<DeviceInfo>();
        if (p[2] > info.maxStatusSelector) return reply.status(kStatusInvalidData);
        // Only an extended byte of exactly 1 selects the longer record; any other value gives the
        // plain one.
        reply.status(0, info.moduleStatus(m, p[2], p[1] == 1));
    });

    registerHandler(0x61, [](Module& m, const Request& req, Reply& reply) {
        DeviceInfo& info = m.feature<DeviceInfo>();
        // A non-zero configStatus answers reads and writes alike before any data is read or
        // changed.
        if (info.configStatus != 0) return reply.status(info.configStatus);
        // The length leaves out the function byte at payload[0].
        size_t length = req.payload.size() - 1;
        // Data that is too long is refused, and the stored data stays as it was.
        if (length > info.configMaxLength) return reply.status(kStatusSizeError);
        info.configData.assign(req.payload.begin() + 1, req.payload.end());
        Bytes r;
        putU16(r, static_cast<uint16_t>(length));
        reply.status(0, r);
    });

    registerHandler(0x62, [](Module& m, const Request& req, Reply& reply) {
        DeviceInfo& info = m.feature<DeviceInfo>();
        if (info.configStatus != 0) return reply.status(info.configStatus);
        // Only a second byte of 0xB1 selects the length-prefixed form; anything else reads the
        // plain data.
        bool extended = req.payload.size() >= 2 && req.payload[1] == 0xB1;
        Bytes r;
        if (extended) putU16(r, static_cast<uint16_t>(info.configData.size()));
        r.insert(r.end(), info.configData.begin(), info.configData.end());
        reply.status(0, r);
    });

    registerHandler(0xF9, [](Module& m, const Request& req, Reply& reply) {
        const Bytes& p = req.payload;
        // The sub-function is checked before the length, so a short request with the wrong
        // sub-function gets kStatusInvalidRequest. A one-byte request gets the size error.
        if (p.size() >= 2 && p[1] != 0x06) return reply.status(kStatusInvalidRequest);
        if (p.size() < 6) return reply.status(kStatusSizeError);
        // The selector is the u32 at payload bytes 2 to 5.
        uint32_t selector = getU32(&p[2]);
        // A hook that handles the request also skips the counting below, so osSelections and
        // lastOsSelector record only default handling.
        if (const OsCommandHook& hook = osCommandHook();
            hook && hook(m, req, reply, OsCommand::SelectOs, selector))
            return;
        DeviceInfo& info = m.feature<DeviceInfo>();
        ++info.osSelections;
        info.lastOsSelector = selector;
        reply.status(0);
    });

    registerHandler(0xFA, [](Module& m, const Request& req, Reply& reply) {
        const Bytes& p = req.payload;
        if (p.size() < 2) return reply.status(kStatusSizeError);
        if (p[1] != 0x05) return reply.status(kStatusInvalidRequest);
        // A hook that takes the reboot skips both the status and restart(), so statistics, uptime
        // and silence are left to it.
        if (const OsCommandHook& hook = osCommandHook();
            hook && hook(m, req, reply, OsCommand::Reboot, 0))
            return;
        // The status goes out before restart() sets offlineUntil, so the caller gets its answer
        // before the module falls silent.
        reply.status(0);
        m.feature<DeviceInfo>().restart(m);
    });
}

} // namespace nlisim
