// labels: gui
// Assign Addresses from File in the window against simulated modules: the plan the table shows,
// what the modules hold after Yes or No, and a list refused whole with nothing written.
#include "ui_fixture.h"

#include "CAssignmentPlanDlg.h"
#include "CCommandActions.h"

#include "app/journal.h"
#include "app/module_commands.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <fstream>

namespace {

using uitest::ModalAnswerer;
using uitest::OnModal;
using uitest::renderTo;
using uitest::UiFixture;

using uitest::kBase;
using uitest::kLine3;
using uitest::kLine3Address;
using uitest::kLine4;
// The list shows a module's address with spaces, while the CSV below gives it with colons or
// dashes; the expected texts compare against this spaced form.
constexpr const char* kLine4Address = "00 E0 62 00 70 02";
// Setup items: the module's name, and its IP setup record (the configured address at byte 20).
constexpr uint16_t kNameItem = 22, kIpSetupItem = 54;
// simAddress reads the four bytes starting here, bytes 20 to 23 of the IP setup record.
constexpr size_t kConfiguredAddressAt = 20;

const char* const kPlant = uitest::kTwoLinesAndABase;

// Names and addresses for both communication modules.
const char* kTwoModules = "mac,ip,name\n"
                          "00:E0:62:00:70:01,10.1.3.20,Press 1\n"
                          "00-E0-62-00-70-02,10.1.3.21,Press 2\n";

// A table's rows, cells joined by "|".
std::vector<std::string> rowsOf(QTableWidget* table) {
    // Each row becomes its cells joined by "|", e.g. "2|00 E0 62 00 70 01|...", so a whole row can
    // be matched by one regular expression.
    std::vector<std::string> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        rows.push_back(cells.join(QLatin1Char('|')).toStdString());
    }
    return rows;
}

class AssignWindowTest : public UiFixture {
  protected:
    // The journal is pointed into the scratch folder before open(), so the refused-list test can
    // check that no journal file appears.
    void openPlant() {
        startJson(kPlant);
        profile.WriteString(app::kSettingsSection, app::kJournalFileValue,
                            scratch() + "/journal.jsonl");
        open();
        // Three rows: the two communication modules and the base.
        ASSERT_EQ(list().rowCountShown(), 3);
    }
    QString listFile(const std::string& text) {
        const std::string path = scratch() + "/list.csv";
        std::ofstream(path) << text;
        return QString::fromStdString(path);
    }
    std::string simName(size_t index) {
        // The name item is cut at its first zero byte; with no zero byte, all its bytes form the
        // name.
        const std::vector<uint8_t> bytes = simItem(index, kNameItem);
        return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    }
    std::vector<uint8_t> simAddress(size_t index) {
        const std::vector<uint8_t> setup = simItem(index, kIpSetupItem);
        // A setup record shorter than 24 bytes gives an empty address rather than reading past its
        // end.
        if (setup.size() < kConfiguredAddressAt + 4) return {};
        return {setup.begin() + kConfiguredAddressAt, setup.begin() + kConfiguredAddressAt + 4};
    }
    std::string nameShown(const char* address) {
        return app::CellText(*list().deviceAtRow(rowOf(address)), kNameColumn);
    }
    bool run() { return frame().commands()->run(app::cmd::kAssignAddresses); }
    // The list's name column, read through CellText to see whether the list shows the new name.
    static constexpr int kNameColumn = 7;
};

// Each case opens its own plant and ends with TearDown, so the No case starts from modules the Yes
// case never touched.
TEST_F(AssignWindowTest, ThePlanIsWrittenOnlyWhenAnsweredYes) {
    struct Case {
        bool yes;
        const char* line3Name; // in the simulator afterwards
        const char* line4Name;
        std::vector<uint8_t> line3Address;
    };
    // The No case's empty address is never compared: that case checks against the address read
    // before the run.
    const Case cases[] = {{true, "Press 1", "Press 2", {10, 1, 3, 20}},
                          {false, "Line 3", "Line 4", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yes ? "Yes" : "No");
        openPlant();
        const std::vector<uint8_t> addressBefore = simAddress(kLine3);
        std::vector<std::string> rows;
        QString question;
        bool noIsDefault = false;
        // The dialog's table, question and default button are recorded here, before accept or
        // reject closes it.
        OnModal<CAssignmentPlanDlg> ask([&](CAssignmentPlanDlg* d) {
            rows = rowsOf(d->table());
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text().startsWith(QStringLiteral("Write"))) question = l->text();
            auto* no = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::No);
            noIsDefault = no && no->isDefault();
            renderTo(d, QStringLiteral("assign-addresses"));
            if (c.yes)
                d->accept();
            else
                d->reject();
        });
        // Answers with Ok and the list's path; the test expects exactly one file prompt and, after
        // Yes, one message with the write results.
        ModalAnswerer answer(QMessageBox::Ok, listFile(kTwoModules));
        ASSERT_TRUE(run());
        EXPECT_EQ(answer.files, 1);
        EXPECT_EQ(ask.seen, 1);
        ASSERT_EQ(rows.size(), 2u);
        // Line|Module|IP address|Mask|Gateway|ID|Name|Description: the mask, gateway, ID and
        // description are left, so their cells are empty.
        EXPECT_TRUE(QString::fromStdString(rows[0]).contains(
            QRegularExpression(R"(^2\|00 E0 62 00 70 01\|[0-9.]+ -> 10\.1\.3\.20\|\|\|\|)"
                               R"("Line 3" -> "Press 1"\|$)")))
            << rows[0];
        EXPECT_TRUE(QString::fromStdString(rows[1]).contains(
            QRegularExpression(R"(^3\|00 E0 62 00 70 02\|[0-9.]+ -> 10\.1\.3\.21\|\|\|\|)"
                               R"("Line 4" -> "Press 2"\|$)")))
            << rows[1];
        // The count in the question is the number of planned rows, here two.
        EXPECT_EQ(question.toStdString(), "Write these settings to 2 modules?");
        EXPECT_TRUE(noIsDefault) << "nothing is written by a stray Enter";
        EXPECT_EQ(simName(kLine3), c.line3Name);
        EXPECT_EQ(simName(kLine4), c.line4Name);
        EXPECT_EQ(simAddress(kLine3), c.yes ? c.line3Address : addressBefore);
        // The base is not in the list, so neither answer may write to it.
        EXPECT_EQ(simWrites(kBase), 0u);
        if (c.yes) {
            EXPECT_EQ(simAddress(kLine4), (std::vector<uint8_t>{10, 1, 3, 21}));
            ASSERT_EQ(answer.texts.size(), 1u);
            EXPECT_EQ(answer.texts[0],
                      std::string(kLine3Address) + ": written\n" + kLine4Address + ": written");
            EXPECT_EQ(nameShown(kLine3Address), "Press 1") << "the list shows the new name";
            EXPECT_EQ(nameShown(kLine4Address), "Press 2");
        } else {
            // After No, neither module gets any write at all, not only an unchanged name.
            EXPECT_EQ(simWrites(kLine3), 0u);
            EXPECT_EQ(simWrites(kLine4), 0u);
            EXPECT_TRUE(answer.texts.empty());
            EXPECT_EQ(nameShown(kLine3Address), "Line 3");
        }
        // The next case calls openPlant again, so this case's fixture state is torn down first.
        TearDown();
    }
}

TEST_F(AssignWindowTest, AListWithADuplicateAddressIsRefusedWithNothingWritten) {
    openPlant();
    OnModal<CAssignmentPlanDlg> plan([](CAssignmentPlanDlg* d) { d->accept(); });
    ModalAnswerer answer(QMessageBox::Ok, listFile("mac,ip,name\n"
                                                   "00:E0:62:00:70:01,10.1.3.20,Press 1\n"
                                                   "00:E0:62:00:70:02,10.1.3.20,Press 2\n"));
    ASSERT_TRUE(run());
    // The plan handler would accept, so a count of zero shows the list was refused before any plan
    // was offered.
    EXPECT_EQ(plan.seen, 0) << "a refused list is not offered for writing";
    ASSERT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(answer.texts[0], "The list was refused, nothing was written:\n"
                               "line 3: IP address 10.1.3.20 is also given on line 2");
    EXPECT_EQ(answer.captions[0], "Assign Addresses from File");
    for (size_t i : {kLine3, kLine4, kBase})
        EXPECT_EQ(simWrites(i), 0u) << "module " << i;
    // The journal path was set in openPlant; since nothing was written, no journal file is
    // created.
    EXPECT_FALSE(std::filesystem::exists(scratch() + "/journal.jsonl")) << "nothing to journal";
}

} // namespace
