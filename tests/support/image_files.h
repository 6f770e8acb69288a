// Firmware image files for tests that run a whole update against a simulated module: code bytes
// that are all sent, a built image file on disk, and the download's fixed pauses shortened for
// the life of a scope (the simulator restarts at once; the real modules need the full pauses).
#pragma once

#include "firmware/download.h"
#include "firmware/image_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// n code bytes from a fixed seed, never 0xFF: a chunk of 0xFF is erased flash and is not sent.
inline std::vector<uint8_t> CodeBytes(size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng() % 0xFF);
    return b;
}

// The header fields of an image for the segment-addressed communication module the update tests
// use (platform 2, family 1).
inline firmware::ImageSpec CommModuleImage(uint16_t kind, firmware::VersionTriple version,
                                           firmware::VersionTriple requiredBoot = {}) {
    firmware::ImageSpec fields;
    fields.imageKind = kind;
    fields.targetPlatform = 2;
    fields.targetFamily = 1;
    fields.version = version;
    fields.requiredBootVersion = requiredBoot;
    return fields;
}

// Builds the image file and writes it to path.
inline void WriteImageFile(const std::string& path, const firmware::ImageSpec& fields,
                           const firmware::ImageData& data) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(firmware::BuildBinFile(fields, data, file, error)) << error;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
}

// The image store's newest firmware for those modules: ROOT/q2-lcm/q2lcm_4_2_0.bin, a firmware
// block 4.2.0 that needs boot loader 3.0.0.
inline void WriteStoreFirmware(const std::string& root) {
    const firmware::ImageSpec s = CommModuleImage(firmware::IMAGE_OS_BLOCK, {4, 2, 0}, {3, 0, 0});
    firmware::ImageData data;
    data.chunks = {firmware::ImageChunk{0xF0000000, CodeBytes(0x800, 5)}};
    std::filesystem::create_directories(root + "/q2-lcm");
    WriteImageFile(root + "/q2-lcm/q2lcm_4_2_0.bin", s, data);
}

class ShortDownloadPauses {
  public:
    // A simulated module is back within this after a restart.
    static constexpr uint32_t kPauseMs = 20;

    ShortDownloadPauses() : saved_(firmware::GetDownloadTimings()) {
        firmware::DownloadTimings t = saved_;
        t.blockRebootPauseMs = t.blockRebootPauseSerialMs = t.osRebootPauseMs = kPauseMs;
        t.osSettleMs = t.osSettleSerialMs = kPauseMs;
        firmware::SetDownloadTimings(t);
    }
    ~ShortDownloadPauses() { firmware::SetDownloadTimings(saved_); }
    ShortDownloadPauses(const ShortDownloadPauses&) = delete;
    ShortDownloadPauses& operator=(const ShortDownloadPauses&) = delete;

  private:
    firmware::DownloadTimings saved_;
};

} // namespace testsupport
