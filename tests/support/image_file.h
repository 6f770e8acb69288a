// Image files for tests that need a module's firmware or boot loader on disk: a Q2 LCM's by
// default, with reproducible code bytes, written where the test asks (folders made).
#pragma once

#include "firmware/image_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

struct TestImage {
    bool bootLoader = false; // a boot loader at FC00:0000, else a firmware block at F000:0000
    uint8_t family = 1;
    uint8_t platform = 2;
    firmware::VersionTriple version{4, 2, 0};
    firmware::VersionTriple requiredBoot{};
    size_t codeSize = 0x800;
    unsigned seed = 5; // of the code bytes
};

inline void WriteImageFile(const std::string& path, const TestImage& image) {
    firmware::ImageSpec spec;
    spec.imageKind = image.bootLoader ? firmware::IMAGE_BOOT_LOADER : firmware::IMAGE_OS_BLOCK;
    spec.targetPlatform = image.platform;
    spec.targetFamily = image.family;
    spec.version = image.version;
    spec.requiredBootVersion = image.requiredBoot;
    std::mt19937 rng(image.seed);
    std::vector<uint8_t> code(image.codeSize);
    for (auto& b : code)
        b = static_cast<uint8_t>(rng() % 0xFF);
    firmware::ImageData data;
    data.chunks = {firmware::ImageChunk{image.bootLoader ? 0xFC000000u : 0xF0000000u, code}};
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(firmware::BuildBinFile(spec, data, file, error)) << error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
}

} // namespace testsupport
