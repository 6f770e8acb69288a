// The module simulator: a plant of simulated modules answering over loopback UDP and a
// pseudo-terminal, written from the module's side of the protocol.
//
// Extending it: a feature (setup items, base definition, memory, boot loader, ...) lives in its
// own file under sim/src/. It keeps its per-module state in a class derived from FeatureState,
// reached through Module::feature<T>(), which loads it on first use from the module's plant-file
// object (reading the keys with the helpers of sim/src/keys.h) and saves it back when the plant
// is saved. In its NLISIM_REGISTER_HANDLERS block it registers the module keys it reads with
// registerFeature<T>(keys), so that a plant load reads every feature's keys and refuses a key
// no feature reads, and the handlers of its function codes with registerHandler. Handlers run on
// the simulator's thread with the plant locked.
#pragma once

#include "nliwire/le.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <typeindex>
#include <vector>

namespace nlisim {

using Bytes = std::vector<uint8_t>;
using Json = nlohmann::json;
using Mac = std::array<uint8_t, 6>;

std::string macToString(const Mac& mac);          // "00:E0:62:11:22:33"
bool parseMac(const std::string& text, Mac& mac); // accepts ':', '-' or ' ' separators

// Little-endian fields: read in place with the wire definitions, appended to payloads here.
using nli::getU16;
using nli::getU32;
inline void putU16(Bytes& b, uint16_t v) {
    b.resize(b.size() + 2);
    nli::putU16(&b[b.size() - 2], v);
}
inline void putU32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    nli::putU32(&b[b.size() - 4], v);
}

struct Endpoint {
    std::string address;
    uint16_t port = 0;
    std::string text() const { return address + ":" + std::to_string(port); }
};

// The protocol's UDP port, where a module with an address of its own listens, as real ones do.
inline constexpr uint16_t kModulePort = 0x7070;
// The first address of a spread plant (Plant::spread).
inline constexpr const char* kSpreadFirst = "127.0.2.1";

// A module's own address, "127.0.2.5" or "127.0.2.5:28784" (port default kModulePort). Only
// loopback addresses (127.0.0.0/8) are taken, so that no simulated module ever answers on a real
// network; anything else gives nullopt, with the reason in *why.
std::optional<Endpoint> parseModuleAddress(const std::string& text, std::string* why = nullptr);

// The lies a hostile module tells in place of a correct answer (Faults::hostile); every lie but
// Duplicate and Swap carries a correct CRC (when the module sends one) so that it reaches the
// answer's parser.
enum class HostileKind : uint8_t {
    Any,        // each lie's kind chosen by the module's generator
    Cut,        // the payload cut short (the header's length matches what is sent)
    LongLength, // the header's data length claims more bytes than the datagram carries
    BigCount,   // the u16 after the status word (a count or length) claims more than follows
    Oversize,   // padded to a datagram bigger than any receive room (1609 to 4104 bytes)
    Duplicate,  // the answer is sent twice
    Swap,       // changes places with the module's next answer (a completion before its ack)
    WrongCode,  // the first payload byte (an echoed function code) changed
    Status,     // the status word replaced (0x2086, 0x206E, 0xA811 or any other value)
};

// Misbehaviour injected on purpose, per module; every random choice comes from the module's
// generator, seeded from the plant seed and the module index, so a run can be repeated.
struct Faults {
    double dropShare = 0.0;       // share of requests silently ignored (0..1)
    uint32_t delayMs = 0;         // every answer leaves this much later
    bool duplicate = false;       // every answer is sent twice
    bool lateOldSequence = false; // before each answer, re-send the previous answer (old sequence)
    bool badChecksum = false;     // CRC field of answers is wrong (never 0)
    bool badMagic = false;        // first magic byte of answers is wrong
    bool noSignature = false;     // discovery answers lack 0x55 0xAA
    bool silent = false;          // answers nothing at all (requests still act and are counted)
    double hostile = 0.0;         // share of answers replaced by a lie (0..1; plant file: true = 1)
    HostileKind hostileKind = HostileKind::Any; // the kind of every lie (Any: the generator's)
    uint16_t hostileStatus = 0; // status word of Status lies (0: chosen by the generator)
    std::vector<uint8_t> ignoreFunctions{}; // requests with these function codes are ignored
};

// Per-module state of one feature; see the file comment.
class FeatureState {
  public:
    virtual ~FeatureState() = default;
    // Writes this feature's part of the module's plant-file object.
    virtual void save(Json& moduleDoc) const { (void)moduleDoc; }
};

struct Module {
    // Identity.
    Mac mac{};
    uint8_t family = 1;     // family code, byte 2 of the device definition
    uint8_t platform = 0;   // platform code, byte 0 of the device definition
    uint8_t generation = 0; // second-generation flag, byte 25 of the device definition
    std::string name;
    bool crc = true;               // answers carry a CRC (else CRC field 0)
    bool ipNotSet = false;         // discovery byte 17: no IP address yet
    bool acceptScrambled = true;   // unscrambles requests with the library's key; else ignores them
    uint8_t discoveryMagic = 0x52; // third magic byte of discovery answers: 0x52 'R' or 0x41 'A'
    // Its own endpoint (plant key "address"), as a real module has; none: Options::bindAddress
    // at a free port.
    std::optional<Endpoint> address;
    Faults faults;

    // The module's object from the plant file, as loaded; features read their own keys from it.
    Json doc = Json::object();

    // Runtime (not saved).
    size_t index = 0;
    std::mt19937_64 rng;
    uint32_t requestsReceived = 0; // requests that reached this module (before faults)
    uint32_t answersSent = 0;
    uint32_t requestsDropped = 0; // requests ignored by the drop fault
    uint32_t badCrcIgnored = 0;   // requests ignored for a wrong (non-zero) CRC field
    Bytes lastAnswer;             // the last answer packet sent (for the late-answer fault)
    // While the clock is before this, the module ignores every request (a feature sets it to
    // model a restart); requests arriving meanwhile are not counted.
    std::chrono::steady_clock::time_point offlineUntil{};

    Module() = default;
    // A copy or a move carries the features' state as their save() wrote it into doc; the
    // feature objects themselves stay with (and refer to) the original module.
    Module(const Module& other);
    Module(Module&& other) noexcept;
    Module& operator=(const Module& other);
    Module& operator=(Module&& other) noexcept;
    ~Module() = default;

    // doc with every instantiated feature's current state saved into it.
    Json savedDoc() const;

    // "module 3 (00:E0:62:00:00:04)", as refusals name the module.
    std::string describe() const;

    // The feature's state, loaded on first use; a bad plant value throws std::runtime_error
    // naming the module and the key.
    template <class T> T& feature() {
        auto& slot = features_[std::type_index(typeid(T))];
        if (!slot) slot = loadFeature([this] { return std::make_shared<T>(*this); });
        return static_cast<T&>(*slot);
    }
    const std::map<std::type_index, std::shared_ptr<FeatureState>>& features() const {
        return features_;
    }

  private:
    std::shared_ptr<FeatureState>
    loadFeature(const std::function<std::shared_ptr<FeatureState>()>& make) const;
    std::map<std::type_index, std::shared_ptr<FeatureState>> features_;
};

// Features register the module keys they read and how their state loads, so that a plant load
// reads every feature's keys (a bad value is refused then, not at the first request) and refuses
// a key that neither the module's identity nor any feature reads.
using FeatureLoader = void (*)(Module&);
struct FeatureKeys {
    std::vector<std::string> keys;
    FeatureLoader load = nullptr;
};
void registerFeature(std::vector<std::string> keys, FeatureLoader load);
template <class T> void registerFeature(std::vector<std::string> keys) {
    registerFeature(std::move(keys), [](Module& m) { m.feature<T>(); });
}
const std::vector<FeatureKeys>& registeredFeatures();

struct Plant {
    std::vector<Module> modules;
    uint64_t seed = 1;

    static Plant fromJson(const Json& doc); // throws std::runtime_error with the reason
    static Plant fromFile(const std::string& path);
    static Plant generate(size_t count, uint64_t seed = 1);
    // Gives module i its own address, counting up from `first` and skipping addresses that end
    // in .0 or .255, at first's port (default kModulePort). Throws std::runtime_error when first
    // is refused by parseModuleAddress or the count runs past 127.255.255.254.
    void spread(const std::string& first = kSpreadFirst);
    static Plant demo();           // the default plant of tessan3-sim (sim/plants/demo.json)
    static const char* demoJson(); // its text
    Json toJson() const;           // identity, faults and every feature's state
    void saveFile(const std::string& path) const; // throws std::runtime_error with the reason
    Module* find(const Mac& mac);
    // Sets every module's index and seeds its generator from (seed, index).
    void reseed();
};

// One request as the addressed module sees it (header stripped, unscrambled).
struct Request {
    uint16_t sequence = 0;
    Bytes payload;          // from the function code on
    bool addressed = false; // carried 0x15 + Ethernet address
    bool broadcast = false; // arrived on the broadcast endpoint
    bool serial = false;    // arrived on the pseudo-terminal
    bool scrambled = false;
    Plant* plant = nullptr; // the whole plant (locked), for features that reach other modules

    uint8_t functionCode() const { return payload.empty() ? 0 : payload[0]; }
};

// How a handler answers. Payloads are the bytes after the 9-byte header; the simulator adds the
// header with the request's sequence number, the CRC and the faults.
class Reply {
  public:
    virtual ~Reply() = default;
    virtual void send(const Bytes& payload) = 0;                        // answer now
    virtual void sendAfter(uint32_t delayMs, const Bytes& payload) = 0; // a later answer
    // u16 status word, then data (the status-word answer shape).
    void status(uint16_t statusWord, const Bytes& data = {}) {
        Bytes b;
        putU16(b, statusWord);
        b.insert(b.end(), data.begin(), data.end());
        send(b);
    }
    // The two-response pattern: acknowledgement now, completion after delayMs.
    void twoResponses(const Bytes& ack, uint32_t delayMs, const Bytes& completion) {
        send(ack);
        sendAfter(delayMs, completion);
    }
};

using Handler = std::function<void(Module&, const Request&, Reply&)>;

// Handler registry, keyed by function code (payload byte 0).
void registerHandler(uint8_t functionCode, Handler handler);
const Handler* findHandler(uint8_t functionCode);

// Status word of the answer to a function code no handler knows (NLIE_INVALID_REQUEST_INT).
inline constexpr uint16_t kStatusInvalidRequest = 113;

// The query with a data item (0x09 0x00) is answered only by modules that hold the item with
// exactly the bytes asked for. The setup-item store registers how to look an item up: the
// lookup fills data and returns true when the module holds the item.
using ItemLookup = std::function<bool(Module&, uint16_t item, Bytes& data)>;
void setItemLookup(ItemLookup lookup);
const ItemLookup& itemLookup(); // empty until one is registered

struct HandlerRegistrar {
    explicit HandlerRegistrar(void (*fn)()) { fn(); }
};
#define NLISIM_CONCAT2(a, b) a##b
#define NLISIM_CONCAT(a, b) NLISIM_CONCAT2(a, b)
// NLISIM_REGISTER_HANDLERS { registerHandler(0x01, ...); ... }
#define NLISIM_REGISTER_HANDLERS                                                                   \
    static void NLISIM_CONCAT(nlisimRegister, __LINE__)();                                         \
    static ::nlisim::HandlerRegistrar NLISIM_CONCAT(nlisimRegistrar, __LINE__)(                    \
        &NLISIM_CONCAT(nlisimRegister, __LINE__));                                                 \
    static void NLISIM_CONCAT(nlisimRegister, __LINE__)()

struct Options {
    std::string bindAddress = "127.0.0.1"; // the broadcast endpoint and modules without an address
    uint16_t broadcastPort = 0;            // 0 = any free port; 0x7070 for a real broadcast test
    bool serial = false;                   // serve module `serialModule` on a pseudo-terminal too
    size_t serialModule = 0;
    bool verbose = false; // log every request to stderr
    // When set, every datagram received and sent is appended to this file as a pcap record
    // (IPv4/UDP as on the wire), flushed at once so that a killed simulator leaves it readable.
    std::string pcapFile;
    // In-process only: called on the simulator's thread, with the plant locked, for every
    // request that reaches a module, before its faults and its handler, so that a test can act
    // at a chosen request (take the link away, say).
    std::function<void(const Module&, const Request&)> beforeRequest;
};

// What the simulator's thread has seen since start().
struct Counters {
    uint64_t packetsReceived = 0;  // datagrams and serial packets read, before any check
    uint64_t requestsReceived = 0; // requests that reached a module (before faults)
    uint64_t answersSent = 0;      // answer packets sent (duplicates and late re-sends count)
    uint64_t requestsDropped = 0;  // ignored by the drop fault
    uint64_t badCrcIgnored = 0;    // ignored for a non-zero, wrong CRC field
    uint64_t scrambledIgnored = 0; // scrambled requests to modules that do not accept them
    uint64_t malformedIgnored = 0; // bad magic, too short, length that fits neither reading
    uint64_t notForUs = 0;         // addressed to an Ethernet address nobody here has
    uint64_t liesTold = 0;         // answers replaced by a lie of a hostile module
};

// Serves a plant. start() binds every endpoint and runs the simulator's thread; stop() (or the
// destructor) ends it. Everything else may be called from any thread.
class Simulator {
  public:
    Simulator(Plant plant, Options options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    void start(); // throws std::runtime_error when an endpoint cannot be opened
    void stop();

    Endpoint broadcastEndpoint() const;          // receives the broadcasts for all modules
    Endpoint moduleEndpoint(size_t index) const; // each module's own endpoint, as bound
    std::string serialPath() const;              // pseudo-terminal slave path, "" when none
    // Sets NLI_BROADCAST_ADDRESS for this process to the broadcast endpoint.
    void exportBroadcastAddress() const;
    bool running() const;

    size_t moduleCount() const;
    std::optional<size_t> moduleIndex(const Mac& mac) const;
    Counters counters() const;
    void setFaults(size_t index, const Faults& faults);
    Json plantJson() const;                        // Plant::toJson under the lock
    void savePlant(const std::string& path) const; // Plant::saveFile under the lock

    // Runs fn with the plant locked (handlers do not run meanwhile).
    template <class F> auto withPlant(F&& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(plant_);
    }
    template <class F> auto withModule(size_t index, F&& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(plant_.modules.at(index));
    }

  private:
    struct Impl;
    Plant plant_;
    Options options_;
    mutable std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
};

} // namespace nlisim
