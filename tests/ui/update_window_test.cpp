// labels: gui
// The window while a firmware update writes a module, against simulated modules with boot
// loaders: the progress dialog cannot be closed or cancelled, the window takes no other command
// and no selection change, and the module written, saved and re-read is the one chosen at the
// start, whatever is tried meanwhile.
#include "image_files.h"
#include "ui_fixture.h"

#include "CCommandActions.h"
#include "CSettingsPage.h"

#include "app/module_commands.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>

#include <functional>

namespace {

using uitest::ModalAnswerer;
using uitest::UiFixture;

constexpr const char* kFirst = "00 E0 62 44 00 01";
constexpr const char* kSecond = "00 E0 62 44 00 02";

// Two platform-2 communication modules with boot loaders, running firmware 4.1.7.
const char* kPlant = R"({"seed":3,"modules":[
  {"mac":"00:E0:62:44:00:01","family":1,"platform":2,"name":"first",
   "versions":{"boot":"3.0.4","os":"4.1.7"},"bootloader":{}},
  {"mac":"00:E0:62:44:00:02","family":1,"platform":2,"name":"second",
   "versions":{"boot":"3.0.4","os":"4.1.7"},"bootloader":{}}]})";

// What the window did when something was tried halfway through the write.
struct Attempts {
    bool made = false;
    bool menusEnabled = true, toolBarEnabled = true, filterEnabled = true, barEnabled = true;
    bool listEnabled = true;
    bool generalRan = true;
    bool dialogHasButtons = true;
    bool dialogClosedByEscape = true;
    bool dialogClosedByTitleBar = true;
    bool windowClosed = true;
    app::CNetDevice* selected = nullptr;
    QString filter;
};

// Acts once while the download writes: finds the progress dialog when it is shown and, at its
// first step past zero, tries every way to move the selection and start something else.
class Meddler : public QObject {
  public:
    explicit Meddler(std::function<void(QDialog*)> act) : act_(std::move(act)) {
        qApp->installEventFilter(this);
    }
    ~Meddler() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        QProgressBar* bar = dialog ? dialog->findChild<QProgressBar*>() : nullptr;
        if (event->type() == QEvent::Show && bar && !watching_) {
            watching_ = true;
            connect(bar, &QProgressBar::valueChanged, this, [this, dialog](int value) {
                if (value <= 0 || done_) return;
                done_ = true;
                act_(dialog);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(QDialog*)> act_;
    bool watching_ = false;
    bool done_ = false;
};

class UpdateWindowTest : public UiFixture {
  protected:
    // A firmware image file 4.2.0 for the modules, in the scratch folder.
    QString firmwareImage() {
        firmware::ImageSpec s = testsupport::CommModuleImage(firmware::IMAGE_OS_BLOCK, {4, 2, 0});
        s.description = "test image";
        firmware::ImageData data;
        data.chunks = {firmware::ImageChunk{0xF0000000, testsupport::CodeBytes(0x2000)}};
        const std::string path = scratch() + "/new.bin";
        testsupport::WriteImageFile(path, s, data);
        return QString::fromStdString(path);
    }

    app::CNetDevice& module(const char* address) { return *list().deviceAtRow(rowOf(address)); }
    nlisim::Json plantModule(size_t index) { return sim().plantJson()["modules"][index]; }

  private:
    testsupport::ShortDownloadPauses pauses_;
};

TEST_F(UpdateWindowTest, NothingMovesTheUpdateOffTheModuleItBeganWith) {
    startJson(kPlant);
    open();
    app::CNetDevice& first = module(kFirst);
    app::CNetDevice& second = module(kSecond);
    list().selectRow(rowOf(kFirst));
    ASSERT_EQ(frame().document().selectedDevice(), &first);
    // Both modules have general settings waiting to be written.
    first.ApplyGeneral({.moduleId = 41});
    second.ApplyGeneral({.moduleId = 42});
    ASSERT_TRUE(first.dirtyRecords().moduleId && second.dirtyRecords().moduleId);
    const nlisim::Json secondBefore = plantModule(1);
    const QString image = firmwareImage();

    Attempts tried;
    Meddler meddler([&](QDialog* progress) {
        tried.made = true;
        tried.menusEnabled = frame().menuBar()->isEnabled();
        tried.toolBarEnabled = frame().toolBar()->isEnabled();
        tried.filterEnabled = frame().filterField()->isEnabled();
        tried.barEnabled = bar().isEnabled();
        tried.listEnabled = list().isEnabled();
        tried.dialogHasButtons = !progress->findChildren<QAbstractButton*>().isEmpty();
        // The selection: a click on the other row, the arrow key, the list's own call, and the
        // selection model itself.
        const int other = rowOf(kSecond);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {},
                          list().visualRect(list().model()->index(other, 7)).center());
        QTest::keyClick(&list(), Qt::Key_Down);
        QTest::keyClick(&list(), Qt::Key_Up);
        list().selectRow(other);
        list().selectionModel()->setCurrentIndex(list().model()->index(other, 0),
                                                 QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
        QTest::keyClicks(frame().filterField(), "second");
        // Other commands: the command table, the F5 key, a page's button.
        tried.generalRan = frame().commands()->run(app::cmd::kGeneral);
        QTest::keyClick(&frame(), Qt::Key_F5);
        auto* page = qobject_cast<CSettingsPage*>(bar().page(app::SettingsPage::LCM));
        QTest::mouseClick(page->button(app::cmd::kGeneral), Qt::LeftButton);
        // Closing the progress dialog or the window.
        QTest::keyClick(progress, Qt::Key_Escape);
        tried.dialogClosedByEscape = !progress->isVisible();
        tried.dialogClosedByTitleBar = progress->close();
        tried.windowClosed = frame().close();
        QApplication::processEvents();
        tried.selected = frame().document().selectedDevice();
        tried.filter = frame().filterField()->text();
    });
    {
        ModalAnswerer answers(QMessageBox::Yes, image);
        ASSERT_TRUE(frame().commands()->run(app::cmd::kUpdateFirmware));
        ASSERT_EQ(answers.texts.size(), 2u);
        EXPECT_EQ(answers.texts[1], "Firmware update complete!");
    }

    ASSERT_TRUE(tried.made) << "the download showed no progress";
    EXPECT_FALSE(tried.menusEnabled);
    EXPECT_FALSE(tried.toolBarEnabled);
    EXPECT_FALSE(tried.filterEnabled);
    EXPECT_FALSE(tried.barEnabled);
    EXPECT_FALSE(tried.listEnabled);
    EXPECT_FALSE(tried.generalRan);
    EXPECT_FALSE(tried.dialogHasButtons) << "a Cancel that stops nothing";
    EXPECT_FALSE(tried.dialogClosedByEscape);
    EXPECT_FALSE(tried.dialogClosedByTitleBar);
    EXPECT_FALSE(tried.windowClosed);
    EXPECT_EQ(tried.selected, &first);
    EXPECT_EQ(tried.filter, "");

    // The first module was written, got its pending settings and was re-read.
    EXPECT_EQ(plantModule(0)["versions"]["os"], "4.2.0");
    EXPECT_EQ(plantModule(0)["setup"]["items"]["32"]["u32"], 41);
    EXPECT_EQ(firmware::VersionText(first.firmwareVersion()), "4.2.0");
    EXPECT_FALSE(first.dirtyRecords().moduleId);
    // The other module got nothing, its own pending settings included.
    EXPECT_EQ(plantModule(1), secondBefore);
    EXPECT_TRUE(second.dirtyRecords().moduleId);
    // Afterwards the window is the person's again, with the module still selected.
    EXPECT_EQ(frame().document().selectedDevice(), &first);
    EXPECT_EQ(list().deviceAtRow(list().selectedRow()), &first);
    EXPECT_TRUE(frame().menuBar()->isEnabled());
    EXPECT_TRUE(list().isEnabled());
    EXPECT_TRUE(bar().isEnabled());
    EXPECT_TRUE(frame().filterField()->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The list's lock on its own: the selection stays where the document has it, and a filter set
// meanwhile waits for the unlock.
TEST_F(UpdateWindowTest, LockedListKeepsTheSelectionAndDefersTheFilter) {
    startJson(kPlant);
    open();
    list().selectRow(rowOf(kFirst));
    app::CNetDevice* held = frame().document().selectedDevice();
    list().setLocked(true);
    list().selectRow(rowOf(kSecond));
    EXPECT_EQ(frame().document().selectedDevice(), held);
    EXPECT_EQ(list().deviceAtRow(list().selectedRow()), held) << "the list shows another row";
    list().setFilterText(QStringLiteral("second"));
    EXPECT_EQ(list().rowCountShown(), 2);
    list().setLocked(false);
    ASSERT_EQ(list().rowCountShown(), 1);
    EXPECT_EQ(frame().document().selectedDevice()->name(), "second");
}

} // namespace
