// labels: gui
// The module dialogs opened from their commands on the offscreen platform against the simulated
// plant: filled, confirmed, and what the module then holds read back through the simulator.
#include "app_fixture.h"
#include "http_fixture.h"

#include "CBaseConfigDlg.h"
#include "CEmailConfigDlg.h"
#include "CGeneralSettingsDlg.h"
#include "CIpAddressEdit.h"
#include "CLcmAdvancedDlg.h"
#include "CLiveUpdateDlg.h"
#include "CPeerEntryDlg.h"
#include "CPeerToPeerDlg.h"
#include "CSelectLcmDlg.h"
#include "CSerialPortDlg.h"
#include "CShowBaseContentsDlg.h"
#include "CSpinEdit.h"
#include "CZtAdvancedDlg.h"
#include "ModuleDialogs.h"

#include "app/base_def.h"
#include "app/peer_map.h"
#include "liveupdate/settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>
#include <functional>

#ifdef QT_PRINTSUPPORT_LIB
#include <QPrinter>
#endif

using apptest::AppFixture;

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ui_dialogs_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

  private:
    QApplication* app_ = nullptr;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs fn on the next modal dialog once it is shown (the command that opens it is running).
template <class Dialog> void onModal(std::function<void(Dialog*)> fn) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!d) return;
        timer->stop();
        timer->deleteLater();
        fn(d);
    });
    timer->start();
}

void press(QDialog* d, const QString& text) {
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return QTest::mouseClick(b, Qt::LeftButton);
    ADD_FAILURE() << "no button " << text.toStdString();
}

void setText(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    if (e->text() != text) e->setText(text); // characters a field refuses are a test error
}

// With TESSAN_DIALOG_SHOTS naming a folder (scripts/screenshots does), each dialog as the test
// fills it is saved there as a picture for the documentation.
void renderTo(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("TESSAN_DIALOG_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    w->adjustSize();
    w->grab().save(QStringLiteral("%1/%2.png").arg(folder, name));
}

// A run against the loopback server ends in well under a second; this only bounds a hang.
constexpr int kRunLimitMs = 20000;
constexpr int kPollMs = 10;

class DialogsTest : public AppFixture {
  protected:
    app::CNetDevice& startOne(const std::string& moduleJson) {
        startJson(R"({"modules":[)" + moduleJson + "]}");
        EXPECT_TRUE(db().Initialize());
        app::CNetDevice& d = device(0);
        db().SetSelectedDevice(&d);
        host.clear();
        return d;
    }
    nlisim::Json module() { return sim().plantJson()["modules"][0]; }
    bool run(int command) { return dialogs::RunModuleCommand(command, db(), host, nullptr); }
};

constexpr const char* kLcm2 = R"({"mac":"00:E0:62:00:20:01","family":1,"platform":2,
    "generation":1,"setup":{"defaults":true}})";

} // namespace

TEST_F(DialogsTest, GeneralRefusesANegativeIdOncePerOkAndTakesZero) {
    app::CNetDevice& d = startOne(kLcm2);
    bool refused = false;
    onModal<CGeneralSettingsDlg>([&](CGeneralSettingsDlg* dlg) {
        renderTo(dlg, "general-153");
        setText(dlg->moduleIdField()->edit(), "-3");
        dlg->nameField()->setText("Press 4");
        press(dlg, "OK");
        refused = dlg->isVisible() && dlg->focusWidget() == dlg->moduleIdField()->edit();
        setText(dlg->moduleIdField()->edit(), " 0 ");
        press(dlg, "OK");
    });
    ASSERT_TRUE(run(dialogs::kCmdGeneral));
    EXPECT_TRUE(refused);
    ASSERT_GE(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Please enter a positive integer.");
    EXPECT_EQ(host.boxes[0].icon, app::Icon::Exclamation);
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(itemBytes(0, DT_NODE_NUMBER), (std::vector<uint8_t>{0, 0, 0, 0}));
    const auto name = itemBytes(0, DT_NODE_NAME);
    ASSERT_TRUE(name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->data())), "Press 4");
    EXPECT_EQ(d.moduleId, 0u);
}

TEST_F(DialogsTest, GeneralRadioRefillsFromTheModuleAndSubnetWritesTheIpSetup) {
    app::CNetDevice& d = startOne(kLcm2);
    const auto setupBefore = itemBytes(0, DT_IP_SETUP);
    ASSERT_FALSE(d.obtainIpAutomatically);
    onModal<CGeneralSettingsDlg>([&](CGeneralSettingsDlg* dlg) {
        EXPECT_TRUE(dlg->configuredButton()->isChecked());
        dlg->ipField()->setAddress({10, 9, 9, 9}); // typed, then discarded by the switch
        dlg->automaticButton()->click();
        EXPECT_FALSE(dlg->ipField()->isEnabled());
        EXPECT_EQ(dlg->ipField()->address(), d.inUseIp);
        dlg->configuredButton()->click();
        EXPECT_TRUE(dlg->ipField()->isEnabled());
        EXPECT_EQ(dlg->ipField()->address(), d.ipAddress);
        dlg->subnetField()->setAddress({255, 255, 0, 0});
        press(dlg, "OK");
    });
    run(dialogs::kCmdGeneral);
    EXPECT_TRUE(host.boxes.empty());
    const auto setup = itemBytes(0, DT_IP_SETUP);
    ASSERT_TRUE(setup && setup->size() == 256u);
    EXPECT_EQ(std::vector<uint8_t>(setup->begin() + 36, setup->begin() + 40),
              (std::vector<uint8_t>{255, 255, 0, 0}));
    EXPECT_NE(setup, setupBefore);
    EXPECT_FALSE(d.ipDirty);
}

TEST_F(DialogsTest, GeneralCancelChangesNothingAndDipSwitchesLockTheId) {
    app::CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:20:02","family":1,"platform":2,
        "info":{"deviceDef":{"dipSwitches":1}},"setup":{"defaults":true}})");
    const auto before = module();
    onModal<CGeneralSettingsDlg>([&](CGeneralSettingsDlg* dlg) {
        renderTo(dlg, "general-145");
        EXPECT_FALSE(dlg->moduleIdField()->isEnabled());
        dlg->nameField()->setText("changed");
        press(dlg, "Cancel");
    });
    run(dialogs::kCmdGeneral);
    EXPECT_EQ(module(), before);
    EXPECT_NE(d.name, "changed");
}

TEST_F(DialogsTest, SerialShowsAnUnlistedBaudAndStoresTheChosenOne) {
    startOne(R"({"mac":"00:E0:62:00:20:03","family":0,"platform":2,
        "serialPorts":[{"setup":{"baud":38400,"flags":6}}]})");
    onModal<CSerialPortDlg>([&](CSerialPortDlg* dlg) {
        renderTo(dlg, "serial-131");
        EXPECT_EQ(dlg->baudField()->currentText(), "38400");
        EXPECT_EQ(dlg->baudField()->count(), 8);
        dlg->baudField()->setCurrentIndex(dlg->baudField()->findText("9600"));
        press(dlg, "Ok");
    });
    run(dialogs::kCmdSerialPort);
    EXPECT_EQ(module()["serialPorts"][0]["setup"]["baud"], 9600);
}

TEST_F(DialogsTest, SerialRtsDelaysAreRangeCheckedAndHalved) {
    app::CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:20:04","family":0,"platform":2,
        "generation":1,"serialPorts":[{"setup":{"baud":9600,"flags":144}}]})");
    onModal<CSerialPortDlg>([&](CSerialPortDlg* dlg) {
        renderTo(dlg, "serial-154");
        EXPECT_EQ(dlg->modeGroup()->checkedId(), 2); // Master/Proxy
        setText(dlg->preDelayField(), "511");
        press(dlg, "Ok");
        EXPECT_EQ(dlg->focusWidget(), dlg->preDelayField());
        setText(dlg->preDelayField(), "25");
        press(dlg, "Ok");
    });
    run(dialogs::kCmdSerialPort);
    ASSERT_EQ(host.texts(),
              (std::vector<std::string>{"Please enter an integer between 0 and 510."}));
    const auto setup = module()["serialPorts"][0]["setup"];
    EXPECT_EQ(setup["rtsPreMs"], 24);
    EXPECT_EQ(setup["flags"], 0x40); // master/proxy in bits 6-7, bit 4 cleared
    EXPECT_FALSE(d.serialDirty);
}

TEST_F(DialogsTest, EmailChecksInOrderAndReminds) {
    startOne(R"({"mac":"00:E0:62:00:20:05","family":1,"platform":2,"generation":1,
        "setup":{"defaults":true,"items":{"183":"A0 9C"}}})");
    onModal<CEmailConfigDlg>([&](CEmailConfigDlg* dlg) {
        renderTo(dlg, "email-170");
        EXPECT_EQ(dlg->portField()->text(), "-25440"); // 0x9CA0 read as a signed number
        setText(dlg->portField(), "40000");
        press(dlg, "OK");
        EXPECT_EQ(dlg->focusWidget(), dlg->portField());
        setText(dlg->portField(), "25");
        setText(dlg->timeoutField(), "60");
        setText(dlg->senderAddressField(), "   ");
        press(dlg, "OK");
        setText(dlg->senderAddressField(), " plc@example.com ");
        press(dlg, "OK"); // server 0.0.0.0
        dlg->serverField()->setAddress({192, 168, 0, 5});
        press(dlg, "OK");
    });
    run(dialogs::kCmdEmailConfig);
    const std::vector<std::string> expected{
        "Please enter an integer.", "Error...the sender address is required!",
        "Error...the email server IP address is required!",
        "Just a reminder...\n\nDIP switch 7 on your LCM100 (the highest switch) must be turned "
        "on for the EMail instructions to work properly!"};
    EXPECT_EQ(host.texts(), expected);
    const auto e = itemBytes(0, DT_EMAIL_CONFIG);
    ASSERT_TRUE(e && e->size() == 512u);
    EXPECT_EQ((*e)[0], 25);
    EXPECT_EQ((*e)[4], 60);
    EXPECT_EQ(std::vector<uint8_t>(e->begin() + 8, e->begin() + 12),
              (std::vector<uint8_t>{192, 168, 0, 5}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data() + 152)), "plc@example.com");
}

TEST_F(DialogsTest, ZtRefusesTheAllOnesMask) {
    startOne(R"({"mac":"00:E0:62:00:20:06","family":6,"platform":1,"generation":1,
        "setup":{"defaults":true}})");
    onModal<CZtAdvancedDlg>([&](CZtAdvancedDlg* dlg) {
        renderTo(dlg, "zt-137");
        dlg->maskField()->setAddress({255, 255, 255, 255});
        press(dlg, "Ok");
        dlg->maskField()->setAddress({255, 255, 255, 0});
        press(dlg, "Ok");
    });
    run(dialogs::kCmdAdvanced);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "Subnet Mask Address is invalid!\n\nIt must not be 255.255.255.255.");
    EXPECT_EQ(host.boxes[0].icon, app::Icon::None);
    EXPECT_EQ(itemBytes(0, DT_SUBNET_MASK), (std::vector<uint8_t>{255, 255, 255, 0}));
}

TEST_F(DialogsTest, LcmAdvancedWritesTheChangedField) {
    startOne(kLcm2);
    onModal<CLcmAdvancedDlg>([&](CLcmAdvancedDlg* dlg) {
        renderTo(dlg, "lcm-129");
        EXPECT_EQ(dlg->windowTitle(), "LCM Advanced Settings");
        setText(dlg->field(3), "abc");
        press(dlg, "Ok");
        setText(dlg->field(3), "7");
        press(dlg, "Ok");
    });
    run(dialogs::kCmdAdvanced);
    EXPECT_EQ(host.texts(), (std::vector<std::string>{"Please enter an integer."}));
    const auto rx = itemBytes(0, DT_RXWX_SETTINGS);
    ASSERT_TRUE(rx && rx->size() == 128u);
    EXPECT_EQ((*rx)[41], 7);
}

TEST_F(DialogsTest, PeerToPeerWritesTheModbusEntryBytes) {
    startOne(kLcm2);
    onModal<CPeerToPeerDlg>([&](CPeerToPeerDlg* dlg) {
        renderTo(dlg, "p2p-148");
        onModal<CPeerEntryDlg>([&](CPeerEntryDlg* entry) {
            EXPECT_EQ(entry->windowTitle(), "Add Device Address");
            EXPECT_EQ(entry->ethernetField()->displayText(), "00 00 00 00 00 00");
            renderTo(entry, "p2p-149");
            setText(entry->deviceNumberField(), "91");
            press(entry, "OK");
            setText(entry->deviceNumberField(), "7");
            entry->modbusButton()->click();
            EXPECT_FALSE(entry->ethernetField()->isEnabled());
            entry->modbusIpField()->setAddress({192, 168, 0, 10});
            setText(entry->unitIdField(), "1");
            press(entry, "OK");
        });
        press(dlg, "Add...");
        EXPECT_EQ(dlg->list()->topLevelItemCount(), 1);
        press(dlg, "OK");
    });
    run(dialogs::kCmdPeerToPeer);
    EXPECT_EQ(host.texts(),
              (std::vector<std::string>{"RX/WX device number must be from 0 to 90!"}));
    EXPECT_EQ(host.boxes[0].caption, "Ooops!");
    const auto block = itemBytes(0, DT_RXWX_NODE_ADDR_1);
    ASSERT_TRUE(block && block->size() == 512u);
    const std::vector<uint8_t> entry7(block->begin() + 7 * 16, block->begin() + 8 * 16);
    EXPECT_EQ(entry7, (std::vector<uint8_t>{0x07, 0x04, 0, 0, 0, 0, 0, 0, 0xC0, 0xA8, 0x00, 0x0A,
                                            0xF6, 0x01, 0x01, 0xFF}));
}

TEST_F(DialogsTest, PeerEntryTakesAnLcmAndItsIdIsRefused) {
    startJson(R"({"modules":[)" + std::string(kLcm2) +
              R"(,{"mac":"00:E0:62:00:20:09","family":1,"platform":2,
                  "setup":{"defaults":true,"items":{"32":{"u32":120}}}}]})");
    ASSERT_TRUE(db().Initialize());
    db().SetSelectedDevice(&device(0));
    host.clear();
    const auto before = sim().plantJson();
    onModal<CPeerToPeerDlg>([&](CPeerToPeerDlg* dlg) {
        onModal<CPeerEntryDlg>([&](CPeerEntryDlg* entry) {
            onModal<CSelectLcmDlg>([&](CSelectLcmDlg* select) {
                renderTo(select, "p2p-150");
                press(select, "OK"); // nothing chosen: beep
                QTreeWidget* l = select->list();
                ASSERT_EQ(l->topLevelItemCount(), 2);
                for (int k = 0; k < 2; ++k)
                    if (l->topLevelItem(k)->text(0) == "120") l->setCurrentItem(l->topLevelItem(k));
                press(select, "OK");
            });
            press(entry, "Find Qx-LCM...");
            EXPECT_EQ(entry->deviceNumberField()->text(), "120");
            EXPECT_EQ(entry->ethernetField()->displayText(), "00 E0 62 00 20 09");
            press(entry, "OK");
            press(entry, "Cancel");
        });
        press(dlg, "Add...");
        press(dlg, "OK"); // nothing changed
    });
    run(dialogs::kCmdPeerToPeer);
    EXPECT_EQ(host.beeps.size(), 1u);
    EXPECT_EQ(host.texts(),
              (std::vector<std::string>{"RX/WX device number must be from 0 to 90!"}));
    EXPECT_EQ(sim().plantJson(), before);
}

TEST_F(DialogsTest, BaseConfigurationCyclesAndWritesItsStream) {
    startOne(R"({"mac":"00:E0:62:00:20:07","family":0,"platform":4,"bases":[
        {"base":0,"slots":[null,null,{"module":"0xC9"},{"module":"0x11"}]},
        {"base":1,"slots":[{"module":"0xE9"},null,null,{"module":"0x11"}]}]})");
    onModal<CBaseConfigDlg>([&](CBaseConfigDlg* dlg) {
        renderTo(dlg, "baseconfig-133");
        EXPECT_EQ(dlg->slotButton(0, 2)->text(), "G4-04DA");
        EXPECT_EQ(dlg->slotButton(0, 3)->text(), "----------");
        EXPECT_EQ(dlg->slotButton(0, 0)->text(), "Empty");
        EXPECT_FALSE(dlg->slotButton(0, 0)->isEnabled());
        dlg->chooseFromMenu(2, 1); // "&Reset"
        EXPECT_EQ(dlg->slotButton(0, 2)->text(), "----------");
        QTest::mouseClick(dlg->slotButton(1, 0), Qt::LeftButton); // G4-04DAS-n wraps
        EXPECT_EQ(dlg->slotButton(1, 0)->text(), "----------");
        QTest::mouseClick(dlg->slotButton(1, 0), Qt::LeftButton);
        EXPECT_EQ(dlg->slotButton(1, 0)->text(), "M4-04AD");
        dlg->chooseFromMenu(8 + 3, 13); // G4-08DA-1
        press(dlg, "Ok");
    });
    run(dialogs::kCmdIoBase);
    EXPECT_EQ(module()["baseDefinition"], "71 00 10 01 89 03 10 01 CA FF FF");
}

TEST_F(DialogsTest, BaseContentsSavesByteForByteAndPrints) {
    startOne(R"({"mac":"00:E0:62:00:20:08","family":0,"platform":2,"generation":1,"bases":[
        {"base":0,"slots":[{"module":191,"bitInputs":16},{"module":253,"bitOutputs":8}]}]})");
    host.files.push_back(scratch() + "/IOMap.txt");
    std::string shown;
    onModal<CShowBaseContentsDlg>([&](CShowBaseContentsDlg* dlg) {
        renderTo(dlg, "basecontents-146");
        shown = dlg->text();
        press(dlg, "Save...");
#ifdef QT_PRINTSUPPORT_LIB
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(scratch() + "/IOMap.pdf"));
        dlg->printTo(printer);
#endif
        press(dlg, "Close");
    });
    run(dialogs::kCmdShowBaseContents);
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].initialName, "IOMap.txt");
    EXPECT_EQ(host.choosers[0].filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    std::ifstream in(scratch() + "/IOMap.txt", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved, shown);
    EXPECT_NE(
        saved.find("Base 0 : Slot 0 - Module Type BF - 16 Point Discrete Input\r\n"
                   "\t 16 - Bit inputs           \t(Modbus 584/984 - Inputs 10001-10016)\r\n"),
        std::string::npos);
#ifdef QT_PRINTSUPPORT_LIB
    std::ifstream pdf(scratch() + "/IOMap.pdf", std::ios::binary);
    std::string head(4, '\0');
    pdf.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
#endif
}

#ifdef QT_PRINTSUPPORT_LIB
// Pages of a PDF file that QPrinter wrote (each page is an object of type /Page).
static int pdfPages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), {});
    int pages = 0;
    for (size_t at = 0; (at = pdf.find("/Type /Page", at)) != std::string::npos; ++at)
        if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
    return pages;
}
#endif

// The view takes no typing, and whatever it is made to show, Save and Print take the map as it
// was built from the module.
TEST_F(DialogsTest, BaseContentsSavesAndPrintsTheMapAsBuilt) {
    app::CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:20:08","family":0,"platform":2,
        "generation":1,"bases":[{"base":0,"slots":[{"module":191,"bitInputs":16}]}]})");
    CShowBaseContentsDlg dlg(d);
    dlg.show();
    const QString built = dlg.view()->toPlainText();
    ASSERT_FALSE(built.isEmpty());
    dlg.view()->setFocus();
    QTest::keyClicks(dlg.view(), "typed");
    QTest::keyClick(dlg.view(), Qt::Key_Delete);
    EXPECT_EQ(dlg.view()->toPlainText(), built) << "the view took typing";
    EXPECT_TRUE(dlg.view()->isReadOnly());

    // Whatever reaches the view otherwise: a long text, many pages when printed.
    QString other;
    for (int line = 0; line < 400; ++line)
        other += QStringLiteral("edited line %1\n").arg(line);
    dlg.view()->setPlainText(other);
    const std::string path = scratch() + "/IOMap.txt";
    ASSERT_TRUE(dlg.saveTo(path));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), dlg.text());
#ifdef QT_PRINTSUPPORT_LIB
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(scratch() + "/IOMap.pdf"));
    dlg.printTo(printer);
    EXPECT_EQ(pdfPages(scratch() + "/IOMap.pdf"), 1) << "the edited text was printed";
#endif
}

// Escape and the window's close button leave the dialog open, idle or running; OK closes it
// when no run is under way.
TEST_F(DialogsTest, LiveUpdateClosesOnlyThroughOk) {
    startOne(kLcm2);
    CLiveUpdateDlg dlg(liveupdate::SettingsFromProfile(profile), host);
    dlg.show();
    ASSERT_TRUE(dlg.okButton()->isEnabled());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible()) << "Escape closed the idle dialog";
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible()) << "the title bar closed the idle dialog";
    press(&dlg, "OK");
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(DialogsTest, LiveUpdateButtonsFollowTheRunAndRescanAfterAStoredFile) {
    startOne(kLcm2);
    lutest::noProxies();
    const std::filesystem::path root = scratch() + "/www";
    std::filesystem::create_directories(root / "download/images/LCM");
    std::ofstream(root / "download/images/VeltracFirmware.txt") << "x y LCM na q2lcm_9_9_9.bin\n";
    const std::string payload = "image bytes";
    std::string container("Zivere", 7);
    uint32_t sum = 0;
    for (unsigned char c : payload)
        sum += c;
    for (uint32_t v : {sum, static_cast<uint32_t>(payload.size())})
        for (int k = 0; k < 4; ++k)
            container += static_cast<char>((v >> (8 * k)) & 0xFF);
    std::ofstream(root / "download/images/LCM/q2lcm_9_9_9.bin", std::ios::binary)
        << container + payload;
    lutest::PythonHttpServer server(root);
    profile.WriteString(app::kSettingsSection, liveupdate::kServerValue, server.url());
    std::filesystem::create_directories(imagesRoot());

    bool idleAfterRun = false, escapeIgnored = false, closeIgnored = false;
    onModal<CLiveUpdateDlg>([&](CLiveUpdateDlg* dlg) {
        EXPECT_TRUE(dlg->goButton()->isEnabled());
        EXPECT_FALSE(dlg->stopButton()->isEnabled());
        press(dlg, "Go!");
        EXPECT_FALSE(dlg->okButton()->isEnabled());
        EXPECT_TRUE(dlg->stopButton()->isEnabled());
        QTest::keyClick(dlg, Qt::Key_Escape);
        escapeIgnored = dlg->isVisible();
        closeIgnored = !dlg->close() && dlg->isVisible();
        for (int waited = 0; dlg->running() && waited < kRunLimitMs; waited += kPollMs)
            QTest::qWait(kPollMs);
        idleAfterRun = dlg->okButton()->isEnabled() && dlg->goButton()->isEnabled() &&
                       !dlg->stopButton()->isEnabled();
        renderTo(dlg, "liveupdate-151");
        press(dlg, "OK");
    });
    dialogs::RunLiveUpdate(db(), host, nullptr);
    EXPECT_TRUE(escapeIgnored);
    EXPECT_TRUE(closeIgnored);
    EXPECT_TRUE(idleAfterRun);
    std::ifstream stored(imagesRoot() + "LCM/q2lcm_9_9_9.bin", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(stored)), {}), payload);
    EXPECT_EQ(db().devices().size(), 1u); // scanned again after the run
    EXPECT_TRUE(db().transportOpen());
}
