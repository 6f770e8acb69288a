// The plant: modules loaded from a JSON plant file or generated, and written back.
//
// Plant file:
//   { "seed": 7, "modules": [ { "mac": "00:E0:62:11:22:33", "family": 1, ... }, ... ] }
// Identity keys of a module (all but "mac" optional): "mac", "family", "platform",
// "generation", "name", "crc", "ipNotSet", "acceptScrambled", "discoveryMagic" ("R" or "A"),
// "address" (its own endpoint, "127.0.2.5" or "127.0.2.5:28784"; loopback only, one module per
// address and port), "faults" { "dropShare", "delayMs", "duplicate", "lateOldSequence",
// "badChecksum", "badMagic", "noSignature", "silent", "hostile", "hostileKind", "hostileStatus",
// "ignoreFunctions" }. Every other key of a module's object belongs to a registered feature and is
// kept in Module::doc; a key that no feature reads is refused. Every feature reads its keys when
// the plant loads, so a bad value is refused then, naming the module.
#include "hostile.h"
#include "keys.h"

#include "nliwire/ethernet_address.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace nlisim {

// ---------------------------------------------------------------------------------------------
// Ethernet addresses

std::string macToString(const Mac& mac) {
    return nli::EthernetAddressText(mac);
}

// Leaves `mac` unchanged when the text does not parse, and returns whether it parsed.
bool parseMac(const std::string& text, Mac& mac) {
    const std::optional<nli::EthernetAddress> parsed = nli::ParseEthernetAddress(text);
    if (parsed) mac = *parsed;
    return parsed.has_value();
}

// ---------------------------------------------------------------------------------------------
// Module copies

namespace {

// Copies every member except `doc` and `features_`, including the index, the random generator and
// the counters. The copy and move members below set `doc` themselves, because loaded feature state
// must be folded into it first.
void copyIdentity(Module& to, const Module& from) {
    to.mac = from.mac;
    to.family = from.family;
    to.platform = from.platform;
    to.generation = from.generation;
    to.name = from.name;
    to.crc = from.crc;
    to.ipNotSet = from.ipNotSet;
    to.acceptScrambled = from.acceptScrambled;
    to.discoveryMagic = from.discoveryMagic;
    to.address = from.address;
    to.faults = from.faults;
    to.index = from.index;
    to.rng = from.rng;
    to.requestsReceived = from.requestsReceived;
    to.answersSent = from.answersSent;
    to.requestsDropped = from.requestsDropped;
    to.badCrcIgnored = from.badCrcIgnored;
    to.lastAnswer = from.lastAnswer;
    to.offlineUntil = from.offlineUntil;
}

} // namespace

// Starts from `doc`, or from an empty object if `doc` is not an object, and lets each loaded
// feature state write its current values over its own keys. State changed while serving thus
// reaches copies and the saved file. Keys of features never loaded stay as they were in `doc`.
Json Module::savedDoc() const {
    Json out = doc.is_object() ? doc : Json::object();
    for (const auto& [type, state] : features_)
        if (state) state->save(out);
    return out;
}

// The copy gets the other module's saved doc and no loaded features, so it loads each feature
// afresh from that doc on first use.
Module::Module(const Module& other) : doc(other.savedDoc()) {
    copyIdentity(*this, other);
}

// When `other` has loaded no feature, its `doc` is still current and can be moved. Otherwise the
// doc is rebuilt from its feature states, which are not taken over.
Module::Module(Module&& other) noexcept {
    copyIdentity(*this, other);
    if (other.features_.empty())
        doc = std::move(other.doc);
    else
        doc = other.savedDoc();
}

Module& Module::operator=(const Module& other) {
    if (this == &other) return *this;
    // Features loaded here are dropped, since their state came from the doc being replaced; the
    // new doc already holds the other module's state.
    Json saved = other.savedDoc();
    features_.clear();
    copyIdentity(*this, other);
    doc = std::move(saved);
    return *this;
}

Module& Module::operator=(Module&& other) noexcept {
    if (this == &other) return *this;
    Json saved = other.features_.empty() ? std::move(other.doc) : other.savedDoc();
    features_.clear();
    copyIdentity(*this, other);
    doc = std::move(saved);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// The keys `readIdentity` turns into Module fields; `loadModule` keeps every other key of a
// module's object in `doc`.
const std::vector<std::string>& identityKeys() {
    static const std::vector<std::string> keys{
        "mac",      "family",          "platform",       "generation", "name",  "crc",
        "ipNotSet", "acceptScrambled", "discoveryMagic", "address",    "faults"};
    return keys;
}

const std::vector<std::string>& faultKeys() {
    static const std::vector<std::string> keys{
        "dropShare",   "delayMs",     "duplicate",     "lateOldSequence",
        "badChecksum", "badMagic",    "noSignature",   "silent",
        "hostile",     "hostileKind", "hostileStatus", "ignoreFunctions"};
    return keys;
}

// Every key a module's object may hold: its identity and the keys every feature reads.
std::vector<std::string> moduleKeys() {
    // Rebuilt on each call from the registered features, so `checkKeys` accepts exactly the
    // identity keys and the keys some feature reads.
    std::vector<std::string> keys = identityKeys();
    for (const FeatureKeys& f : registeredFeatures())
        keys.insert(keys.end(), f.keys.begin(), f.keys.end());
    return keys;
}

// The module as a refusal names it, with its address as written (it may be the bad value).
std::string where(size_t index, const Json& object) {
    // For example "module 3 (00:E0:62:11:22:33)". The mac is added only when it is a string, even
    // an unparsable one, so a refusal of a bad mac still shows it.
    std::string w = "module " + std::to_string(index);
    if (const Json* mac = findKey(object, "mac"); mac && mac->is_string())
        w += " (" + mac->get<std::string>() + ")";
    return w;
}

uint8_t byteKey(const Json& object, const char* key, uint8_t fallback) {
    // Caps the value at 255. The empty location is filled in when `loadModule` prefixes the
    // refusal with the module's name.
    return static_cast<uint8_t>(unsignedKey(object, key, 255, fallback, ""));
}

// "hostile": true (every answer lies) or the share of answers that lie; "hostileKind": one
// kind's name; "hostileStatus": the status word of status lies.
void readHostile(Faults& faults, const Json& f, const std::string& w) {
    // `true` gives 1.0 and `false` 0.0; any other value must be a number from 0 to 1, with 0 as
    // the default.
    if (const Json* h = findKey(f, "hostile"); h && h->is_boolean())
        faults.hostile = h->get<bool>() ? 1.0 : 0.0;
    else
        faults.hostile = numberKey(f, "hostile", 0.0, 1.0, 0.0, w);
    if (const Json* k = findKey(f, "hostileKind")) {
        // A value that is not a string, or is not a known kind, is refused with the known names
        // listed, each quoted and separated by commas.
        if (!k->is_string() || !hostile::parseKind(k->get<std::string>(), faults.hostileKind)) {
            std::string known;
            for (const std::string& name : hostile::kindNames())
                known += (known.empty() ? "\"" : ", \"") + name + "\"";
            refuse(keyAt(w, "hostileKind"), "expected one of " + known + ", got " + shown(*k));
        }
    }
    faults.hostileStatus = static_cast<uint16_t>(unsignedKey(f, "hostileStatus", 0xFFFF, 0, w));
}

Faults loadFaults(const Json& f) {
    // Every refusal inside "faults" is located from this key on.
    const std::string w = keyAt("", "faults");
    checkObject(f, w);
    // An unknown key is refused with the whole list of fault keys, so a misspelling shows its
    // right form.
    if (auto unknown = unknownKey(f, faultKeys())) {
        std::string known;
        for (const std::string& k : faultKeys())
            known += (known.empty() ? "" : ", ") + k;
        refuse(w, "unknown fault \"" + *unknown + "\" (known: " + known + ")");
    }
    Faults faults;
    faults.dropShare = numberKey(f, "dropShare", 0.0, 1.0, 0.0, w);
    // Delays are capped at 600000 ms, which is ten minutes.
    faults.delayMs = static_cast<uint32_t>(unsignedKey(f, "delayMs", 600000, 0, w));
    faults.duplicate = boolKey(f, "duplicate", false, w);
    faults.lateOldSequence = boolKey(f, "lateOldSequence", false, w);
    faults.badChecksum = boolKey(f, "badChecksum", false, w);
    faults.badMagic = boolKey(f, "badMagic", false, w);
    faults.noSignature = boolKey(f, "noSignature", false, w);
    faults.silent = boolKey(f, "silent", false, w);
    readHostile(faults, f, w);
    if (const Json* codes = findKey(f, "ignoreFunctions")) {
        const std::string cw = keyAt(w, "ignoreFunctions");
        if (!codes->is_array())
            refuse(cw, "expected a list of function codes, got " + shown(*codes));
        // Each code must be an unsigned JSON integer no greater than 255; -1, 2.5 and 300 are all
        // refused.
        for (const Json& code : *codes) {
            if (!code.is_number_unsigned() || code.get<uint64_t>() > 255)
                refuse(cw, "expected function codes 0..255, got " + shown(code));
            faults.ignoreFunctions.push_back(code.get<uint8_t>());
        }
    }
    return faults;
}

// Writes only the values that differ from their defaults, so a module without faults gives an
// empty object, which `toJson` leaves out. A hostile share of 1.0 is saved as `true`, which
// `readHostile` reads back as 1.0, while a share like 0.25 stays a number.
Json saveFaults(const Faults& f) {
    Json j = Json::object();
    if (f.dropShare != 0.0) j["dropShare"] = f.dropShare;
    if (f.delayMs != 0) j["delayMs"] = f.delayMs;
    if (f.duplicate) j["duplicate"] = true;
    if (f.lateOldSequence) j["lateOldSequence"] = true;
    if (f.badChecksum) j["badChecksum"] = true;
    if (f.badMagic) j["badMagic"] = true;
    if (f.noSignature) j["noSignature"] = true;
    if (f.silent) j["silent"] = true;
    if (f.hostile == 1.0)
        j["hostile"] = true;
    else if (f.hostile != 0.0)
        j["hostile"] = f.hostile;
    if (f.hostileKind != HostileKind::Any) j["hostileKind"] = hostile::kindName(f.hostileKind);
    if (f.hostileStatus != 0) j["hostileStatus"] = f.hostileStatus;
    if (!f.ignoreFunctions.empty()) j["ignoreFunctions"] = f.ignoreFunctions;
    return j;
}

void readMac(Module& m, const Json& object) {
    const Json* mac = findKey(object, "mac");
    // The mac is the one required key; without it the module has no identity for duplicate checks
    // or `find`.
    if (!mac) refuse("", "key \"mac\" is missing");
    if (!mac->is_string() || !parseMac(mac->get<std::string>(), m.mac))
        refuse(keyAt("", "mac"),
               "expected an Ethernet address like \"00:E0:62:11:22:33\", got " + shown(*mac));
}

// "R" gives 0x52 and "A" gives 0x41, the ASCII codes of those letters. When the key is absent the
// fallback is kept; any other value, including "r" or a number, is refused.
uint8_t discoveryMagicKey(const Json& object, uint8_t fallback) {
    const Json* v = findKey(object, "discoveryMagic");
    if (!v) return fallback;
    if (*v == "R") return 0x52;
    if (*v == "A") return 0x41;
    refuse(keyAt("", "discoveryMagic"), "expected \"R\" or \"A\", got " + shown(*v));
}

std::optional<Endpoint> addressKey(const Json& object) {
    const Json* v = findKey(object, "address");
    if (!v) return std::nullopt;
    // The default reason covers values that are not strings. `parseModuleAddress` is given a
    // pointer to `why`, and whatever `why` holds when no endpoint results is the refusal.
    std::string why =
        "expected an address like \"127.0.2.5\" or \"127.0.2.5:28784\", got " + shown(*v);
    std::optional<Endpoint> ep;
    if (v->is_string()) ep = parseModuleAddress(v->get<std::string>(), &why);
    if (!ep) refuse(keyAt("", "address"), why);
    return ep;
}

// Each key falls back to the value already in `m`, so absent keys keep Module's defaults.
// `address` is always replaced, becoming empty when the key is absent, and `faults` only when
// present.
void readIdentity(Module& m, const Json& object) {
    checkObject(object, "");
    readMac(m, object);
    checkKeys(object, moduleKeys(), "");
    m.family = byteKey(object, "family", m.family);
    m.platform = byteKey(object, "platform", m.platform);
    m.generation = byteKey(object, "generation", m.generation);
    m.name = textKey(object, "name", m.name, "");
    m.crc = boolKey(object, "crc", m.crc, "");
    m.ipNotSet = boolKey(object, "ipNotSet", m.ipNotSet, "");
    m.acceptScrambled = boolKey(object, "acceptScrambled", m.acceptScrambled, "");
    m.discoveryMagic = discoveryMagicKey(object, m.discoveryMagic);
    m.address = addressKey(object);
    if (const Json* f = findKey(object, "faults")) m.faults = loadFaults(*f);
}

// Every registered feature reads its keys now, on a copy, so that a bad value is refused at
// load while the module itself still loads its features on first use (and saves only those).
void loadFeatures(const Module& m) {
    // The copy constructor gives `scratch` the saved doc and no loaded features. Every feature
    // reads its keys there, and the states are then discarded, so `m` still loads each feature
    // lazily.
    Module scratch(m);
    for (const FeatureKeys& f : registeredFeatures())
        f.load(scratch);
}

Module loadModule(const Json& object, size_t index) {
    Module m;
    try {
        readIdentity(m, object);
    } catch (const KeyError& e) {
        throw std::runtime_error(where(index, object) + ": " + e.what());
    }
    // Set before the features load, so that `describe` names the right module in a feature's
    // refusal.
    m.index = index;
    // The doc keeps only non-identity keys. `checkKeys` has already refused any key that no
    // feature reads, so these are all feature keys.
    m.doc = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::find(identityKeys().begin(), identityKeys().end(), it.key()) ==
            identityKeys().end())
            m.doc[it.key()] = it.value();
    loadFeatures(m);
    return m;
}

uint64_t seedKey(const Json& doc) {
    const Json* v = findKey(doc, "seed");
    // An absent seed means 1; any unsigned 64-bit value is accepted.
    return v ? unsignedValue(*v, UINT64_MAX, "plant: key \"seed\"") : 1;
}

const Json& modulesKey(const Json& doc) {
    const Json* modules = findKey(doc, "modules");
    if (!modules) refuse("plant", "key \"modules\" is missing");
    if (!modules->is_array())
        refuse("plant: key \"modules\"", "expected an array, got " + shown(*modules));
    return *modules;
}

} // namespace

// Names the module from its parsed mac, such as "module 2 (00:E0:62:10:00:02)", where `where` uses
// the text as written.
std::string Module::describe() const {
    return "module " + std::to_string(index) + " (" + macToString(mac) + ")";
}

std::shared_ptr<FeatureState>
Module::loadFeature(const std::function<std::shared_ptr<FeatureState>()>& make) const {
    // A feature describes a bad value from its own key on; the module is named here. A feature
    // that loads another (whose refusal already names the module) passes that refusal on.
    try {
        return make();
    } catch (const KeyError& e) {
        throw std::runtime_error(describe() + ": " + e.what());
    } catch (const Json::exception& e) {
        throw std::runtime_error(describe() + ": " + e.what());
    }
}

Plant Plant::fromJson(const Json& doc) {
    Plant plant;
    // Only "seed" and "modules" are allowed at the top level; any other key is refused before any
    // module is read.
    if (!doc.is_object()) refuse("plant", "expected an object with \"modules\", got " + shown(doc));
    if (auto unknown = unknownKey(doc, {"seed", "modules"}))
        refuse("plant",
               "unknown top-level key \"" + *unknown + "\" (expected \"seed\" and \"modules\")");
    plant.seed = seedKey(doc);
    const Json& modules = modulesKey(doc);
    plant.modules.reserve(modules.size());
    // The index of the first module seen with each mac and each endpoint text, so a duplicate is
    // refused naming the earlier module.
    std::map<Mac, size_t> seen;
    std::map<std::string, size_t> addresses;
    for (size_t i = 0; i < modules.size(); ++i) {
        // The modules vector was reserved to full size, so this reference stays valid for the rest
        // of the iteration.
        const Module& m = plant.modules.emplace_back(loadModule(modules[i], i));
        auto [it, fresh] = seen.emplace(m.mac, i);
        if (!fresh)
            refuse(where(i, modules[i]) + ": key \"mac\"",
                   "the same Ethernet address as module " + std::to_string(it->second));
        if (!m.address) continue;
        auto [at, free] = addresses.emplace(m.address->text(), i);
        if (!free)
            refuse(where(i, modules[i]) + ": key \"address\"",
                   "the same address and port as module " + std::to_string(at->second) + " (" +
                       at->first + ")");
    }
    // Gives each module its final index and its own random stream.
    plant.reseed();
    return plant;
}

Plant Plant::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    // Checked after the whole file is read, so a read error is told apart from an open error.
    if (in.bad()) throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
    Json doc;
    try {
        doc = Json::parse(text.str());
    } catch (const Json::exception& e) {
        throw std::runtime_error(path + ": not valid JSON: " + e.what());
    }
    try {
        return fromJson(doc);
    } catch (const std::runtime_error& e) {
        // Every `std::runtime_error`, including a module's refusal, is prefixed with the path.
        throw std::runtime_error(path + ": " + e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Generating

Plant Plant::generate(size_t count, uint64_t seed) {
    // The low three bytes of each generated mac must be distinct and random, which bounds the
    // count.
    if (count > 0xFFFFFF)
        throw std::runtime_error("plant: cannot generate more than 16777215 modules");
    struct Kind {
        uint8_t family;
        bool secondGeneration; // may be second generation
    };
    // Every family appears in any ten consecutive modules; communication modules and base
    // controllers most often, as in a real plant.
    static const Kind kinds[] = {{1, true},  {0, true},  {4, true},  {1, true},  {2, false},
                                 {6, false}, {3, false}, {7, false}, {8, false}, {0, true}};
    static const uint8_t platforms[] = {0, 2, 3, 4, 10};

    Plant plant;
    plant.seed = seed;
    // The third word is a constant, so this generator's stream differs from every module's stream
    // in `reseed`, which seeds from four words.
    std::seed_seq plantSeq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                           0x504C414Eu};
    std::mt19937_64 rng(plantSeq);
    std::set<uint32_t> used;
    plant.modules.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Module m;
        uint32_t low;
        do {
            // Draws 24 bits until the value is neither 0 nor 0xFFFFFF and not used yet.
            low = static_cast<uint32_t>(rng() & 0xFFFFFF);
        } while (low == 0 || low == 0xFFFFFF || !used.insert(low).second);
        // For example low 0x112233 gives 00:E0:62:11:22:33.
        m.mac = {0x00,
                 0xE0,
                 0x62,
                 static_cast<uint8_t>(low >> 16),
                 static_cast<uint8_t>(low >> 8),
                 static_cast<uint8_t>(low)};
        // The kinds table cycles through ten entries: module 13, for instance, takes kinds[3],
        // family 1.
        const Kind& kind = kinds[i % std::size(kinds)];
        m.family = kind.family;
        // Family 3 draws a platform from 1 to 4; every other family draws one of the five
        // platforms listed.
        if (m.family == 3)
            m.platform = static_cast<uint8_t>(1 + rng() % 4); // drive type
        else
            m.platform = platforms[rng() % std::size(platforms)];
        // Only kinds marked second generation draw generation 0 or 1; the others stay at 0.
        m.generation = kind.secondGeneration ? static_cast<uint8_t>(rng() % 2) : 0;
        char name[16];
        // For example, module 7 is named "SIM-007" and module 1234 "SIM-1234". Eight digits plus
        // "SIM-" still fit in the 16-byte buffer.
        std::snprintf(name, sizeof name, "SIM-%03zu", i);
        m.name = name;
        // Modules 5, 13, 21 and so on use the "A" magic 0x41; all the others use "R", 0x52.
        m.discoveryMagic = (i % 8 == 5) ? 0x41 : 0x52;
        // An empty doc makes every feature load its defaults.
        m.doc = Json::object();
        plant.modules.push_back(std::move(m));
    }
    plant.reseed();
    return plant;
}

void Plant::reseed() {
    // Each module's generator depends only on the plant seed and the module's position. Module 3
    // of seed s, for instance, is seeded from {low 32 bits of s, high 32 bits of s, 3, 0}, so the
    // same plant gives the same draws however other modules use theirs.
    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i].index = i;
        std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                          static_cast<uint32_t>(i), static_cast<uint32_t>(uint64_t{i} >> 32)};
        modules[i].rng.seed(seq);
    }
}

// A linear search that returns the first match. The pointer is invalidated if `modules`
// reallocates.
Module* Plant::find(const Mac& mac) {
    for (auto& m : modules)
        if (m.mac == mac) return &m;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Saving

Json Plant::toJson() const {
    Json list = Json::array();
    for (const Module& m : modules) {
        // Feature keys come from the saved doc; the identity keys are then written over it,
        // defaults included, so the file shows every module's full identity.
        Json j = m.savedDoc();
        j["mac"] = macToString(m.mac);
        j["family"] = m.family;
        j["platform"] = m.platform;
        j["generation"] = m.generation;
        j["name"] = m.name;
        j["crc"] = m.crc;
        j["ipNotSet"] = m.ipNotSet;
        j["acceptScrambled"] = m.acceptScrambled;
        j["discoveryMagic"] = m.discoveryMagic == 0x41 ? "A" : "R";
        if (m.address) j["address"] = m.address->text();
        Json faults = saveFaults(m.faults);
        if (!faults.empty())
            j["faults"] = faults;
        else
            j.erase("faults");
        list.push_back(std::move(j));
    }
    // The seed is saved so that reloading and calling `reseed` reproduce the same per-module
    // streams.
    return Json{{"seed", seed}, {"modules", std::move(list)}};
}

void Plant::saveFile(const std::string& path) const {
    std::string text = toJson().dump(2) + "\n";
    // Written beside the target and renamed over it, so a failed save leaves the old file whole.
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Taken at once, because `fclose` may change `errno`.
    int err = errno;
    // A close failure is reported only when the write succeeded, so the first error is the one
    // shown.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::remove(temp.c_str());
        throw std::runtime_error(path + ": cannot write: " + std::strerror(err));
    }
    // The rename replaces the target in one step; if it fails, the temporary file is removed and
    // the target is untouched.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        std::remove(temp.c_str());
        throw std::runtime_error(path + ": cannot replace: " + std::strerror(err));
    }
}

// ---------------------------------------------------------------------------------------------
// The default plant

const char* Plant::demoJson() {
    return R"({
  "seed": 1,
  "modules": [
    { "mac": "00:E0:62:10:00:01", "family": 1, "platform": 2, "generation": 0,
      "name": "Line 1 LCM" },
    { "mac": "00:E0:62:10:00:02", "family": 0, "platform": 4, "generation": 1,
      "name": "Press base" },
    { "mac": "00:E0:62:10:00:03", "family": 4, "platform": 3, "generation": 1,
      "name": "Remote master", "discoveryMagic": "A" },
    { "mac": "00:E0:62:10:00:04", "family": 2, "platform": 4, "generation": 0,
      "name": "Cell controller" },
    { "mac": "00:E0:62:10:00:05", "family": 6, "platform": 0, "generation": 0,
      "name": "Panel adapter" },
    { "mac": "00:E0:62:10:00:06", "family": 1, "platform": 10, "generation": 1,
      "name": "New LCM", "ipNotSet": true },
    { "mac": "00:E0:62:10:00:07", "family": 3, "platform": 4, "generation": 0,
      "name": "Conveyor drive" }
  ]
}
)";
}

Plant Plant::demo() {
    // The demo goes through `fromJson`, so the same checks, duplicate tests and reseeding apply to
    // it.
    return fromJson(Json::parse(demoJson()));
}

} // namespace nlisim
