// Test fixture for the window: a simulated plant served in-process, an in-memory profile aimed
// at it (broadcast destination, a scratch images folder), a QApplication on the offscreen
// platform, and a main frame opened on that profile. Modal boxes and file choosers that the
// window opens are answered by a ModalAnswerer.
//
//   class MyTest : public uitest::UiFixture {};
//   TEST_F(MyTest, Opens) {
//       startJson(R"({"modules":[{"mac":"00:E0:62:00:00:01","family":1}]})");
//       CMainFrame& f = open();
//       EXPECT_EQ(f.deviceList()->rowCountShown(), 1);
//   }
#pragma once

#include "CChildView.h"
#include "CMainFrame.h"
#include "CSettingsBar.h"

#include "app/profile.h"

#include "library_overrides.h"
#include "nli.h"
#include "nlisim/sim.h"

#include "../../sim/src/setup_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

// With TESSAN_DIALOG_SHOTS naming a folder, each dialog as the test fills it is saved there.
inline void renderTo(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("TESSAN_DIALOG_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    w->grab().save(QStringLiteral("%1/%2.png").arg(folder, name));
}

// Acts on each modal Dialog that opens while it lives (polled: a modal dialog runs its own event
// loop, which serves the timer), after which the dialog is expected to be closed by fn.
template <class Dialog> class OnModal {
  public:
    explicit OnModal(std::function<void(Dialog*)> fn) : fn_(std::move(fn)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            ++seen;
            fn_(d);
        });
        timer_.start(kPollMs);
    }
    int seen = 0;

  private:
    static constexpr int kPollMs = 5;
    std::function<void(Dialog*)> fn_;
    QTimer timer_;
};

// Answers the modal dialogs that open while it lives: a message box with `button` (its text is
// recorded), a file chooser with `file` (cancelled when empty).
class ModalAnswerer {
  public:
    explicit ModalAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok, QString file = {})
        : button_(button), file_(std::move(file)) {
        // Polled: a modal dialog runs its own event loop, which serves this timer.
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(kPollMs);
    }
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    int files = 0;

  private:
    static constexpr int kPollMs = 5; // how soon a box is answered; the window waits in it
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts.push_back(box->text().toStdString());
            captions.push_back(box->windowTitle().toStdString());
            QAbstractButton* b = box->button(button_);
            if (!b) b = box->buttons().value(0);
            b->click();
        } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            ++files;
            if (file_.isEmpty()) {
                chooser->reject();
            } else {
                chooser->selectFile(file_);
                QMetaObject::invokeMethod(chooser, "accept");
            }
        }
    }
    QMessageBox::StandardButton button_;
    QString file_;
    QTimer timer_;
};

class UiFixture : public ::testing::Test {
  protected:
    // Discovery waits this long for answers; the simulator answers in well under a millisecond.
    static constexpr uint32_t kQueryTimeoutMs = 100;

    static void SetUpTestSuite() {
        if (QApplication::instance()) return;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "ui_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }

    void startJson(const std::string& json) {
        sim_ = std::make_unique<nlisim::Simulator>(
            nlisim::Plant::fromJson(nlisim::Json::parse(json)), nlisim::Options{});
        sim_->start();
        char pattern[] = "/tmp/tessan-ui-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        profile.WriteString(app::kSettingsSection, app::kBroadcastValue,
                            sim_->broadcastEndpoint().text());
        profile.WriteString(app::kSettingsSection, app::kImagesFolderValue, scratch_ + "/images/");
        savedQueryTimeout_ = NLISetQueryTimeout(kQueryTimeoutMs);
        queryTimeoutSet_ = true;
    }

    CMainFrame& open() {
        frame_ = std::make_unique<CMainFrame>(profile);
        frame_->resize(1000, 600);
        frame_->show();
        QApplication::processEvents();
        return *frame_;
    }
    void close() { frame_.reset(); }
    CMainFrame& frame() { return *frame_; }
    CChildView& list() { return *frame_->deviceList(); }
    CSettingsBar& bar() { return *frame_->settingsBar(); }
    nlisim::Simulator& sim() { return *sim_; }
    std::string scratch() const { return scratch_; }
    // What a simulated module holds in a setup item (empty when none), and how many writes it took.
    std::vector<uint8_t> simItem(size_t index, uint16_t code) {
        return sim().withModule(index, [code](nlisim::Module& m) {
            const auto* bytes = m.feature<nlisim::SetupStore>().get(code);
            return bytes ? *bytes : std::vector<uint8_t>{};
        });
    }
    uint32_t simWrites(size_t index) {
        return sim().withModule(
            index, [](nlisim::Module& m) { return m.feature<nlisim::SetupStore>().writes; });
    }

    // The row of the list that shows the module with that Ethernet address text; -1 if none.
    int rowOf(const std::string& address) {
        for (int row = 0; row < list().rowCountShown(); ++row)
            if (list().deviceAtRow(row)->ethernetAddressText() == address) return row;
        return -1;
    }
    // The cell texts of a column, top to bottom.
    std::vector<std::string> column(int c) {
        std::vector<std::string> cells;
        for (int row = 0; row < list().rowCountShown(); ++row)
            cells.push_back(app::CellText(*list().deviceAtRow(row), c));
        return cells;
    }

    void TearDown() override {
        frame_.reset();
        testsupport::ResetLibraryOverrides();
        if (queryTimeoutSet_) NLISetQueryTimeout(savedQueryTimeout_);
        queryTimeoutSet_ = false;
        if (sim_) sim_->stop();
        sim_.reset();
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    app::MemoryProfile profile;

  private:
    std::unique_ptr<nlisim::Simulator> sim_;
    std::unique_ptr<CMainFrame> frame_;
    std::string scratch_;
    uint32_t savedQueryTimeout_ = 0;
    bool queryTimeoutSet_ = false;
};

// Two second-generation communication modules and a base controller (another kind), for the
// window's backup and list commands.
inline constexpr size_t kLine3 = 0, kLine4 = 1, kBase = 2;
inline constexpr const char* kLine3Address = "00 E0 62 00 70 01";
inline constexpr const char* kTwoLinesAndABase = R"({"modules":[
  {"mac":"00:E0:62:00:70:01","family":1,"platform":2,"generation":1,"name":"Line 3",
   "setup":{"defaults":true}},
  {"mac":"00:E0:62:00:70:02","family":1,"platform":2,"generation":1,"name":"Line 4",
   "setup":{"defaults":true}},
  {"mac":"00:E0:62:00:70:05","family":0,"platform":2,"generation":1,"name":"Base",
   "setup":{"defaults":true}}]})";

} // namespace uitest
