// labels: gui
// Back Up Modules, Compare with Backup and Restore Settings in the window against simulated
// modules: the files the backup saves, the differences the table shows, and what the modules
// hold after a restore answered Yes or No, or refused for another kind of module.
#include "ui_fixture.h"

#include "CBackupDiffDlg.h"
#include "CBackupModulesDlg.h"
#include "CCommandActions.h"

#include "app/backup_steps.h"
#include "app/journal.h"
#include "app/module_backup.h"
#include "app/module_commands.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace {

using uitest::ModalAnswerer;
using uitest::OnModal;
using uitest::renderTo;
using uitest::UiFixture;

using uitest::kBase;
using uitest::kLine3;
using uitest::kLine3Address;
using uitest::kLine4;
// The base module's Ethernet address as the list shows it, bytes spaced; rowOf finds its row, and
// its backup file is named 00E062007005.json.
constexpr const char* kBaseAddress = "00 E0 62 00 70 05";
// The setup item that simName reads and renameInSimulator rewrites; its bytes hold the module's
// name followed by zero padding.
constexpr uint16_t kNameItem = 22;

// The plant every test here opens; openPlant expects it to show three rows.
const char* const kPlant = uitest::kTwoLinesAndABase;

// A difference table's rows as "setting|backup|module".
std::vector<std::string> rowsOf(QTableWidget* table) {
    // Reads columns 0 to 2 of each row, so every one of those cells must hold an item: a missing
    // one would be a null pointer.
    std::vector<std::string> rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows.push_back((table->item(r, 0)->text() + "|" + table->item(r, 1)->text() + "|" +
                        table->item(r, 2)->text())
                           .toStdString());
    return rows;
}

// Each test calls openPlant first, since module, nameShown and backupOf all look modules up in the
// open window's list.
class BackupWindowTest : public UiFixture {
  protected:
    static std::string ss(const QString& s) { return s.toStdString(); }
    // Starts the simulator on kPlant, points the journal at the scratch folder, opens the window
    // and checks the three rows.
    void openPlant() {
        startJson(kPlant);
        // With the journal in the scratch folder, a test can check afterwards whether anything was
        // journaled by whether the file exists.
        profile.WriteString(app::kSettingsSection, app::kJournalFileValue,
                            scratch() + "/journal.jsonl");
        open();
        ASSERT_EQ(list().rowCountShown(), 3);
    }
    // Looks the device up through the row the list shows for the address, so the address must be
    // in the current list and filter.
    app::CNetDevice& module(const char* address) { return *list().deviceAtRow(rowOf(address)); }

    // The simulated module's name item, up to its zero.
    std::string simName(size_t index) {
        // Takes the stored item's raw bytes from the simulator, not from the window.
        const std::vector<uint8_t> bytes = simItem(index, kNameItem);
        // Stops at the first zero byte; an item with no zero gives all its bytes.
        return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    }
    // Renames the simulated module behind the window's back, the item keeping its size.
    void renameInSimulator(size_t index, const std::string& name) {
        // Changes only the simulator: the window keeps the name it read until the module is
        // refreshed or read again.
        sim().withModule(index, [&](nlisim::Module& m) {
            auto& store = m.feature<nlisim::SetupStore>();
            std::vector<uint8_t> bytes = *store.get(kNameItem);
            std::fill(bytes.begin(), bytes.end(), 0);
            std::copy(name.begin(), name.end(), bytes.begin());
            store.set(kNameItem, bytes);
        });
    }
    // A backup of the module saved through the core, as Back Up Modules saves it.
    std::string backupOf(const char* address) {
        // Saves into scratch/backups with the label "test", so the file is there before any
        // rename.
        const app::BackupSaved saved =
            app::SaveBackup(module(address), scratch() + "/backups", "test");
        // EXPECT rather than ASSERT, since a void-returning assertion cannot be used in a function
        // that returns the path.
        EXPECT_TRUE(saved.ok()) << saved.error;
        return saved.path;
    }
    bool run(uint32_t id) { return frame().commands()->run(id); }
    std::string nameShown(const char* address) {
        // Reads the name cell the way the list builds it from the device, so it follows the
        // window's copy of the module.
        return app::CellText(module(address), kNameColumn);
    }
    static constexpr int kNameColumn = 7;
};

// Back Up Modules with All checked writes one file per module into the typed folder, then reports
// a count and remembers the folder.
TEST_F(BackupWindowTest, BackUpAllModulesSavesOneFileEachNamedByItsAddress) {
    openPlant();
    const std::string folder = scratch() + "/backups/plant";
    // The handler runs when the options dialog opens modally during run, and accepting it starts
    // the backup.
    OnModal<CBackupModulesDlg> options([&](CBackupModulesDlg* d) {
        EXPECT_TRUE(d->allButton()->isChecked());
        d->folderField()->clear();
        // An empty folder field must disable OK.
        EXPECT_FALSE(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled())
            << "no folder, no backup";
        d->folderField()->setText(QString::fromStdString(folder));
        renderTo(d, QStringLiteral("backup-modules"));
        d->accept();
    });
    // Answers and records the summary box shown after the backup.
    ModalAnswerer summary;
    ASSERT_TRUE(run(app::cmd::kBackupModules));
    EXPECT_EQ(options.seen, 1);

    // The three modules of kPlant, in the colon-separated form that ParseBackup reports as the
    // backup's mac.
    for (const char* mac : {"00:E0:62:00:70:01", "00:E0:62:00:70:02", "00:E0:62:00:70:05"}) {
        const std::string path = folder + "/" + app::BackupFileName(mac);
        std::string text;
        // A false return is taken as a successful read, after which text holds the file.
        ASSERT_FALSE(app::ReadTextFile(path, text)) << path;
        const auto backup = app::ParseBackup(text);
        ASSERT_TRUE(backup.ok()) << backup.message;
        EXPECT_EQ(backup.value->mac, mac);
        EXPECT_FALSE(backup.value->records.empty());
    }
    // Checks the file name literally: the address's hex digits without separators plus .json, e.g.
    // 00:E0:62:00:70:01 gives 00E062007001.json.
    EXPECT_TRUE(std::filesystem::exists(folder + "/00E062007001.json"));
    ASSERT_EQ(summary.texts.size(), 1u);
    EXPECT_EQ(summary.texts[0], "3 of 3 modules backed up in " + folder + ".");
    // The chosen folder is stored in the profile, and the next test relies on it being offered
    // again.
    EXPECT_EQ(profile.GetString(app::kSettingsSection, app::kBackupFolderValue), folder);
}

TEST_F(BackupWindowTest, BackUpTheSelectedModuleOnly) {
    openPlant();
    list().selectRow(rowOf(kBaseAddress));
    const std::string folder = scratch() + "/one";
    // Stored beforehand as the last folder, so the dialog must open with it in the field.
    profile.WriteString(app::kSettingsSection, app::kBackupFolderValue, folder);
    OnModal<CBackupModulesDlg> options([&](CBackupModulesDlg* d) {
        EXPECT_EQ(ss(d->folder()), folder) << "the last folder is offered";
        d->selectedButton()->setChecked(true);
        d->accept();
    });
    ModalAnswerer summary;
    ASSERT_TRUE(run(app::cmd::kBackupModules));
    EXPECT_TRUE(std::filesystem::exists(folder + "/00E062007005.json"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/00E062007001.json"));
    ASSERT_EQ(summary.texts.size(), 1u);
    // One module, so the summary uses the singular "module".
    EXPECT_EQ(summary.texts[0], "1 of 1 module backed up in " + folder + ".");
}

TEST_F(BackupWindowTest, CompareShowsTheRenamedModulesNameRow) {
    openPlant();
    list().selectRow(rowOf(kLine3Address));
    const std::string path = backupOf(kLine3Address);

    // Unchanged: no table, a box.
    {
        OnModal<CBackupDiffDlg> table([](CBackupDiffDlg* d) { d->reject(); });
        // Answers the file prompt with the backup's path and any box with OK; answer.files counts
        // the file prompts.
        ModalAnswerer answer(QMessageBox::Ok, QString::fromStdString(path));
        ASSERT_TRUE(run(app::cmd::kCompareBackup));
        // With no difference, no table dialog opens; one box says so instead.
        EXPECT_EQ(table.seen, 0);
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], std::string(kLine3Address) + " holds what the backup holds");
    }

    // Only the simulator changes, so Compare must read the module afresh to see the new name.
    renameInSimulator(kLine3, "Renamed");
    std::vector<std::string> rows;
    OnModal<CBackupDiffDlg> table([&](CBackupDiffDlg* d) {
        rows = rowsOf(d->table());
        // A comparison offers no write, so its dialog has a single button.
        EXPECT_EQ(d->findChildren<QPushButton*>().size(), 1) << "Close only";
        renderTo(d, QStringLiteral("compare-with-backup"));
        d->reject();
    });
    ModalAnswerer answer(QMessageBox::Ok, QString::fromStdString(path));
    ASSERT_TRUE(run(app::cmd::kCompareBackup));
    EXPECT_EQ(answer.files, 1);
    EXPECT_EQ(rows, (std::vector<std::string>{"name|Line 3|Renamed"}));
    EXPECT_EQ(simWrites(kLine3), 0u) << "a comparison writes nothing";
}

TEST_F(BackupWindowTest, RestoreWritesOnlyWhenAnsweredYes) {
    struct Case {
        bool yes;
        const char* simulatorName; // afterwards
        bool written;
    };
    // Yes must write the backup's name back; No must leave "Renamed" and write nothing.
    for (const Case& c : {Case{true, "Line 3", true}, Case{false, "Renamed", false}}) {
        SCOPED_TRACE(c.yes ? "Yes" : "No");
        openPlant();
        list().selectRow(rowOf(kLine3Address));
        const std::string path = backupOf(kLine3Address);
        renameInSimulator(kLine3, "Renamed");
        // Makes the window read the renamed module, so the list shows the name the restore is to
        // replace.
        module(kLine3Address).Refresh();
        ASSERT_EQ(nameShown(kLine3Address), "Renamed");
        QString question;
        std::vector<std::string> rows;
        OnModal<CBackupDiffDlg> ask([&](CBackupDiffDlg* d) {
            rows = rowsOf(d->table());
            // Finds the question among the dialog's labels by its leading word.
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text().startsWith(QStringLiteral("Write"))) question = l->text();
            renderTo(d, QStringLiteral("restore-settings"));
            if (c.yes)
                d->accept();
            else // Enter on the untouched question takes its default, No
                QTest::keyClick(d, Qt::Key_Return);
        });
        ModalAnswerer answer(QMessageBox::Ok, QString::fromStdString(path));
        ASSERT_TRUE(run(app::cmd::kRestoreBackup));
        EXPECT_EQ(ask.seen, 1);
        EXPECT_EQ(rows, (std::vector<std::string>{"name|Line 3|Renamed"}));
        // The question counts the records to write, here 1 for the name alone.
        EXPECT_EQ(ss(question), std::string("Write 1 record to ") + kLine3Address + "?");
        EXPECT_EQ(simName(kLine3), c.simulatorName);
        EXPECT_EQ(simWrites(kLine3) > 0, c.written);
        EXPECT_EQ(simWrites(kLine4), 0u);
        if (c.written) {
            ASSERT_EQ(answer.texts.size(), 1u);
            // The result box names the module and the settings written.
            EXPECT_EQ(answer.texts[0], std::string(kLine3Address) + ":\nwritten: name");
            EXPECT_EQ(nameShown(kLine3Address), "Line 3") << "the list shows the new name";
        } else {
            EXPECT_TRUE(answer.texts.empty());
        }
        // Ends this pass's window and simulator so that the next pass's openPlant starts afresh.
        TearDown();
    }
}

TEST_F(BackupWindowTest, ABackupOfAnotherKindIsRefusedWithNothingWritten) {
    openPlant();
    const std::string path = backupOf(kLine3Address);
    list().selectRow(rowOf(kBaseAddress));
    for (uint32_t id : {app::cmd::kRestoreBackup, app::cmd::kCompareBackup}) {
        OnModal<CBackupDiffDlg> table([](CBackupDiffDlg* d) { d->reject(); });
        ModalAnswerer answer(QMessageBox::Ok, QString::fromStdString(path));
        ASSERT_TRUE(run(id));
        // The refusal comes before any table is shown.
        EXPECT_EQ(table.seen, 0);
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_NE(answer.texts[0].find("the backup is of a"), std::string::npos) << answer.texts[0];
        // Only Restore adds that nothing was written; Compare never writes.
        EXPECT_EQ(answer.texts[0].find("nothing was written") != std::string::npos,
                  id == app::cmd::kRestoreBackup)
            << answer.texts[0];
    }
    EXPECT_EQ(simWrites(kBase), 0u);
    // A refused restore leaves no journal file behind.
    EXPECT_FALSE(std::filesystem::exists(scratch() + "/journal.jsonl")) << "nothing to journal";
}

} // namespace
