// labels: unit
// The words a backup and a restore end with: the report of each planned write (written, failed
// with its reason, or not attempted after a failure), the question before writing, and the
// summary of a backup of several modules.
#include "app/backup_steps.h"

#include <gtest/gtest.h>

namespace {

using app::Record;

// Builds one planned write per record, in the order given, each carrying the same three data bytes
// and an empty third member; the report tests only look at which record sits where, so the bytes
// need not differ.
std::vector<app::RecordWrite> plan(std::initializer_list<Record> records) {
    std::vector<app::RecordWrite> writes;
    for (Record r : records)
        writes.push_back({r, {1, 2, 3}, std::nullopt});
    return writes;
}

// Each case gives the writes done so far against the same three planned records; the report has
// exactly one line per planned write, and any planned record with no entry in `done` is reported
// as "not written".
TEST(BackupSteps, EachPlannedWriteIsReportedInOrder) {
    struct Case {
        const char* what;
        std::vector<app::RecordWritten> done;
        std::vector<std::string> lines;
        bool ok;
    };
    // Built from WriteResultText so the expected line follows whatever text that result maps to;
    // the line names the record and then the reason.
    const std::string differs =
        "FAILED: description: " + app::WriteResultText(app::kReadBackDiffers);
    // The third case expects ok with nothing written: an empty `done` list holds no failure, so ok
    // turns false only when a done write carries a non-zero result.
    const Case cases[] = {
        {"all written",
         {{Record::Name, 0}, {Record::Description, 0}, {Record::IpSetup, 0}},
         {"written: name", "written: description", "written: ip-setup"},
         true},
        {"the second reads back different, the third is not attempted",
         {{Record::Name, 0}, {Record::Description, app::kReadBackDiffers}},
         {"written: name", differs, "not written: ip-setup"},
         false},
        {"nothing attempted",
         {},
         {"not written: name", "not written: description", "not written: ip-setup"},
         true},
    };
    // SCOPED_TRACE labels any failure with the case's description, since all cases share one loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const app::WritesReport report =
            app::ReportWrites(plan({Record::Name, Record::Description, Record::IpSetup}), c.done);
        EXPECT_EQ(report.lines, c.lines);
        EXPECT_EQ(report.ok, c.ok);
    }
}

// One record takes the singular "record", seven the plural; the second argument is put into the
// question as given, whether an address or any other text.
TEST(BackupSteps, TheQuestionCountsTheRecords) {
    EXPECT_EQ(app::WriteQuestion(1, "00:E0:62:00:00:01"), "Write 1 record to 00:E0:62:00:00:01?");
    EXPECT_EQ(app::WriteQuestion(7, "M"), "Write 7 records to M?");
}

// The first module string is the file written and the second the failure reason; the summary
// counts modules whose file is non-empty (2 of 3) and lists each failed module with its reason on
// its own line.
TEST(BackupSteps, TheSummaryCountsTheSavedAndNamesEachFailureWithItsReason) {
    const std::vector<app::ModuleBackedUp> modules = {
        {"00 E0 62 00 00 01", {"/b/00E062000001.json", ""}},
        {"00 E0 62 00 00 02", {"", "the Name could not be read: no answer"}},
        {"00 E0 62 00 00 03", {"/b/00E062000003.json", ""}},
    };
    EXPECT_EQ(app::BackupSummary("/b", modules),
              "2 of 3 modules backed up in /b.\n"
              "00 E0 62 00 00 02: the Name could not be read: no answer");
    // With a single module the count reads "1 of 1 module", singular, and no failure lines follow.
    EXPECT_EQ(app::BackupSummary("/b", {modules[0]}), "1 of 1 module backed up in /b.");
}

} // namespace
