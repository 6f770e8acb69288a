// labels: unit
// The plant: Ethernet address texts, loading and refusing plant files, generated plants, the
// default plant, and saving a session's changes so that they survive a restart.
#include "../../sim/src/memory.h"
#include "../../sim/src/plc.h"
#include "../../sim/src/setup_store.h"
#include "nlisim/sim.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

using nlisim::Json;
using nlisim::Mac;
using nlisim::Module;
using nlisim::Plant;

namespace {

// A feature as the other engineers write them: state loaded from the module's doc, saved back.
struct Tally : nlisim::FeatureState {
    // The value starts from the module's doc, or 0 when the key is absent. The owner pointer lets
    // tests check which module a feature belongs to after copies and moves.
    explicit Tally(Module& m) : owner(&m), value(m.doc.value("tally", 0)) {}
    // Writes the value back under the same key on save.
    void save(Json& doc) const override { doc["tally"] = value; }
    Module* owner;
    int value;
};
// Registered as features are, so that plant files may carry its keys ("other" it only keeps).
const bool tallyRegistered = (nlisim::registerFeature<Tally>({"tally", "other"}), true);

// Honours TMPDIR. If creation fails, path_ stays empty, EXPECT reports it, and the destructor
// skips removal.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        pattern += "/nlisim-plant-XXXXXX";
        // mkdtemp edits pattern in place, so afterwards pattern holds the created name.
        path_ = mkdtemp(pattern.data()) ? pattern : "";
        EXPECT_FALSE(path_.empty());
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The temporary stream flushes and closes at the end of the statement.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the message of the runtime_error that fromJson throws, or "(accepted)". Exceptions of
// other types propagate and fail the test.
std::string refusal(const std::string& json) {
    try {
        Plant::fromJson(Json::parse(json));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(accepted)";
}

// A MAC is accepted with colons, hyphens, spaces or no separator, two hex digits per byte in
// either case. The separator must be one kind throughout, there must be exactly six bytes, and
// nothing may trail.
TEST(Mac, TextForms) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"00:E0:62:11:22:33", true},  {"00-e0-62-11-22-33", true},
                 {"00 E0 62 11 22 3F", true},  {"00E062112233", true},
                 {"00:E0:62:11:22", false},    {"00:E0:62:11:22:33:44", false},
                 {"00:E0-62:11:22:33", false}, {"00:E0:62:11:22:3G", false},
                 {"0:E0:62:11:22:33", false},  {"", false},
                 {"00:E0:62:11:22:33 ", false}};
    for (const Case& c : cases) {
        Mac m{};
        EXPECT_EQ(nlisim::parseMac(c.text, m), c.ok) << c.text;
        if (c.ok) {
            // Every accepted text starts with 00, so the first byte shows that the parse wrote
            // into m.
            EXPECT_EQ(m[0], 0x00) << c.text;
        }
    }
    Mac m{};
    ASSERT_TRUE(nlisim::parseMac("00-e0-62-0a-bc-ff", m));
    // Output is always colon-separated upper case, whatever the input form.
    EXPECT_EQ(nlisim::macToString(m), "00:E0:62:0A:BC:FF");
}

TEST(PlantLoad, RefusesBadFilesNamingWhatIsWrong) {
    struct Case {
        const char* json;
        std::vector<const char*> mentions;
    } cases[] = {
        {R"([])", {"plant", "modules"}},
        {R"({"seed": 1})", {"\"modules\" is missing"}},
        {R"({"modules": {}})", {"\"modules\"", "array"}},
        {R"({"moduels": []})", {"unknown top-level key \"moduels\""}},
        {R"({"seed": -3, "modules": []})", {"\"seed\""}},
        {R"({"modules": [5]})", {"module 0", "object"}},
        {R"({"modules": [{"family": 1}]})", {"module 0", "\"mac\" is missing"}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01"}, {"mac": "zz"}]})",
         {"module 1 (zz)", "\"mac\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01"}, {"mac": "00-E0-62-00-00-01"}]})",
         {"module 1", "same Ethernet address as module 0"}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "family": 256}]})",
         {"module 0 (00:E0:62:00:00:01)", "\"family\"", "256"}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "platform": "Q2"}]})", {"\"platform\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "generation": 1.5}]})", {"\"generation\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "crc": "yes"}]})", {"\"crc\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "ipNotSet": 1}]})", {"\"ipNotSet\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "acceptScrambled": null}]})",
         {"\"acceptScrambled\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "name": 5}]})", {"\"name\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "discoveryMagic": "X"}]})",
         {"\"discoveryMagic\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "faults": true}]})", {"\"faults\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "faults": {"dorp": 1}}]})",
         {"module 0", "unknown fault \"dorp\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "faults": {"dropShare": 1.5}}]})",
         {"\"dropShare\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "faults": {"delayMs": -1}}]})",
         {"\"delayMs\""}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "faults": {"silent": "no"}}]})",
         {"\"silent\""}},
    };
    // Each refusal is checked only for the listed fragments, so the wording around them may
    // change. Module errors name the index and the mac text as given, such as "module 1 (zz)".
    for (const Case& c : cases) {
        std::string why = refusal(c.json);
        for (const char* m : c.mentions)
            EXPECT_NE(why.find(m), std::string::npos) << c.json << "\n  gave: " << why;
    }
}

TEST(PlantLoad, DefaultsAndFeatureKeys) {
    Plant p = Plant::fromJson(Json::parse(R"({"modules": [
        {"mac": "00:E0:62:00:00:01", "setup": {"items": {"22": "0A"}}, "tally": 3},
        {"mac": "00:E0:62:00:00:02", "family": 4, "platform": 10, "generation": 1,
         "name": "x", "crc": false, "ipNotSet": true, "acceptScrambled": false,
         "discoveryMagic": "A", "faults": {"dropShare": 0.25, "delayMs": 40, "duplicate": true,
         "lateOldSequence": true, "badChecksum": true, "badMagic": true, "noSignature": true,
         "silent": true}}]})"));
    ASSERT_EQ(p.modules.size(), 2u);
    // seed defaults to 1 when the file leaves it out.
    EXPECT_EQ(p.seed, 1u);
    const Module& a = p.modules[0];
    // Module a shows the defaults: family 1, platform and generation 0, crc and acceptScrambled
    // on, ipNotSet off, and a drop share of 0.
    EXPECT_EQ(a.family, 1);
    EXPECT_EQ(a.platform, 0);
    EXPECT_EQ(a.generation, 0);
    EXPECT_TRUE(a.crc);
    EXPECT_FALSE(a.ipNotSet);
    EXPECT_TRUE(a.acceptScrambled);
    EXPECT_EQ(a.discoveryMagic, 0x52);
    EXPECT_EQ(a.faults.dropShare, 0.0);
    // Only the feature keys stay in doc.
    EXPECT_EQ(a.doc, Json::parse(R"({"setup": {"items": {"22": "0A"}}, "tally": 3})"));
    const Module& b = p.modules[1];
    EXPECT_EQ(b.family, 4);
    EXPECT_EQ(b.platform, 10);
    EXPECT_EQ(b.generation, 1);
    EXPECT_EQ(b.name, "x");
    EXPECT_FALSE(b.crc);
    EXPECT_TRUE(b.ipNotSet);
    EXPECT_FALSE(b.acceptScrambled);
    // The one-character text "A" is stored as its character code.
    EXPECT_EQ(b.discoveryMagic, 0x41);
    EXPECT_EQ(b.faults.dropShare, 0.25);
    EXPECT_EQ(b.faults.delayMs, 40u);
    EXPECT_TRUE(b.faults.duplicate && b.faults.lateOldSequence && b.faults.badChecksum &&
                b.faults.badMagic && b.faults.noSignature && b.faults.silent);
    // Identity and fault keys are removed from doc, so a module with no feature keys ends up with
    // an empty doc.
    EXPECT_TRUE(b.doc.empty());
    // index is the module's position in the modules array.
    EXPECT_EQ(b.index, 1u);
}

TEST(PlantLoad, FileErrorsNameThePath) {
    TempDir dir;
    std::string missing = dir.file("missing.json");
    std::string broken = dir.file("broken.json");
    std::string wrong = dir.file("wrong.json");
    writeFile(broken, "{\"modules\": [\n  {\"mac\": \"00:E0:62:00:00:01\",}\n]}");
    // Valid JSON, but family is text that is not a number, so the failure comes from the plant
    // checks.
    writeFile(wrong, R"({"modules": [{"mac": "00:E0:62:00:00:01", "family": "LCM"}]})");
    struct Case {
        std::string path;
        std::vector<std::string> mentions;
    } cases[] = {{missing, {missing, "cannot open"}},
                 {broken, {broken, "not valid JSON", "line 2"}},
                 {wrong, {wrong, "module 0", "\"family\""}}};
    for (const Case& c : cases) {
        try {
            Plant::fromFile(c.path);
            // Reached only when nothing was thrown. Otherwise the catch checks that the message
            // names both the file and the cause.
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const std::runtime_error& e) {
            for (const auto& m : c.mentions)
                EXPECT_NE(std::string(e.what()).find(m), std::string::npos) << e.what();
        }
    }
}

TEST(PlantSave, RoundTripKeepsIdentityFaultsFeatureKeysAndFeatureState) {
    TempDir dir;
    Plant p = Plant::fromJson(Json::parse(R"({"seed": 99, "modules": [
        {"mac": "00:E0:62:00:00:01", "name": "one", "other": [1, 2, {"x": "y"}]},
        {"mac": "00:E0:62:00:00:02", "family": 6, "crc": false, "discoveryMagic": "A",
         "faults": {"delayMs": 5, "badMagic": true}, "tally": 1}]})"));
    // Changed after loading, so a reloaded 42 can come only from save asking the feature for its
    // current state.
    p.modules[1].feature<Tally>().value += 41;
    p.modules[0].ipNotSet = true;
    std::string path = dir.file("plant.json");
    p.saveFile(path);
    // Save goes through path plus ".tmp", and no temporary file may remain after a successful
    // save.
    EXPECT_FALSE(std::ifstream(path + ".tmp").good());

    Plant q = Plant::fromFile(path);
    EXPECT_EQ(q.seed, 99u);
    ASSERT_EQ(q.modules.size(), 2u);
    EXPECT_EQ(q.modules[0].name, "one");
    EXPECT_TRUE(q.modules[0].ipNotSet);
    // other is a registered key that Tally never reads, yet its nested value must come back
    // unchanged.
    EXPECT_EQ(q.modules[0].doc["other"], Json::parse(R"([1, 2, {"x": "y"}])"));
    EXPECT_EQ(q.modules[1].family, 6);
    EXPECT_FALSE(q.modules[1].crc);
    EXPECT_EQ(q.modules[1].discoveryMagic, 0x41);
    EXPECT_EQ(q.modules[1].faults.delayMs, 5u);
    EXPECT_TRUE(q.modules[1].faults.badMagic);
    EXPECT_EQ(q.modules[1].feature<Tally>().value, 42);
    // Equal JSON before and after shows that nothing else was lost or added.
    EXPECT_EQ(q.toJson(), p.toJson());
    // A module without faults writes none.
    EXPECT_FALSE(q.toJson()["modules"][0].contains("faults"));
}

TEST(PlantSave, SimulatorSavesTheSessionsChanges) {
    TempDir dir;
    std::string path = dir.file("session.json");
    {
        // Three generated modules with seed 4, which the reload below checks.
        nlisim::Simulator sim(Plant::generate(3, 4));
        sim.start();
        // Changes made while running, through withModule and setFaults, must be collected by
        // savePlant, feature state included.
        sim.withModule(2, [](Module& m) { return m.feature<Tally>().value = 7; });
        nlisim::Faults f;
        f.duplicate = true;
        sim.setFaults(1, f);
        sim.savePlant(path);
        EXPECT_EQ(sim.plantJson()["modules"][2]["tally"], 7);
    }
    // Read only after the simulator is destroyed, so the file alone carries the changes.
    Plant q = Plant::fromFile(path);
    EXPECT_EQ(q.seed, 4u);
    EXPECT_EQ(q.modules[2].feature<Tally>().value, 7);
    EXPECT_TRUE(q.modules[1].faults.duplicate);
}

TEST(PlantSave, AFailedSaveLeavesTheOldFileWhole) {
    TempDir dir;
    Plant p = Plant::generate(2);
    std::string path = dir.file("plant.json");
    p.saveFile(path);
    std::string before = readFile(path);
    // A directory at the temporary name makes the temporary file impossible to create, before the
    // target is touched.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
    // The temporary file cannot be created: the target is untouched and the error names it.
    try {
        Plant::generate(5).saveFile(path);
        ADD_FAILURE() << "saving through a directory succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // A missing parent directory makes the save fail too.
    EXPECT_THROW(p.saveFile(dir.file("no/such/dir/plant.json")), std::runtime_error);
    // Neither failed save changed a byte of the first file.
    EXPECT_EQ(readFile(path), before);
}

TEST(PlantModules, CopiesCarryFeatureStateButNotFeatureObjects) {
    Plant p = Plant::generate(1);
    Module& original = p.modules[0];
    original.feature<Tally>().value = 5;
    // Copying gives the copy its own Tally, built from the state, not a shared object.
    Module copy = original;
    EXPECT_EQ(copy.feature<Tally>().value, 5);
    EXPECT_EQ(copy.feature<Tally>().owner, &copy); // its own feature, bound to the copy
    copy.feature<Tally>().value = 6;
    EXPECT_EQ(original.feature<Tally>().value, 5);

    // A growing vector moves its modules: each feature must then belong to the moved module.
    std::vector<Module> modules;
    // Twenty pushes make the vector grow and move earlier modules several times. Each feature's
    // owner must follow its module through every move.
    for (int i = 0; i < 20; ++i) {
        modules.push_back(original);
        modules.back().feature<Tally>().value = i;
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(modules[i].feature<Tally>().value, i);
        EXPECT_EQ(modules[i].feature<Tally>().owner, &modules[i]);
    }
    // Copy and move assignment follow the same rule: the target gets the state and a feature bound
    // to itself.
    Module assigned;
    assigned = modules[3];
    EXPECT_EQ(assigned.feature<Tally>().value, 3);
    assigned = std::move(modules[4]);
    EXPECT_EQ(assigned.feature<Tally>().value, 4);
    EXPECT_EQ(assigned.feature<Tally>().owner, &assigned);
}

TEST(PlantGenerate, ManyDistinctModulesOfEveryFamily) {
    Plant p = Plant::generate(600, 3);
    ASSERT_EQ(p.modules.size(), 600u);
    std::set<Mac> macs;
    std::set<int> families;
    std::set<int> platforms;
    for (size_t i = 0; i < p.modules.size(); ++i) {
        const Module& m = p.modules[i];
        EXPECT_EQ(m.mac[0], 0x00);
        EXPECT_EQ(m.mac[1], 0xE0);
        EXPECT_EQ(m.mac[2], 0x62);
        EXPECT_TRUE(m.doc.is_object() && m.doc.empty());
        EXPECT_EQ(m.index, i);
        macs.insert(m.mac);
        families.insert(m.family);
        // Platforms are collected for every family except 3.
        if (m.family != 3) platforms.insert(m.platform);
    }
    EXPECT_EQ(macs.size(), 600u);
    EXPECT_EQ(families, (std::set<int>{0, 1, 2, 3, 4, 6, 7, 8}));
    EXPECT_EQ(platforms, (std::set<int>{0, 2, 3, 4, 10}));
    // The same seed gives the same plant, and a different seed gives a different one.
    EXPECT_EQ(Plant::generate(600, 3).toJson(), p.toJson());
    EXPECT_NE(Plant::generate(600, 4).toJson(), p.toJson());
    // A generated plant survives a save and reload unchanged.
    EXPECT_EQ(Plant::fromJson(p.toJson()).toJson(), p.toJson());
}

TEST(PlantGenerate, ModuleGeneratorsFollowSeedAndIndex) {
    Plant a = Plant::generate(3, 10);
    Plant b = Plant::generate(3, 10);
    Plant c = Plant::generate(3, 11);
    // A module's generator depends on both the seed and the module index. The same pair gives the
    // same first value, while another index or another seed gives a different one.
    EXPECT_EQ(a.modules[1].rng(), b.modules[1].rng());
    EXPECT_NE(a.modules[0].rng(), a.modules[1].rng());
    EXPECT_NE(a.modules[2].rng(), c.modules[2].rng());
    // reseed restarts every generator.
    Plant d = Plant::generate(3, 10);
    uint64_t first = d.modules[2].rng();
    // reseed restarts every generator, so module 2's first value repeats.
    d.reseed();
    EXPECT_EQ(d.modules[2].rng(), first);
}

// ---------------------------------------------------------------------------------------------
// Modules' own addresses

// A plant of two modules, the second with `address` as its "address" value (JSON text).
std::string withAddress(const std::string& address) {
    // The address is spliced in as raw JSON, so callers quote strings themselves and can also pass
    // non-string values.
    return R"({"modules": [{"mac": "00:E0:62:00:00:01"},
                           {"mac": "00:E0:62:00:00:02", "address": )" +
           address + "}]}";
}

TEST(PlantAddress, AModuleTakesALoopbackAddressWithThePortDefaulting) {
    struct Case {
        const char* text;
        const char* endpoint;
    } cases[] = {
        {"127.0.2.5", "127.0.2.5:28784"},        {"127.0.2.5:28784", "127.0.2.5:28784"},
        {"127.0.2.5:1", "127.0.2.5:1"},          {"127.255.255.254:65535", "127.255.255.254:65535"},
        {"127.0.2.5:0x7071", "127.0.2.5:28785"}, {"127.0.0.1", "127.0.0.1:28784"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // dump turns the text into a quoted JSON string.
        Plant p = Plant::fromJson(Json::parse(withAddress(Json(c.text).dump())));
        // A module without the key has no address.
        EXPECT_FALSE(p.modules[0].address);
        ASSERT_TRUE(p.modules[1].address);
        EXPECT_EQ(p.modules[1].address->text(), c.endpoint);
        EXPECT_TRUE(p.modules[1].doc.empty()); // an identity key, not a feature's
    }
}

TEST(PlantAddress, RefusalsNameTheModuleAndWhy) {
    const std::string second = "module 1 (00:E0:62:00:00:02): key \"address\": ";
    const std::string notLoopback = " is not a loopback address: only 127.0.0.0/8 is served, so "
                                    "that no simulated module answers on a real network";
    const std::string expected =
        R"(expected an address like "127.0.2.5" or "127.0.2.5:28784", got )";
    const std::string port = "expected a port 1..65535 after the ':', got ";
    struct Case {
        std::string address; // JSON
        std::string refusal;
    } cases[] = {
        {R"("10.0.2.5")", second + R"("10.0.2.5")" + notLoopback},
        {R"("128.0.0.1:28784")", second + R"("128.0.0.1")" + notLoopback},
        {R"("0.0.0.0")", second + R"("0.0.0.0")" + notLoopback},
        {R"("255.255.255.255")", second + R"("255.255.255.255")" + notLoopback},
        {R"("127.0.2")", second + expected + R"("127.0.2")"},
        {R"("localhost")", second + expected + R"("localhost")"},
        {R"("127.0.2.5 ")", second + expected + R"("127.0.2.5 ")"},
        {R"("")", second + expected + R"("")"},
        {R"(5)", second + expected + "5"},
        {R"(["127.0.2.5"])", second + expected + R"(["127.0.2.5"])"},
        {R"("127.0.2.5:0")", second + port + R"("127.0.2.5:0")"},
        {R"("127.0.2.5:65536")", second + port + R"("127.0.2.5:65536")"},
        {R"("127.0.2.5:")", second + port + R"("127.0.2.5:")"},
        {R"("127.0.2.5:x")", second + port + R"("127.0.2.5:x")"},
        {R"("127.0.2.5:28784:1")", second + port + R"("127.0.2.5:28784:1")"},
    };
    // Whole messages are compared exactly: module index and mac, then the key, then one of three
    // reasons. The value is quoted as JSON, and for a non-loopback address with a port only the
    // address part appears.
    for (const Case& c : cases)
        EXPECT_EQ(refusal(withAddress(c.address)), c.refusal) << c.address;
}

TEST(PlantAddress, TwoModulesOnOneAddressAndPortAreRefused) {
    // The third module repeats module 0's endpoint once the default port 28784 fills in. The
    // message names the earlier module and the shared endpoint.
    EXPECT_EQ(refusal(R"({"modules": [
        {"mac": "00:E0:62:00:00:01", "address": "127.0.2.5"},
        {"mac": "00:E0:62:00:00:02", "address": "127.0.2.6"},
        {"mac": "00:E0:62:00:00:03", "address": "127.0.2.5:28784"}]})"),
              "module 2 (00:E0:62:00:00:03): key \"address\": the same address and port as "
              "module 0 (127.0.2.5:28784)");
    // One address with two ports, or one port on two addresses, is two endpoints.
    EXPECT_EQ(refusal(R"({"modules": [
        {"mac": "00:E0:62:00:00:01", "address": "127.0.2.5"},
        {"mac": "00:E0:62:00:00:02", "address": "127.0.2.5:28785"},
        {"mac": "00:E0:62:00:00:03", "address": "127.0.2.6"},
        {"mac": "00:E0:62:00:00:04"}, {"mac": "00:E0:62:00:00:05"}]})"),
              "(accepted)");
}

TEST(PlantAddress, SavedLoadedAndCopied) {
    Plant p = Plant::fromJson(Json::parse(withAddress(R"("127.0.2.5:28790")")));
    Json saved = p.toJson();
    // Module 0 had no address and saves none.
    EXPECT_FALSE(saved["modules"][0].contains("address"));
    // Saved in its full form, port included.
    EXPECT_EQ(saved["modules"][1]["address"], "127.0.2.5:28790");
    Plant q = Plant::fromJson(saved);
    ASSERT_TRUE(q.modules[1].address);
    EXPECT_EQ(q.modules[1].address->text(), "127.0.2.5:28790");
    EXPECT_EQ(q.toJson(), saved);
    // A copied module keeps its address.
    Module copy = q.modules[1];
    ASSERT_TRUE(copy.address);
    EXPECT_EQ(copy.address->text(), "127.0.2.5:28790");
}

TEST(PlantSpread, ModulesCountUpFromTheFirstAddressSkippingThoseEndingIn0Or255) {
    struct Case {
        const char* first; // null: the default
        std::vector<std::string> endpoints;
    } cases[] = {
        {nullptr, {"127.0.2.1:28784", "127.0.2.2:28784", "127.0.2.3:28784"}},
        {"127.0.2.253",
         {"127.0.2.253:28784", "127.0.2.254:28784", "127.0.3.1:28784", "127.0.3.2:28784"}},
        {"127.0.2.0", {"127.0.2.1:28784", "127.0.2.2:28784"}},
        {"127.0.2.255", {"127.0.3.1:28784"}},
        {"127.0.255.254", {"127.0.255.254:28784", "127.1.0.1:28784"}},
        {"127.0.9.9:28800", {"127.0.9.9:28800", "127.0.9.10:28800"}},
        {"127.255.255.254", {"127.255.255.254:28784"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first ? c.first : "default");
        // The plant has exactly as many modules as expected endpoints.
        Plant p = Plant::generate(c.endpoints.size(), 2);
        if (c.first)
            p.spread(c.first);
        else
            p.spread();
        std::vector<std::string> got;
        for (const Module& m : p.modules)
            got.push_back(m.address ? m.address->text() : "none");
        EXPECT_EQ(got, c.endpoints);
        // Spread addresses survive a save and reload unchanged.
        EXPECT_EQ(Plant::fromJson(p.toJson()).toJson(), p.toJson());
    }
    // A loaded plant's own addresses give way to the spread.
    Plant loaded = Plant::fromJson(Json::parse(withAddress(R"("127.0.7.7")")));
    // spread replaces addresses that were set in the file.
    loaded.spread("127.0.8.1");
    EXPECT_EQ(loaded.modules[0].address->text(), "127.0.8.1:28784");
    EXPECT_EQ(loaded.modules[1].address->text(), "127.0.8.2:28784");
}

TEST(PlantSpread, RefusedSpreadsSayWhyAndChangeNothing) {
    struct Case {
        const char* first;
        size_t modules;
        std::string refusal;
    } cases[] = {
        {"10.0.0.1", 2,
         "spread: \"10.0.0.1\" is not a loopback address: only 127.0.0.0/8 is served, so that no "
         "simulated module answers on a real network"},
        {"127.0.2", 2,
         R"(spread: expected an address like "127.0.2.5" or "127.0.2.5:28784", got "127.0.2")"},
        {"127.0.2.1:0", 2, R"(spread: expected a port 1..65535 after the ':', got "127.0.2.1:0")"},
        {"127.255.255.254", 2, "spread: 2 modules from 127.255.255.254 run past 127.255.255.254"},
        {"127.255.255.253", 3, "spread: 3 modules from 127.255.255.253 run past 127.255.255.254"},
    };
    // Refusals cover a non-loopback start, a malformed start, a bad port, and spreads that would
    // pass 127.255.255.254. From .253, two modules fit but three do not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Plant p = Plant::generate(c.modules, 2);
        const Json before = p.toJson();
        try {
            p.spread(c.first);
            ADD_FAILURE() << "spread from " << c.first << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.refusal);
        }
        // The JSON is unchanged after each refusal, so no module was given an address.
        EXPECT_EQ(p.toJson(), before);
    }
}

// One integer syntax throughout a plant file: JSON integers, decimal text and "0x" hex text, in
// identity keys, feature keys, nested keys and numeric object keys alike.
TEST(PlantLoad, IntegersAreDecimalOrHexEverywhere) {
    // "0x10" reads as 16 and "-0x10" as -16. Hex also works in numeric object keys such as "0x16"
    // and "0x10".
    Plant p = Plant::fromJson(Json::parse(R"({"seed": "0x10", "modules": [
        {"mac": "00:E0:62:00:00:01", "family": "0x06", "platform": "4",
         "faults": {"delayMs": "0x0A"},
         "setup": {"items": {"0x16": "41 00"}, "completionDelayMs": "0x07"},
         "memory": {"areas": [{"type": "0x3", "size": "0x20", "contents": {"0x10": "AA"}}]},
         "plc": {"cpu": "0x5A", "replyAdjust": "-0x10"}}]})"));
    const Module& m = p.modules[0];
    EXPECT_EQ(p.seed, 16u);
    EXPECT_EQ(m.family, 6);
    EXPECT_EQ(m.platform, 4);
    EXPECT_EQ(m.faults.delayMs, 10u);
    Module& f = p.modules[0];
    EXPECT_EQ(f.feature<nlisim::PlcState>().cpuCode, 0x5A);
    EXPECT_EQ(f.feature<nlisim::PlcState>().replyAdjust, -16);
    EXPECT_EQ(*f.feature<nlisim::SetupStore>().get(0x16), (nlisim::Bytes{0x41, 0x00}));
    EXPECT_EQ(f.feature<nlisim::SetupStore>().completionDelayMs, 7u);
    // The area's size of 0x20 bytes comes from hex text, and the contents key 0x10 sets the byte
    // at that offset.
    const nlisim::MemoryArea& area = f.feature<nlisim::MemoryState>().areas.at(0);
    EXPECT_EQ(area.type, 3);
    ASSERT_EQ(area.bytes.size(), 0x20u);
    EXPECT_EQ(area.bytes[0x10], 0xAA);
}

// Every plant file shipped with the simulator passes the load-time checks.
TEST(PlantDemo, EveryShippedPlantFileLoads) {
    // The source root comes from the TESSAN_SOURCE_DIR macro.
    const std::string dir = std::string(TESSAN_SOURCE_DIR) + "/sim/plants";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    size_t files = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Only names ending in .json count. Shorter names are skipped before substr is reached.
        if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
        ++files;
        EXPECT_NO_THROW(Plant::fromFile(dir + "/" + name)) << name;
    }
    closedir(d);
    // At least one file must load, so an empty or misplaced folder cannot pass unnoticed.
    EXPECT_GE(files, 1u);
}

TEST(PlantDemo, ShippedFileMatchesTheBuiltInPlant) {
    Plant shipped = Plant::fromFile(std::string(TESSAN_SOURCE_DIR) + "/sim/plants/demo.json");
    Plant builtIn = Plant::demo();
    // The shipped demo.json and Plant::demo must give identical JSON, so neither can change
    // without the other.
    EXPECT_EQ(shipped.toJson(), builtIn.toJson());
    std::set<int> families;
    bool someWithoutIp = false;
    for (const Module& m : builtIn.modules) {
        families.insert(m.family);
        someWithoutIp |= m.ipNotSet;
    }
    // The built-in plant must cover families 0, 1, 2, 4 and 6 and hold at least one module with
    // ipNotSet.
    for (int f : {0, 1, 2, 4, 6})
        EXPECT_TRUE(families.count(f)) << "family " << f;
    EXPECT_TRUE(someWithoutIp);
}

} // namespace
