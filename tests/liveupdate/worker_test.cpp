// labels: integration
// The live update run against Python's http.server on loopback, serving an index and containers
// built here (payloads from zlib and from the gzip program): the status lines in their order,
// the files stored byte for byte, each failure's line, Stop, unreachable and silent servers,
// hostile names and the size caps.
#include "http_fixture.h"

#include "liveupdate/worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace liveupdate;
using liveupdate::Bytes;
using lutest::bytesOf;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// One status line as the sink got it: its text and whether it was marked for the log. The
// defaulted equality lets ElementsAre compare whole lines, flag included.
struct Line {
    std::string text;
    bool logged;
    bool operator==(const Line&) const = default;
};

// gtest finds this by argument-dependent lookup when it prints a Line in a failure message. It
// puts a prefix on logged lines, so a mismatch in only the log flag is still visible.
void PrintTo(const Line& l, std::ostream* os) {
    *os << (l.logged ? "[log] " : "      ") << l.text;
}

// Keeps every call the worker makes, in order, so tests can check them once the run is over.
// onStatus is the one member that acts during the run: it is called from inside Status.
class RecordingSink : public StatusSink {
  public:
    void Status(const std::string& text, bool log) override {
        lines.push_back({text, log});
        // The hook runs after the line is recorded. A stop requested from it therefore still
        // leaves the line that triggered it in lines.
        if (onStatus) onStatus(text);
    }
    // Counted rather than flagged, so run can check that Done came exactly once.
    void Done() override { ++done; }
    void Diagnosis(const std::string& text) override { diagnoses.push_back(text); }
    // done_ has a trailing underscore so it does not hide the done counter.
    void Progress(const std::string& path, size_t done_, size_t total) override {
        progress.push_back({path, {done_, total}});
    }
    // The log view of the run: the texts of lines sent with log set to true, in arrival order.
    // Most tests compare only these.
    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        for (const Line& l : lines)
            if (l.logged) out.push_back(l.text);
        return out;
    }

    std::vector<Line> lines;
    std::vector<std::string> diagnoses;
    std::vector<std::pair<std::string, std::pair<size_t, size_t>>> progress;
    std::function<void(const std::string&)> onStatus;
    int done = 0;
};

// Each test gets a fresh temporary tree. server is the root that Python serves, and
// server/download/images holds the index and the product folders. Images is the local store that
// the worker fills.
class LiveUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        served_ = tmp_.path() / "server" / "download" / "images";
        store_ = tmp_.path() / "Images";
        fs::create_directories(served_);
        fs::create_directories(store_);
        // The server starts after the served directories exist. An ASSERT failure in SetUp stops
        // the test before its body runs, for example when python3 prints no port.
        server_ = std::make_unique<lutest::PythonHttpServer>(tmp_.path() / "server");
        ASSERT_TRUE(server_->running()) << "python3 -m http.server did not start";
    }

    void serve(const std::string& folder, const std::string& name, const Bytes& file) {
        lutest::writeBytes(served_ / folder / name, file);
    }
    // Writes the index under kIndexName beside the product folders. Each call replaces the whole
    // text.
    void index(const std::string& text) { lutest::writeBytes(served_ / kIndexName, bytesOf(text)); }

    // Points the worker at this test's server and store. imagesRoot ends in a slash because
    // expected lines elsewhere join the root and folder names with no separator of their own.
    LiveUpdateSettings settings() const {
        LiveUpdateSettings s;
        s.server.baseUrl = server_->url();
        s.imagesRoot = store_.string() + "/";
        return s;
    }
    // The full path of a stored file, as the outcome lines print it.
    std::string stored(const std::string& folder, const std::string& name) const {
        return (store_ / folder / name).string();
    }
    // A folder path with its trailing slash, in the form the Created lines use.
    std::string folderPath(const std::string& folder) const {
        return store_.string() + "/" + folder + "/";
    }

    // One run on the worker's own thread, as the window and the terminal run it.
    RecordingSink run(const LiveUpdateSettings& s, bool* downloaded = nullptr,
                      std::function<void(LiveUpdateWorker&, RecordingSink&)> prepare = {}) {
        // The sink outlives the worker inside this function. prepare runs before Start, so a test
        // can install an onStatus hook that calls RequestStop on this very worker.
        RecordingSink sink;
        LiveUpdateWorker worker(s, sink);
        if (prepare) prepare(worker, sink);
        // Start must succeed, and Wait returns once the run has ended. Every run, whether stopped,
        // failed or complete, must send Done exactly once.
        EXPECT_TRUE(worker.Start());
        worker.Wait();
        EXPECT_EQ(sink.done, 1);
        // The flag is read only after Wait, so it describes the finished run.
        if (downloaded) *downloaded = worker.anythingDownloaded();
        return sink;
    }
    RecordingSink run() { return run(settings()); }

    lutest::TempDir tmp_;
    fs::path served_;
    fs::path store_;
    std::unique_ptr<lutest::PythonHttpServer> server_;
};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Deterministic bytes from the seed, with one congruential step per byte. About one byte in seven
// takes arbitrary bits and the rest are one of the letters A to E. The result compresses well but
// is not trivial.
Bytes someImage(size_t size, uint8_t seed) {
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>((x >> 16) % 7 == 0 ? x >> 8 : 'A' + x % 5); // compressible
    }
    return b;
}

TEST_F(LiveUpdateTest, EachKindOfServerFileGivesItsResult) {
    const Bytes a = someImage(40000, 1), b = someImage(3000, 2);
    const Bytes gz = lutest::gzipProgram(a, tmp_.path());
    Bytes badCrc = gz;
    // gzip ends each member with its CRC-32 and then its input size, four bytes each. So size-8 is
    // the first CRC byte, and flipping a bit there breaks only the check, not the data.
    badCrc[badCrc.size() - 8] ^= 0x40;
    Bytes offByOne = PackContainer(gz);
    offByOne[11] = static_cast<uint8_t>(offByOne[11] - 1); // length field one less than real
    Bytes badMagic = PackContainer(a);
    // Byte 5 of the container is overwritten here, and byte 7 is flipped below. Both cases expect
    // the corrupt-or-invalid outcome, not a compression error.
    badMagic[5] = 'E';
    Bytes badSum = PackContainer(a);
    badSum[7] ^= 1;
    // Bytes that are not gzip, placed after a complete member. The expected stored file is the
    // member's data followed by these bytes unchanged.
    const Bytes plain = bytesOf("\r\nplain bytes after the member");

    // An empty storedAs means no file may exist after the run and its folder must stay empty.
    struct Case {
        const char* name;
        std::optional<Bytes> file; // nothing: not on the server
        const char* outcome;
        std::optional<Bytes> storedAs;
    };
    const std::vector<Case> cases = {
        {"gzip-program.bin", PackContainer(gz), " update complete!", a},
        {"zlib.bin", PackContainer(GzipCompress(b, "zlib.bin")), " update complete!", b},
        {"stored.bin", PackContainer(a), " update complete!", a},
        {"two-members.bin", PackContainer(concat(gz, lutest::gzipProgram(b, tmp_.path(), "-n -9"))),
         " update complete!", concat(a, b)},
        {"member-and-plain.bin", PackContainer(concat(gz, plain)), " update complete!",
         concat(a, plain)},
        {"empty.bin", PackContainer(Bytes{}), " update complete!", Bytes{}},
        {"bad-crc.bin", PackContainer(badCrc), " failed - compression error in file", {}},
        {"cut-off.bin",
         PackContainer(Bytes(gz.begin(), gz.begin() + 100)),
         " failed - compression error in file",
         {}},
        {"off-by-one.bin", offByOne, " failed - file is corrupt or invalid", {}},
        {"bad-magic.bin", badMagic, " failed - file is corrupt or invalid", {}},
        {"bad-sum.bin", badSum, " failed - file is corrupt or invalid", {}},
        {"missing.bin", std::nullopt, " failed - error downloading from Veltrac", {}},
    };
    // Index lines hold five tokens: two leading ones, the folder, a second file or na, and the
    // file. The leading comment line must be skipped.
    std::string text = "// one product folder per case\n";
    // Each case gets its own folder, so every case logs its own Created line and checks can look
    // at that folder alone.
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string folder = "case" + std::to_string(i);
        if (cases[i].file) serve(folder, cases[i].name, *cases[i].file);
        text += "p v " + folder + " na " + cases[i].name + "\n";
    }
    index(text);

    // The flag comes back true because at least one case stored a file.
    bool downloaded = false;
    const RecordingSink sink = run(settings(), &downloaded);
    EXPECT_TRUE(downloaded);
    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string folder = "case" + std::to_string(i);
        // Logged lines follow index order: the folder's Created line, then that file's outcome,
        // failures included. The run still ends with Update complete!.
        expected.push_back("Created " + folderPath(folder));
        expected.push_back(stored(folder, cases[i].name) + cases[i].outcome);
    }
    expected.push_back("Update complete!");
    EXPECT_EQ(sink.logged(), expected);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const fs::path path = stored("case" + std::to_string(i), cases[i].name);
        // ASSERT keeps a wrong existence state from reaching readBytes or is_empty below.
        ASSERT_EQ(fs::exists(path), cases[i].storedAs.has_value());
        if (cases[i].storedAs) {
            EXPECT_EQ(lutest::readBytes(path), *cases[i].storedAs);
        } else {
            // A failed file leaves its folder created but with no partial or temporary file in it.
            EXPECT_TRUE(fs::is_empty(path.parent_path())) << "no partial or temporary file";
        }
    }
    // Each failure explains itself in plain words.
    EXPECT_THAT(sink.diagnoses, ::testing::Contains("the server answered HTTP 404"));
    // Diagnoses carry the detail that the log lines leave out. Only three of them are checked, by
    // their text.
    EXPECT_THAT(sink.diagnoses,
                ::testing::Contains("a gzip member's CRC-32 does not match its data"));
    EXPECT_THAT(sink.diagnoses, ::testing::Contains(HasSubstr("the length field says")));
}

TEST_F(LiveUpdateTest, AnExistingFirstFileIsUpToDateAndOnlyTheSecondIsFetched) {
    fs::create_directories(store_ / "q2-lcm100");
    lutest::writeBytes(store_ / "q2-lcm100" / "q2lcm100_4_1_2.bin", bytesOf("already here"));
    // The server's copy differs from the stored one. A store that still reads "already here"
    // afterwards shows that an existing file counts as up to date and is not fetched.
    serve("q2-lcm100", "q2lcm100_4_1_2.bin", PackContainer(bytesOf("newer, not fetched")));
    serve("q2-lcm100", "boot100.bin", PackContainer(GzipCompress(bytesOf("boot loader"))));
    // Token four is a second file. The index writes it in upper case, yet it is stored as
    // boot100.bin and handled after the token-five file.
    index("x y q2-lcm100 BOOT100.BIN q2lcm100_4_1_2.bin\n");

    const RecordingSink sink = run();
    const std::string first = stored("q2-lcm100", "q2lcm100_4_1_2.bin");
    const std::string second = stored("q2-lcm100", "boot100.bin");
    // Checking, up-to-date and Downloading lines are not logged; only outcomes and the final line
    // are. No Created line appears because the folder already exists.
    EXPECT_THAT(
        sink.lines,
        ElementsAre(Line{"Reading file directory...", false}, Line{"Checking for " + first, false},
                    Line{first + " is up to date", false}, Line{"Downloading " + second, false},
                    Line{second + " update complete!", true}, Line{"Update complete!", true}));
    EXPECT_EQ(lutest::readBytes(first), bytesOf("already here"));
    EXPECT_EQ(lutest::readBytes(second), bytesOf("boot loader"));
    // The transfer was reported as it went, ending with every byte.
    ASSERT_FALSE(sink.progress.empty());
    // The last progress call names the file being fetched and reports done equal to total.
    EXPECT_EQ(sink.progress.back().first, second);
    EXPECT_EQ(sink.progress.back().second.first, sink.progress.back().second.second);

    // A second run finds both and fetches nothing.
    bool downloaded = true;
    // downloaded starts out true, so the test sees the run actually clear it.
    const RecordingSink again = run(settings(), &downloaded);
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(again.logged(), std::vector<std::string>{"Update complete!"});
}

TEST_F(LiveUpdateTest, CommentsShortLinesAndNa) {
    serve("q4-mtr", "q4mtr.bin", PackContainer(bytesOf("mtr firmware")));
    serve("q4-mtr", "boot.bin", PackContainer(bytesOf("must not be fetched")));
    // Lines starting with //, even after spaces, are skipped, and so are blank lines and lines
    // with fewer than five tokens. NA in any case means no second file. Tokens after the fifth are
    // ignored.
    index("// header comment\n"
          "   // indented comment a b q9-x na x.bin\n"
          "\n"
          "only four tokens here\n"
          "MTR 4.0 q4-mtr NA q4mtr.bin trailing tokens\n");
    const RecordingSink sink = run();
    const std::string fw = stored("q4-mtr", "q4mtr.bin");
    EXPECT_THAT(sink.lines,
                ElementsAre(Line{"Reading file directory...", false},
                            Line{"Created " + folderPath("q4-mtr"), true},
                            Line{"Checking for " + fw, false}, Line{"Downloading " + fw, false},
                            Line{fw + " update complete!", true}, Line{"Update complete!", true}));
    // boot.bin is served, but NA means it is never requested.
    EXPECT_FALSE(fs::exists(stored("q4-mtr", "boot.bin")));
    // The folder named inside the indented comment is never created.
    EXPECT_FALSE(fs::exists(store_ / "q9-x"));
}

TEST_F(LiveUpdateTest, StopDuringTheFirstDownloadFinishesThatLine) {
    serve("f1", "a.bin", PackContainer(someImage(200000, 3)));
    serve("f1", "boot.bin", PackContainer(bytesOf("boot")));
    serve("f2", "b.bin", PackContainer(bytesOf("never fetched")));
    index("p v f1 boot.bin a.bin\np v f2 na b.bin\n");
    // The hook fires on the first Downloading line, which is for a.bin, the token-five file. Stop
    // is requested before that transfer is under way.
    const RecordingSink sink = run(settings(), nullptr, [](LiveUpdateWorker& w, RecordingSink& s) {
        s.onStatus = [&w](const std::string& text) {
            if (text.rfind("Downloading ", 0) == 0) w.RequestStop();
        };
    });
    // Stop takes effect between index lines. a.bin and f1's second file boot.bin both complete,
    // then the abort line replaces Update complete!, and f2 is never touched.
    EXPECT_EQ(sink.logged(),
              (std::vector<std::string>{
                  "Created " + folderPath("f1"), stored("f1", "a.bin") + " update complete!",
                  stored("f1", "boot.bin") + " update complete!", "Download aborted by user!"}));
    // a.bin is stored whole, so the stop did not cut the transfer short.
    EXPECT_EQ(lutest::readBytes(stored("f1", "a.bin")), someImage(200000, 3));
    EXPECT_FALSE(fs::exists(store_ / "f2"));
}

TEST_F(LiveUpdateTest, StopBeforeTheIndexIsReadFetchesNothing) {
    serve("f1", "a.bin", PackContainer(bytesOf("a")));
    index("p v f1 na a.bin\n");
    const RecordingSink sink = run(settings(), nullptr, [](LiveUpdateWorker& w, RecordingSink& s) {
        // The first status is Reading file directory..., so the stop is in place before the index
        // is read. The only logged line is the abort.
        s.onStatus = [&w](const std::string&) { w.RequestStop(); };
    });
    EXPECT_EQ(sink.logged(), std::vector<std::string>{"Download aborted by user!"});
    EXPECT_FALSE(fs::exists(store_ / "f1"));
}

TEST_F(LiveUpdateTest, AnUnreachableIndexEndsTheRun) {
    lutest::SilentServer silent; // accepts and never answers: the stall time-out ends it
    // Opening a listener and letting it close at the end of the scope leaves a port that nothing
    // listens on. The port is the text after the URL's last colon.
    int closedPort = 0;
    {
        lutest::SilentServer gone;
        closedPort = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
    }
    struct Case {
        const char* what;
        std::string url;
        const char* diagnosis;
    };
    const Case cases[] = {
        {"index missing (404)", server_->url(), "the server answered HTTP 404"},
        {"nothing listening", "http://127.0.0.1:" + std::to_string(closedPort), "connect"},
        {"never answers", silent.url(), "the server stopped answering"},
        {"not http", "ftp://127.0.0.1:1", "not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveUpdateSettings s = settings();
        // A slash is added to the base URL for the request. The expected message names c.url
        // without that slash.
        s.server.baseUrl = c.url + "/";
        // One second keeps the never-answers case short. The other cases fail without waiting on
        // the limit.
        s.server.http.stallTimeoutSeconds = 1;
        const RecordingSink sink = run(s);
        // Every failure here ends the run right after the directory line, with no Update complete!
        // line and exactly one diagnosis.
        EXPECT_THAT(sink.lines,
                    ElementsAre(Line{"Reading file directory...", false},
                                Line{"Unable to open firmware directory at " + c.url + "!", true}));
        ASSERT_EQ(sink.diagnoses.size(), 1u);
        EXPECT_THAT(sink.diagnoses[0], HasSubstr(c.diagnosis));
    }
}

TEST_F(LiveUpdateTest, AFileFromASilentServerFailsAndTheRunGoesOn) {
    lutest::SilentServer silent;
    serve("f1", "a.bin", PackContainer(bytesOf("a")));
    index("p v f1 na a.bin\n");
    // The index comes from the real server; the files from one that never answers.
    LiveUpdateSettings s = settings();
    s.server.http.stallTimeoutSeconds = 1;
    RecordingSink sink;
    std::string why;
    // Only the base URL changes. The one-second stall limit is copied along with the rest of the
    // server settings.
    Server dead = s.server;
    dead.baseUrl = silent.url();
    // Called directly rather than through a run. The stalled file request counts as a server
    // failure, and the folder is not created.
    EXPECT_EQ(DownloadImageFile(dead, s.imagesRoot, "f1", "a.bin", &why), kDownloadServerFailed);
    EXPECT_THAT(why, HasSubstr("the server stopped answering"));
    EXPECT_FALSE(fs::exists(store_ / "f1"));
}

TEST_F(LiveUpdateTest, HostileNamesAreRefusedAndLoggedAndNothingLandsOutside) {
    const Bytes evil = PackContainer(bytesOf("evil"));
    serve("evil", "evil.bin", evil);
    // A copy one level up, where ../evil.bin would resolve, so any escape from the folder would
    // find a real file to fetch.
    lutest::writeBytes(served_ / "evil.bin", evil);
    serve("ok", "good.bin", PackContainer(bytesOf("good")));
    index("p v .. na evil.bin\n"
          "p v ../outside na evil.bin\n"
          "p v /tmp na evil.bin\n"
          "p v . na evil.bin\n"
          "p v evil na ../evil.bin\n"
          "p v evil ../../boot.bin evil.bin\n"
          "p v evil\\..\\x na evil.bin\n"
          "p v ok na good.bin\n");
    const RecordingSink sink = run();
    // Each refused line is logged with its 1-based index line number and the reason, in order.
    // Refusals do not stop the run, so the last, valid line is still processed.
    EXPECT_EQ(sink.logged(),
              (std::vector<std::string>{
                  "index line 1 ignored: product folder \"..\" holds \"..\"",
                  "index line 2 ignored: product folder \"../outside\" holds \"..\"",
                  "index line 3 ignored: product folder \"/tmp\" holds a path separator",
                  "index line 4 ignored: product folder \".\" names the folder itself",
                  "index line 5 ignored: file name \"../evil.bin\" holds \"..\"",
                  "index line 6 ignored: file name \"../../boot.bin\" holds \"..\"",
                  "index line 7 ignored: product folder \"evil\\..\\x\" holds \"..\"",
                  "Created " + folderPath("ok"), stored("ok", "good.bin") + " update complete!",
                  "Update complete!"}));
    // Only the server's tree and the store's one good folder exist in the test's directory.
    std::vector<std::string> found;
    // Searches the whole temporary tree, server and store both, for either name. Only the two
    // server copies may turn up.
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path()))
        if (e.path().filename() == "evil.bin" || e.path().filename() == "boot.bin")
            found.push_back(fs::relative(e.path(), tmp_.path()).string());
    // Sorted because the directory iteration order is unspecified.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"server/download/images/evil.bin",
                                               "server/download/images/evil/evil.bin"}));
}

TEST_F(LiveUpdateTest, DownloadAndDecodedSizesAreCapped) {
    const Bytes big = someImage(50000, 4);
    serve("f1", "big.bin", PackContainer(big));
    // 200000 zero bytes compress to very little, so the container passes the download cap but its
    // decoded size passes maxDecodedSize.
    serve("f1", "bomb.bin", PackContainer(GzipCompress(Bytes(200000, 0))));
    LiveUpdateSettings s = settings();
    // The cap is below the 50000-byte payload, so big.bin is refused while it downloads.
    s.server.http.maxBytes = 20000;
    s.server.maxDecodedSize = 100000;
    std::string why;
    EXPECT_EQ(DownloadImageFile(s.server, s.imagesRoot, "f1", "big.bin", &why),
              kDownloadServerFailed);
    EXPECT_EQ(why, "the file is larger than 20000 bytes");
    EXPECT_EQ(DownloadImageFile(s.server, s.imagesRoot, "f1", "bomb.bin", &why),
              kDownloadDecodeFailed);
    EXPECT_EQ(why, "the decoded file grows beyond 100000 bytes");
    // Neither refusal creates the folder.
    EXPECT_FALSE(fs::exists(store_ / "f1")) << "nothing created for refused files";
}

TEST_F(LiveUpdateTest, AMissingImagesFolderThatCannotBeMadeFailsEveryFile) {
    // A worker started although the images folder is missing and cannot be made: its line
    // still says it was created, and the file fails as a local file that cannot be opened.
    const std::string root = (tmp_.path() / "new" / "Images").string() + "/";
    serve("f1", "a.bin", PackContainer(bytesOf("a")));
    index("p v f1 na a.bin\n");
    LiveUpdateSettings s = settings();
    s.imagesRoot = root;
    const RecordingSink sink = run(s);
    EXPECT_EQ(sink.logged(),
              (std::vector<std::string>{"Created " + root + "f1/",
                                        root + "f1/a.bin failed - couldn't open local file",
                                        "Update complete!"}));
}

TEST_F(LiveUpdateTest, FolderNamesMatchTheStoreWithoutRegardToCase) {
    // The store already holds the folder in upper case. The worker must write into it rather than
    // create q2-lcm, so no Created line is logged.
    fs::create_directories(store_ / "Q2-LCM");
    serve("q2-lcm", "q2lcm.bin", PackContainer(bytesOf("lcm")));
    index("p v q2-lcm na q2lcm.bin\n");
    const RecordingSink sink = run();
    EXPECT_EQ(sink.logged(),
              (std::vector<std::string>{stored("Q2-LCM", "q2lcm.bin") + " update complete!",
                                        "Update complete!"}));
    EXPECT_EQ(lutest::readBytes(store_ / "Q2-LCM" / "q2lcm.bin"), bytesOf("lcm"));
    EXPECT_FALSE(fs::exists(store_ / "q2-lcm"));
}

} // namespace
