// Test fixture for the application core: a simulated plant served in-process, and a document
// (CNetDB) with a recording host and an in-memory profile whose broadcast destination is the
// simulator and whose images folder is a scratch directory.
//
//   class MyTest : public AppFixture {};
//   TEST_F(MyTest, Scans) {
//       startJson(R"({"modules":[{"mac":"00:E0:62:00:00:01"}]})");
//       ASSERT_TRUE(db().Initialize());
//       app::CNetDevice& d = device(0);   // the device of plant module 0
//       EXPECT_EQ(host.texts(), ...);
//   }
#pragma once

#include "app/net_db.h"
#include "app/profile.h"
#include "app/recording_host.h"

#include "library_overrides.h"
#include "nli.h"
#include "nlisim/sim.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

class AppFixture : public ::testing::Test {
  protected:
    // Discovery waits this long for answers; the simulator answers in well under a millisecond.
    static constexpr uint32_t kQueryTimeoutMs = 100;

    void start(nlisim::Plant plant, nlisim::Options options = {}) {
        sim_ = std::make_unique<nlisim::Simulator>(std::move(plant), options);
        sim_->start();
        char pattern[] = "/tmp/tessan-app-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        profile.WriteString(app::kSettingsSection, app::kBroadcastValue,
                            sim_->broadcastEndpoint().text());
        profile.WriteString(app::kSettingsSection, app::kImagesFolderValue, imagesRoot());
        savedQueryTimeout_ = NLISetQueryTimeout(kQueryTimeoutMs);
        queryTimeoutSet_ = true;
        makeDocument();
    }
    void startJson(const std::string& json, nlisim::Options options = {}) {
        start(nlisim::Plant::fromJson(nlisim::Json::parse(json)), options);
    }

    // A new document on the current profile (the previous one is destroyed first).
    void makeDocument() {
        db_.reset();
        db_ = std::make_unique<app::CNetDB>(host, profile);
        profile.writes = 0;
    }

    app::CNetDB& db() { return *db_; }
    nlisim::Simulator& sim() { return *sim_; }
    std::string imagesRoot() const { return scratch_ + "/images/"; }
    std::string scratch() const { return scratch_; }

    // The document's device for plant module index (found by Ethernet address).
    app::CNetDevice& device(size_t index) {
        const nlisim::Mac mac = sim_->withModule(index, [](nlisim::Module& m) { return m.mac; });
        for (const auto& d : db_->devices())
            if (std::memcmp(d->macAddress().data(), mac.data(), 6) == 0) return *d;
        for (const auto& d : db_->devices()) // not read: match the discovery record
            if (d->libraryDevice() &&
                std::memcmp(d->libraryDevice()->ethernetAddress, mac.data(), 6) == 0)
                return *d;
        throw std::runtime_error("module " + nlisim::macToString(mac) + " is not in the list");
    }

    // A file of the image store (the store goes by names; the content does not matter here).
    void addImage(const std::string& relativePath) {
        const std::filesystem::path p = imagesRoot() + relativePath;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "image";
    }

    // The bytes of a setup item as the simulated module holds it; nothing when it has none.
    std::optional<std::vector<uint8_t>> itemBytes(size_t index, uint16_t code) {
        const nlisim::Json items = sim_->plantJson()["modules"][index]["setup"]["items"];
        auto it = items.find(std::to_string(code));
        if (it == items.end()) return std::nullopt;
        return jsonBytes(*it);
    }
    static std::vector<uint8_t> jsonBytes(const nlisim::Json& v) {
        std::vector<uint8_t> b;
        if (v.is_object() && v.contains("ip")) {
            unsigned a[4];
            std::sscanf(v["ip"].get<std::string>().c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2],
                        &a[3]);
            for (unsigned x : a)
                b.push_back(static_cast<uint8_t>(x));
        } else if (v.is_object() && (v.contains("u32") || v.contains("u16"))) {
            const bool wide = v.contains("u32");
            const uint32_t n = wide ? v["u32"].get<uint32_t>() : v["u16"].get<uint32_t>();
            for (int k = 0; k < (wide ? 4 : 2); ++k)
                b.push_back(static_cast<uint8_t>(n >> (8 * k)));
        } else if (v.is_object() && v.contains("text")) {
            const std::string t = v["text"].get<std::string>();
            b.assign(t.begin(), t.end());
            b.resize(v.value("size", t.size() + 1), 0);
        } else if (v.is_string()) {
            std::string hex;
            for (char c : v.get<std::string>())
                if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
            for (size_t k = 0; k + 1 < hex.size(); k += 2)
                b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
        }
        return b;
    }

    void TearDown() override {
        db_.reset();
        testsupport::ResetLibraryOverrides();
        if (queryTimeoutSet_) NLISetQueryTimeout(savedQueryTimeout_);
        queryTimeoutSet_ = false;
        if (sim_) sim_->stop();
        sim_.reset();
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    app::RecordingHost host;
    app::MemoryProfile profile;

  private:
    std::unique_ptr<nlisim::Simulator> sim_;
    std::unique_ptr<app::CNetDB> db_;
    std::string scratch_;
    uint32_t savedQueryTimeout_ = 0;
    bool queryTimeoutSet_ = false;
};

} // namespace apptest
