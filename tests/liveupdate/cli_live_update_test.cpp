// labels: integration
// tessan3-pack and tessan3-cli live-update as they are used: files packed and an index written
// by the tool, served by Python's http.server on loopback, fetched into an empty image store by
// the built command; a second run fetches nothing and says so.
#include "http_fixture.h"
#include "run_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using lutest::bytesOf;
using ::testing::HasSubstr;

namespace {

using testsupport::ToolRun;

// Passes the temporary directory on to the shared helper as a string.
ToolRun runTool(const std::vector<std::string>& args, const fs::path& scratch) {
    return testsupport::runTool(args, scratch.string());
}

class CliLiveUpdateTest : public ::testing::Test {
  protected:
    // The server serves tmp/server, so files placed under download/images/q2-lcm100 can be reached
    // below the server URL; the store starts empty.
    void SetUp() override {
        images_ = tmp_.path() / "server" / "download" / "images";
        fs::create_directories(images_ / "q2-lcm100");
        fs::create_directories(tmp_.path() / "store");
        server_ = std::make_unique<lutest::PythonHttpServer>(tmp_.path() / "server");
        ASSERT_TRUE(server_->running());
    }
    // Puts the built tool's path in front, so callers pass only its arguments; cli does the same
    // for the command.
    ToolRun pack(std::vector<std::string> args) {
        args.insert(args.begin(), TESSAN3_PACK);
        return runTool(args, tmp_.path());
    }
    ToolRun cli(std::vector<std::string> args) {
        args.insert(args.begin(), TESSAN3_CLI);
        return runTool(args, tmp_.path());
    }
    lutest::TempDir tmp_;
    fs::path images_;
    std::unique_ptr<lutest::PythonHttpServer> server_;
};

TEST_F(CliLiveUpdateTest, FillsAnEmptyStoreAndASecondRunFetchesNothing) {
    const fs::path firmware = tmp_.path() / "q2lcm100_4_1_2.bin";
    const fs::path booter = tmp_.path() / "boot100.bin";
    // The 100000 bytes follow the pattern i*7 mod 251, so the downloaded file can be compared byte
    // for byte with the original.
    liveupdate::Bytes image(100000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 % 251);
    lutest::writeBytes(firmware, image);
    lutest::writeBytes(booter, bytesOf("boot loader image"));
    const fs::path packedFirmware = images_ / "q2-lcm100" / "q2lcm100_4_1_2.bin";
    const fs::path packedBooter = images_ / "q2-lcm100" / "boot100.bin";
    ASSERT_EQ(pack({firmware.string(), packedFirmware.string()}).status, 0);
    // The booter goes through --stored and the firmware through the default, so both packing forms
    // are downloaded.
    ASSERT_EQ(pack({"--stored", booter.string(), packedBooter.string()}).status, 0);
    const ToolRun line =
        pack({"--index", "q2-lcm100", packedFirmware.string(), packedBooter.string()});
    ASSERT_EQ(line.status, 0) << line.err;
    // The line gives the product folder, a version, the folder again, then the booter and the
    // firmware. The parser takes the third token as folder, the fourth as second file and the
    // fifth as first file.
    EXPECT_EQ(line.out, "q2-lcm100 4.1.2 q2-lcm100 boot100.bin q2lcm100_4_1_2.bin\n");
    // A comment line comes first, so the published index holds a line the live update skips.
    lutest::writeBytes(images_ / "VeltracFirmware.txt", bytesOf("// published\n" + line.out));

    const std::string store = (tmp_.path() / "store").string();
    const ToolRun first = cli({"--images", store, "live-update", "--server", server_->url()});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string folder = store + "/q2-lcm100/";
    // The first run creates the product folder and reports each of the two listed files.
    EXPECT_THAT(first.out, HasSubstr("Created " + folder + "\n"));
    EXPECT_THAT(first.out, HasSubstr(folder + "q2lcm100_4_1_2.bin update complete!\n"));
    EXPECT_THAT(first.out, HasSubstr(folder + "boot100.bin update complete!\n"));
    EXPECT_THAT(first.out, HasSubstr("Update complete!\n2 files stored, 0 files failed"));
    // The stored contents equal the unpacked originals, so the packing was undone on the way into
    // the store.
    EXPECT_EQ(lutest::readBytes(folder + "q2lcm100_4_1_2.bin"), image);
    EXPECT_EQ(lutest::readBytes(folder + "boot100.bin"), bytesOf("boot loader image"));

    const ToolRun second = cli({"--images", store, "live-update", "--server", server_->url()});
    // A run that finds every file present still exits with status 0.
    EXPECT_EQ(second.status, 0);
    EXPECT_THAT(second.out, HasSubstr(folder + "q2lcm100_4_1_2.bin is up to date\n"));
    EXPECT_THAT(second.out, HasSubstr("Nothing downloaded: the image store is up to date (2 "
                                      "listed files already present).\n"));
    EXPECT_THAT(second.out, ::testing::Not(HasSubstr("Downloading")));
}

TEST_F(CliLiveUpdateTest, FailuresGiveExitStatusOne) {
    const std::string store = (tmp_.path() / "store").string();
    // No index on the server.
    ToolRun r = cli({"--images", store, "live-update", "--server", server_->url()});
    // Status 1 covers an index the server cannot give, a listed file it cannot give and an images
    // folder that does not exist.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("Unable to open firmware directory at " + server_->url() + "!"));
    EXPECT_THAT(r.out, HasSubstr("the server answered HTTP 404"));

    // A listed file that is not there.
    lutest::writeBytes(images_ / "VeltracFirmware.txt", bytesOf("a b q2-lcm100 na gone.bin\n"));
    r = cli({"--images", store, "live-update", "--server", server_->url()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("gone.bin failed - error downloading from Veltrac"));
    EXPECT_THAT(r.out, HasSubstr("0 files stored, 1 file failed"));

    // A missing images folder, answered no (standard input is not a terminal).
    r = cli({"--images", store + "/missing", "live-update", "--server", server_->url()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Unable to access images directory."));

    // A URL of any other scheme is rejected as a usage error, with status 2.
    r = cli({"live-update", "--server", "ftp://127.0.0.1/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("is not an http:// or https:// URL"));
}

TEST_F(CliLiveUpdateTest, PackRefusesWhatTheLiveUpdateCouldNotUse) {
    const fs::path plain = tmp_.path() / "Boot.bin";
    lutest::writeBytes(plain, bytesOf("x"));
    const fs::path packed = images_ / "q2-lcm100" / "Boot.bin";
    // Boot.bin packs without error; only the index refuses it, because its name is upper case.
    ASSERT_EQ(pack({plain.string(), packed.string()}).status, 0);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case hits one refusal: an input that is not packed, a folder holding '..', an
    // upper-case packed name, and an input that does not exist.
    const Case cases[] = {
        {{"--index", "q2-lcm100", plain.string()}, "is not a packed file"},
        {{"--index", "../up", packed.string()}, "product folder \"../up\" holds \"..\""},
        {{"--index", "q2-lcm100", packed.string(), packed.string()}, "must be lower case"},
        {{"--stored", packed.string() + ".gz-like", "out"}, "cannot read"},
    };
    for (const Case& c : cases) {
        const ToolRun r = pack(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
    const fs::path gz = tmp_.path() / "already.gz";
    // Input that already starts like a gzip stream is refused for --stored.
    lutest::writeBytes(gz, lutest::gzipProgram(bytesOf("data"), tmp_.path()));
    const ToolRun r = pack({"--stored", gz.string(), (tmp_.path() / "o").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("begins like a gzip stream"));
}

} // namespace
