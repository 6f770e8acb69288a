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
#include "app/live_update_settings.h"
#include "app/module_commands.h"
#include "app/peer_map.h"

#include "../../sim/src/base.h"
#include "../../sim/src/comm.h"
#include "../../sim/src/setup_store.h"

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
#include <map>
#include <ostream>

#ifdef QT_PRINTSUPPORT_LIB
#include <QPrinter>
#endif

using apptest::AppFixture;

namespace {

// Creates one QApplication for the whole test program. gtest calls SetUp before the first test and
// TearDown after the last. The platform variable is set before construction because QApplication
// picks its platform when it is built. argc and argv are static because QApplication keeps
// referring to them while it lives.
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
// The environment is registered during static initialisation, before the tests run, and gtest
// takes ownership of it.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs fn on the next modal dialog once it is shown (the command that opens it is running).
template <class Dialog> void onModal(std::function<void(Dialog*)> fn) {
    // The timer is polled every 10 ms and is served by the modal dialog's own event loop. It must
    // therefore be set up before the command that opens the dialog blocks in it. The cast filters
    // by type, so an outer dialog that is still modal does not trigger a nested handler for
    // another type. On its first match the timer stops and schedules its own deletion before fn
    // runs, so fn runs only once even when fn spins the event loop again.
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

// Clicks the first visible push button whose text matches exactly, so the case matters ("Ok" and
// "OK" differ between dialogs). Hidden buttons with the same text are skipped. When none matches,
// a non-fatal failure is recorded and the test goes on.
void press(QDialog* d, const QString& text) {
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return QTest::mouseClick(b, Qt::LeftButton);
    ADD_FAILURE() << "no button " << text.toStdString();
}

void setText(QLineEdit* e, const QString& text) {
    // Focusing and selecting all makes the typed keys replace the field's content instead of
    // adding to it.
    e->setFocus();
    e->selectAll();
    // QTest types Latin-1 only; other text goes in as one edit, as a paste would.
    bool latin1 = true;
    for (QChar c : text)
        latin1 = latin1 && c.unicode() < 0x100;
    if (latin1)
        QTest::keyClicks(e, text);
    else
        e->insert(text);
    if (e->text() != text) e->setText(text); // characters a field refuses are a test error
}

// With TESSAN_DIALOG_SHOTS naming a folder (scripts/screenshots does), each dialog as the test
// fills it is saved there as a picture for the documentation.
void renderTo(QWidget* w, const QString& name) {
    // Unlike the window fixture's version, this one calls adjustSize first, so the picture shows
    // the dialog at its size hint.
    const QString folder = qEnvironmentVariable("TESSAN_DIALOG_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    w->adjustSize();
    w->grab().save(QStringLiteral("%1/%2.png").arg(folder, name));
}

// A run against the loopback server ends in well under a second; this only bounds a hang.
constexpr int kRunLimitMs = 20000;
// The step of the wait loop in the live update test. Together with kRunLimitMs it allows at most
// 2000 steps.
constexpr int kPollMs = 10;

// What reached a simulated module's stores since the plant started.
struct Writes {
    uint32_t items = 0;           // setup items written
    uint32_t serialSetups = 0;    // serial setup records sent
    uint32_t baseDefinitions = 0; // base definitions written
    // The defaulted comparison covers all three counts, so Writes{} means that nothing reached any
    // store.
    bool operator==(const Writes&) const = default;
};
// Lets gtest print the three counts by name when a comparison of Writes fails.
std::ostream& operator<<(std::ostream& out, const Writes& w) {
    return out << "{items " << w.items << ", serial setups " << w.serialSetups
               << ", base definitions " << w.baseDefinitions << "}";
}

// Writes each byte as two uppercase hex digits followed by a space, keeping the last space. For
// example, {0x0A, 0xFF} gives "0A FF ", the form the plant JSON's item strings take here. pair
// holds two digits, the space and the terminator.
std::string hexText(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", b);
        text += pair;
    }
    return text;
}

// Copies the text and then a terminating zero. The record must hold text.size()+1 bytes from
// offset; bytes after the terminator are left as they were.
void putText(std::vector<uint8_t>& record, size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), record.begin() + static_cast<long>(offset));
    record[offset + text.size()] = 0;
}

// Fields that a display could lose: a byte outside ASCII, the five bytes the code page leaves
// undefined, bare LF and CR, trailing blanks.
constexpr std::string_view kOddName = "P\xE9"
                                      "che \x81\x9D  ";
// The dialog tests below expect the CR, LF and CRLF breaks to be shown as LF, and the stored bytes
// to come back unchanged.
constexpr std::string_view kOddDescription = "Line 1\nLine 2\rLine 3\r\nEnd \x8D\x8F\x90 ";

// A protocol settings record whose every byte differs from its neighbours, with numbers past
// the signed 16-bit range in the fields the dialog shows.
std::vector<uint8_t> oddProtocolSettings() {
    // Byte k is (k*37+11) mod 256, so bytes 0, 1 and 2 are 11, 48 and 85. Neighbours always differ
    // by 37 mod 256, never by 0.
    std::vector<uint8_t> r(app::ProtocolSettings::kSize);
    for (size_t k = 0; k < r.size(); ++k)
        r[k] = static_cast<uint8_t>(k * 37 + 11);
    // 65535, 32768 and 40000 are all above 32767. The LcmAdvanced test expects them shown as these
    // unsigned numbers.
    nli::putU16(&r[app::ProtocolSettings::kAckTimeout], 0xFFFF);
    nli::putU16(&r[app::ProtocolSettings::kResponseTimeout], 0x8000);
    nli::putU16(&r[app::ProtocolSettings::kModbusTimeout], 40000);
    return r;
}

// An e-mail record with the same kind of texts, numbers at their limits and filler the
// application does not interpret (also after each text's terminator).
std::vector<uint8_t> oddEmailConfig() {
    // The 0x5A filler keeps the bytes after each text's terminator non-zero, so a rewrite that
    // zeroed them would change the record.
    std::vector<uint8_t> r(app::EmailConfig::kSize, 0x5A);
    // The port and the timeout are set to the largest values their 16-bit and 32-bit fields hold.
    nli::putU16(&r[app::EmailConfig::kSmtpPort], 0xFFFF);
    nli::putU32(&r[app::EmailConfig::kTimeout], 0xFFFFFFFF);
    const uint8_t server[] = {10, 0, 0, 25};
    std::copy(std::begin(server), std::end(server), r.begin() + app::EmailConfig::kServerIp);
    putText(r, app::EmailConfig::kSenderName, "Andr\xE9  ");
    putText(r, app::EmailConfig::kSenderEmail, " plc@example.com ");
    putText(r, app::EmailConfig::kCcAddresses, "a@example.com,\nb@example.com\r");
    return r;
}

// Copies the listed bytes from the start of a zero-initialised entry. A shorter list leaves the
// rest zero; the list must not be longer than the entry.
app::PeerEntry peerEntry(std::initializer_list<uint8_t> bytes) {
    app::PeerEntry e{};
    std::copy(bytes.begin(), bytes.end(), e.begin());
    return e;
}

// Node map block 1: an LCM peer (3), a Modbus/TCP peer (5) and an LCM peer with bits and
// bytes the editor would not write itself (6).
const app::PeerEntry kPeer3 =
    peerEntry({3, 1, 0x00, 0xE0, 0x62, 0x11, 0x22, 0x33, 10, 0, 0, 3, 0xF6, 0x01, 0xFF, 0xFF});
const app::PeerEntry kPeer5 =
    peerEntry({5, 4, 0, 0, 0, 0, 0, 0, 192, 168, 0, 10, 0xF6, 0x01, 0x01, 0xFF});
const app::PeerEntry kPeer6 =
    peerEntry({6, 9, 0x00, 0xE0, 0x62, 0x44, 0x55, 0x66, 10, 0, 0, 6, 0x00, 0x00, 0x00, 0x07});
// Byte 0 is the index that SetPeerEntry receives in oddNodeMap. With 16-byte entries and 512-byte
// blocks, as the tests below read them, entry 40 starts at 640. That is past 512, so it sits in
// block 2 at offset 128.
const app::PeerEntry kPeer40 =
    peerEntry({40, 1, 0x00, 0xE0, 0x62, 0x77, 0x88, 0x99, 10, 0, 0, 40, 0xF6, 0x01, 0xFF, 0xFF});

// Every entry not set stays 0xFF. The peer-to-peer test treats an all-0xFF block as holding no
// entries.
app::NodeMap oddNodeMap() {
    app::NodeMap map;
    map.fill(0xFF);
    for (const app::PeerEntry& e : {kPeer3, kPeer5, kPeer6, kPeer40})
        app::SetPeerEntry(map, e[0], e);
    return map;
}

// Returns the bytes of one block; block 0 is the content of item DT_RXWX_NODE_ADDR_1.
std::vector<uint8_t> nodeMapBlock(const app::NodeMap& map, size_t block) {
    const auto* begin = map.data() + block * app::kNodeMapBlockSize;
    return {begin, begin + app::kNodeMapBlockSize};
}

// Blocks 1 and 2 of oddNodeMap(); the module holds no block 3.
std::string oddNodeMapItems() {
    // The keys are setup item codes in the plant JSON's item form. No third block is given, which
    // the delete tests rely on when they check block 3.
    const app::NodeMap map = oddNodeMap();
    return R"("39":")" + hexText(nodeMapBlock(map, 0)) + R"(","55":")" +
           hexText(nodeMapBlock(map, 1)) + R"(")";
}

// Name and description are padded with zeros to 256 bytes each. Item 32 gets the largest u32,
// 4294967295, which the general dialog must show and leave unwritten.
std::string oddIdentityItems() {
    std::vector<uint8_t> name(kOddName.begin(), kOddName.end());
    name.resize(256, 0);
    std::vector<uint8_t> description(kOddDescription.begin(), kOddDescription.end());
    description.resize(256, 0);
    return R"("22":")" + hexText(name) + R"(","38":")" + hexText(description) +
           R"(","32":{"u32":4294967295})";
}

class DialogsTest : public AppFixture {
  protected:
    // The settings a module holds: its setup items, serial setup and written base definition.
    nlisim::Json heldSettings(size_t index) {
        writesTo(index); // every feature loaded, so that each shows its state
        const nlisim::Json m = sim().plantJson()["modules"][index];
        nlisim::Json held = nlisim::Json::object();
        // Only keys the module has are copied, so an absent store stays absent instead of becoming
        // null.
        for (const char* key : {"setup", "serialPorts", "baseDefinition"})
            if (m.contains(key)) held[key] = m[key];
        return held;
    }
    // Reads the three counters inside one withModule call, so all three come from the same moment.
    Writes writesTo(size_t index) {
        return sim().withModule(index, [](nlisim::Module& m) {
            return Writes{m.feature<nlisim::SetupStore>().writes,
                          m.feature<nlisim::CommState>().setups,
                          m.feature<nlisim::BaseState>().writes};
        });
    }
    // Starts a plant of these modules and scans it.
    void startModules(const std::vector<std::string>& modules) {
        // Joins the module objects with commas. Two modules A and B give {"modules":[A,B]}.
        std::string plant = R"({"modules":[)";
        for (size_t k = 0; k < modules.size(); ++k)
            plant += (k ? "," : "") + modules[k];
        startJson(plant + "]}");
        ASSERT_TRUE(db().Initialize());
        // The scan must find one device per module. host.clear then drops any boxes from the scan,
        // so each test sees only its dialog's messages.
        ASSERT_EQ(db().devices().size(), modules.size());
        host.clear();
    }
    // EXPECT rather than ASSERT is used here because the helper returns a reference, and an ASSERT
    // would leave it without a value to return.
    app::CNetDevice& startOne(const std::string& moduleJson) {
        startJson(R"({"modules":[)" + moduleJson + "]}");
        EXPECT_TRUE(db().Initialize());
        app::CNetDevice& d = device(0);
        db().SetSelectedDevice(&d);
        host.clear();
        return d;
    }
    nlisim::Json module() { return sim().plantJson()["modules"][0]; }
    // Runs the command through the same entry point that the window's commands use, for the device
    // selected in db().
    bool run(uint32_t command) { return dialogs::RunModuleCommand(command, db(), nullptr); }
};

constexpr const char* kLcm2 = R"({"mac":"00:E0:62:00:20:01","family":1,"platform":2,
    "generation":1,"setup":{"defaults":true}})";

} // namespace

// The trace: "-3" raises one box and keeps the dialog open with focus in the id edit. " 0 " with
// blanks is accepted, so zero counts as valid and surrounding blanks are trimmed. The id is stored
// as four zero bytes, and the name is stored too.
TEST_F(DialogsTest, GeneralRefusesANegativeIdOncePerOkAndTakesZero) {
    app::CNetDevice& d = startOne(kLcm2);
    bool refused = false;
    onModal<CGeneralSettingsDlg>([&](CGeneralSettingsDlg* dlg) {
        renderTo(dlg, "general-153");
        setText(dlg->moduleIdField()->edit(), "-3");
        dlg->nameField()->setText("Press 4");
        press(dlg, "OK");
        // Checked right after the first OK, before the second entry: the dialog must still be
        // shown, with the id edit focused.
        refused = dlg->isVisible() && dlg->focusWidget() == dlg->moduleIdField()->edit();
        setText(dlg->moduleIdField()->edit(), " 0 ");
        press(dlg, "OK");
    });
    ASSERT_TRUE(run(app::cmd::kGeneral));
    EXPECT_TRUE(refused);
    ASSERT_GE(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Please enter a positive integer.");
    EXPECT_EQ(host.boxes[0].icon, app::Icon::Exclamation);
    // The count is checked after the text and icon: the second OK must raise no further box.
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(itemBytes(0, DT_NODE_NUMBER), (std::vector<uint8_t>{0, 0, 0, 0}));
    const auto name = itemBytes(0, DT_NODE_NAME);
    ASSERT_TRUE(name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->data())), "Press 4");
    EXPECT_EQ(d.moduleId(), 0u);
}

TEST_F(DialogsTest, GeneralRadioRefillsFromTheModuleAndSubnetWritesTheIpSetup) {
    app::CNetDevice& d = startOne(kLcm2);
    const auto setupBefore = itemBytes(0, DT_IP_SETUP);
    ASSERT_FALSE(d.generalSettings().obtainIpAutomatically);
    onModal<CGeneralSettingsDlg>([&](CGeneralSettingsDlg* dlg) {
        EXPECT_TRUE(dlg->configuredButton()->isChecked());
        dlg->ipField()->setAddress({10, 9, 9, 9}); // typed, then discarded by the switch
        dlg->automaticButton()->click();
        EXPECT_FALSE(dlg->ipField()->isEnabled());
        EXPECT_EQ(dlg->ipField()->address(), d.generalSettings().inUseIp);
        dlg->configuredButton()->click();
        EXPECT_TRUE(dlg->ipField()->isEnabled());
        EXPECT_EQ(dlg->ipField()->address(), d.generalSettings().ipAddress);
        dlg->subnetField()->setAddress({255, 255, 0, 0});
        press(dlg, "OK");
    });
    run(app::cmd::kGeneral);
    EXPECT_TRUE(host.boxes.empty());
    const auto setup = itemBytes(0, DT_IP_SETUP);
    ASSERT_TRUE(setup && setup->size() == 256u);
    // Bytes 36 to 39 of the 256-byte record are where this test finds the subnet it typed.
    EXPECT_EQ(std::vector<uint8_t>(setup->begin() + 36, setup->begin() + 40),
              (std::vector<uint8_t>{255, 255, 0, 0}));
    EXPECT_NE(setup, setupBefore);
    // Writing the record clears the device's pending ip flag.
    EXPECT_FALSE(d.dirtyRecords().ip);
}

// With dipSwitches 1 in the device definition, the id field is disabled. Cancel must leave the
// module's JSON identical and must not apply the typed name.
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
    run(app::cmd::kGeneral);
    EXPECT_EQ(module(), before);
    EXPECT_NE(d.name(), "changed");
}

// 38400 is shown as the current text while the list keeps 8 entries. Choosing 9600 stores 9600 in
// the port's setup.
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
    run(app::cmd::kSerialPort);
    EXPECT_EQ(module()["serialPorts"][0]["setup"]["baud"], 9600);
}

// Starting flags are 144 (0x90). 511 is refused, with one box and focus back on the field. 25 is
// stored as 24, which fits the halving the test name gives: 25/2 = 12 and 12*2 = 24.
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
    run(app::cmd::kSerialPort);
    ASSERT_EQ(host.texts(),
              (std::vector<std::string>{"Please enter an integer between 0 and 510."}));
    const auto setup = module()["serialPorts"][0]["setup"];
    EXPECT_EQ(setup["rtsPreMs"], 24);
    EXPECT_EQ(setup["flags"], 0x40); // master/proxy in bits 6-7, bit 4 cleared
    EXPECT_FALSE(d.dirtyRecords().serial);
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
    run(app::cmd::kEmailConfig);
    const std::vector<std::string> expected{
        "Please enter an integer.", "Error...the sender address is required!",
        "Error...the email server IP address is required!",
        "Just a reminder...\n\nDIP switch 7 on your LCM100 (the highest switch) must be turned "
        "on for the EMail instructions to work properly!"};
    // The four texts in this exact order. The Cc test below sets dipSwitches 128 and expects no
    // box, so the reminder depends on the switches.
    EXPECT_EQ(host.texts(), expected);
    const auto e = itemBytes(0, DT_EMAIL_CONFIG);
    ASSERT_TRUE(e && e->size() == 512u);
    // As this test reads the 512-byte record: the port at byte 0, the timeout at 4, the server at
    // 8 to 11, and the sender at 152, with its surrounding blanks trimmed.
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
    run(app::cmd::kAdvanced);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "Subnet Mask Address is invalid!\n\nIt must not be 255.255.255.255.");
    EXPECT_EQ(host.boxes[0].icon, app::Icon::None);
    EXPECT_EQ(itemBytes(0, DT_SUBNET_MASK), (std::vector<uint8_t>{255, 255, 255, 0}));
}

// "abc" in field 3 is refused. 7 is then accepted and lands at byte 41 of the 128-byte record.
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
    run(app::cmd::kAdvanced);
    EXPECT_EQ(host.texts(), (std::vector<std::string>{"Please enter an integer."}));
    const auto rx = itemBytes(0, DT_RXWX_SETTINGS);
    ASSERT_TRUE(rx && rx->size() == 128u);
    EXPECT_EQ((*rx)[41], 7);
}

// The entry dialog's handler is registered inside the outer handler and fires when "Add..." opens
// that dialog. Device number 91 is refused with the caption "Ooops!". The Modbus entry 7 is then
// written at bytes 112 to 127 of block 1, 16 bytes per entry.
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
            // Choosing the Modbus button disables the Ethernet field.
            EXPECT_FALSE(entry->ethernetField()->isEnabled());
            entry->modbusIpField()->setAddress({192, 168, 0, 10});
            setText(entry->unitIdField(), "1");
            press(entry, "OK");
        });
        press(dlg, "Add...");
        EXPECT_EQ(dlg->list()->topLevelItemCount(), 1);
        press(dlg, "OK");
    });
    run(app::cmd::kPeerToPeer);
    EXPECT_EQ(host.texts(),
              (std::vector<std::string>{"RX/WX device number must be from 0 to 90!"}));
    EXPECT_EQ(host.boxes[0].caption, "Ooops!");
    const auto block = itemBytes(0, DT_RXWX_NODE_ADDR_1);
    ASSERT_TRUE(block && block->size() == 512u);
    const std::vector<uint8_t> entry7(block->begin() + 7 * 16, block->begin() + 8 * 16);
    EXPECT_EQ(entry7, (std::vector<uint8_t>{0x07, 0x04, 0, 0, 0, 0, 0, 0, 0xC0, 0xA8, 0x00, 0x0A,
                                            0xF6, 0x01, 0x01, 0xFF}));
}

// The second module holds id 120. The selection dialog lists both LCMs, and OK with no row chosen
// beeps. Picking the row for 120 fills the entry, but 120 is over 90 and is refused. Cancel then
// closes the entry dialog, and OK in the peer dialog writes nothing.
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
            // Three handlers nested: each is waiting by the time the button that opens its dialog
            // is pressed in the handler around it.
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
    run(app::cmd::kPeerToPeer);
    EXPECT_EQ(host.beeps.size(), 1u);
    EXPECT_EQ(host.texts(),
              (std::vector<std::string>{"RX/WX device number must be from 0 to 90!"}));
    // The whole plant JSON is compared, so no module in the plant may have changed.
    EXPECT_EQ(sim().plantJson(), before);
}

// Slot buttons show the module names of the stored bases; an empty slot is disabled. Clicks cycle
// a slot through its choices, wrapping as the comment at the click says, and the menu resets or
// picks a module. Ok writes the definition stream, which is compared as the simulator holds it.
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
    run(app::cmd::kIoBase);
    EXPECT_EQ(module()["baseDefinition"], "71 00 10 01 89 03 10 01 CA FF FF");
}

TEST_F(DialogsTest, BaseContentsSavesByteForByteAndPrints) {
    startOne(R"({"mac":"00:E0:62:00:20:08","family":0,"platform":2,"generation":1,"bases":[
        {"base":0,"slots":[{"module":191,"bitInputs":16},{"module":253,"bitOutputs":8}]}]})");
    // The queued path answers the dialog's file chooser. The host records the chooser's initial
    // name and filter.
    host.files.push_back(scratch() + "/IOMap.txt");
    std::string shown;
    onModal<CShowBaseContentsDlg>([&](CShowBaseContentsDlg* dlg) {
        renderTo(dlg, "basecontents-146");
        shown = dlg->text();
        press(dlg, "Save...");
#ifdef QT_PRINTSUPPORT_LIB
        // Printing is exercised only when Qt's print support is built in; the PDF's first four
        // bytes are checked below.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(scratch() + "/IOMap.pdf"));
        dlg->printTo(printer);
#endif
        press(dlg, "Close");
    });
    run(app::cmd::kShowBaseContents);
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].initialName, "IOMap.txt");
    EXPECT_EQ(host.choosers[0].filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    std::ifstream in(scratch() + "/IOMap.txt", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    // The file must equal the text the dialog showed, byte for byte, with CR LF line ends as in
    // the expected line.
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
    // Counts the occurrences of "/Type /Page" and skips "/Type /Pages", the page tree. Searching
    // resumes one byte past each match. For example, a file with one "/Type /Pages" and two "/Type
    // /Page" gives 2.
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
    // The dialog is constructed directly, with no command and no modal loop, so its view can be
    // changed from outside.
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
    // The view now holds 400 lines. saveTo and printTo must still use the map built from the
    // module.
    dlg.view()->setPlainText(other);
    const std::string path = scratch() + "/IOMap.txt";
    ASSERT_TRUE(dlg.saveTo(path));
    std::ifstream in(path, std::ios::binary);
    // The saved file equals dlg.text(), not the 400 lines now in the view.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), dlg.text());
#ifdef QT_PRINTSUPPORT_LIB
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(scratch() + "/IOMap.pdf"));
    dlg.printTo(printer);
    // A single page shows that the 400 lines, which would need several pages, were not printed.
    EXPECT_EQ(pdfPages(scratch() + "/IOMap.pdf"), 1) << "the edited text was printed";
#endif
}

// Escape and the window's close button leave the dialog open, idle or running; OK closes it
// when no run is under way.
TEST_F(DialogsTest, LiveUpdateClosesOnlyThroughOk) {
    startOne(kLcm2);
    // The dialog is built from the profile's live update settings and the recording host, outside
    // any command.
    CLiveUpdateDlg dlg(app::LiveUpdateSettingsFromProfile(profile), host);
    dlg.show();
    ASSERT_TRUE(dlg.okButton()->isEnabled());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible()) << "Escape closed the idle dialog";
    // close() returns false when the dialog refuses to close.
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible()) << "the title bar closed the idle dialog";
    press(&dlg, "OK");
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// A run that stored a file rescans the modules; a run that stored nothing (the store already
// holds the server's image) leaves the list and the link alone.
TEST_F(DialogsTest, LiveUpdateButtonsFollowTheRunAndRescanOnlyAfterAStoredFile) {
    // Runs twice in one test: once with the image new to the store and once with it already
    // stored. Each pass calls the fixture's TearDown itself so that the next startOne begins
    // fresh, and gtest still calls TearDown once more at the end.
    for (const bool alreadyStored : {false, true}) {
        SCOPED_TRACE(alreadyStored ? "already stored" : "new image");
        startOne(kLcm2);
        lutest::noProxies();
        const std::filesystem::path root = scratch() + "/www";
        std::filesystem::create_directories(root / "download/images/LCM");
        // One index line naming the image file that the server offers under download/images/LCM.
        std::ofstream(root / "download/images/VeltracFirmware.txt")
            << "x y LCM na q2lcm_9_9_9.bin\n";
        const std::string payload = "image bytes";
        // The container starts with the 7 bytes of the literal (six letters and its terminating
        // zero). Then come the payload's byte sum and its length, each as four little-endian
        // bytes. For "image bytes" the sum is 1098 (4A 04 00 00) and the length is 11 (0B 00 00
        // 00).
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
        profile.WriteString(app::kSettingsSection, app::kLiveUpdateServerValue, server.url());
        std::filesystem::create_directories(imagesRoot() + "LCM");
        // The store holds the bare payload, without the container, and the check after the run
        // expects that same form.
        if (alreadyStored)
            std::ofstream(imagesRoot() + "LCM/q2lcm_9_9_9.bin", std::ios::binary) << payload;
        // The simulator's request count before the run tells whether the run scanned the modules
        // again.
        const uint64_t requestsBefore = sim().counters().requestsReceived;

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
            // qWait processes events while it waits, so the run progresses. The loop ends when the
            // run finishes or after kRunLimitMs.
            for (int waited = 0; dlg->running() && waited < kRunLimitMs; waited += kPollMs)
                QTest::qWait(kPollMs);
            idleAfterRun = dlg->okButton()->isEnabled() && dlg->goButton()->isEnabled() &&
                           !dlg->stopButton()->isEnabled();
            if (!alreadyStored) renderTo(dlg, "liveupdate-151");
            press(dlg, "OK");
        });
        dialogs::RunLiveUpdate(db(), host, nullptr);
        EXPECT_TRUE(escapeIgnored);
        EXPECT_TRUE(closeIgnored);
        EXPECT_TRUE(idleAfterRun);
        std::ifstream stored(imagesRoot() + "LCM/q2lcm_9_9_9.bin", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(stored)), {}), payload);
        const uint64_t requestsAfter = sim().counters().requestsReceived;
        if (alreadyStored)
            EXPECT_EQ(requestsAfter, requestsBefore) << "the modules were scanned again";
        else
            EXPECT_GT(requestsAfter, requestsBefore) << "the modules were not scanned again";
        EXPECT_EQ(db().devices().size(), 1u);
        // In both passes the scan leaves one device and the transport open.
        EXPECT_TRUE(db().transportOpen());
        AppFixture::TearDown();
    }
}

// Pressing OK in every settings dialog without touching a field sends the module nothing, even
// where its texts and numbers would not survive a trip through the display.
TEST_F(DialogsTest, OkWithoutEditsWritesNothing) {
    struct Case {
        const char* dialog;
        int command;
        const char* okText;
        std::string module;
    };
    const std::string identity = oddIdentityItems();
    const std::string rxwx = hexText(oddProtocolSettings());
    // Each module holds data that a display could alter: odd texts, numbers at their limits,
    // unused filler bits and a base definition. OK must still send none of it back.
    const Case cases[] = {
        {"General, first generation", app::cmd::kGeneral, "OK",
         R"({"mac":"00:E0:62:00:30:01","family":1,"platform":2,
             "setup":{"defaults":true,"items":{)" +
             identity + "}}}"},
        {"General, second generation", app::cmd::kGeneral, "OK",
         R"({"mac":"00:E0:62:00:30:02","family":1,"platform":2,"generation":1,
             "setup":{"defaults":true,"items":{)" +
             identity + "}}}"},
        {"EMail Config", app::cmd::kEmailConfig, "OK",
         R"({"mac":"00:E0:62:00:30:03","family":1,"platform":2,"generation":1,
             "setup":{"defaults":true,"items":{"183":")" +
             hexText(oddEmailConfig()) + R"("}}})"},
        {"Serial Port, first generation", app::cmd::kSerialPort, "Ok",
         R"({"mac":"00:E0:62:00:30:04","family":0,"platform":2,
             "serialPorts":[{"setup":"FF FF FF FF 05 00 00 00"}]})"},
        {"Serial Port, second generation", app::cmd::kSerialPort, "Ok",
         R"({"mac":"00:E0:62:00:30:05","family":0,"platform":2,"generation":1,
             "serialPorts":[{"setup":"00 C2 01 00 FF FF FF FF"}]})"},
        {"LCM Advanced", app::cmd::kAdvanced, "Ok",
         R"({"mac":"00:E0:62:00:30:06","family":1,"platform":2,"generation":1,
             "setup":{"defaults":true,"items":{"21":")" +
             rxwx + R"("}}})"},
        {"ZT Advanced", app::cmd::kAdvanced, "Ok",
         R"({"mac":"00:E0:62:00:30:07","family":6,"platform":1,"generation":1,
             "setup":{"defaults":true,"items":{"48":"FF FF FF FE"}}})"},
        {"Peer to Peer", app::cmd::kPeerToPeer, "OK",
         R"({"mac":"00:E0:62:00:30:08","family":1,"platform":2,"generation":1,
             "setup":{"defaults":true,"items":{)" +
             oddNodeMapItems() + "}}}"},
        {"I/O Base", app::cmd::kIoBase, "Ok",
         R"({"mac":"00:E0:62:00:30:09","family":0,"platform":4,"bases":[
             {"base":0,"slots":[null,null,{"module":"0xC9"},{"module":"0x11"}]}]})"},
    };
    std::vector<std::string> modules;
    for (const Case& c : cases)
        modules.push_back(c.module);
    // All nine modules go into one plant. The loop takes device(k) as the module of cases[k].
    startModules(modules);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.dialog);
        db().SetSelectedDevice(&device(k));
        const nlisim::Json before = heldSettings(k);
        bool closed = false;
        // QDialog matches whichever dialog the command opens.
        onModal<QDialog>([&](QDialog* dlg) {
            press(dlg, QString::fromUtf8(c.okText));
            closed = !dlg->isVisible();
            if (!closed) dlg->reject(); // refused: the test fails, but does not hang
        });
        ASSERT_TRUE(run(c.command));
        EXPECT_TRUE(closed);
        // No store may have been written, and the held settings must equal those read before OK.
        EXPECT_EQ(writesTo(k), Writes{});
        EXPECT_EQ(heldSettings(k), before);
    }
}

// Shows the stored bytes as Windows-1252 text: 0xE9 appears as é, and the undefined bytes 0x81 and
// 0x9D as U+0081 and U+009D. The character U+4E2D has no byte in that code page and is refused
// with a box, with focus back on the name. "Crème €" is stored as the bytes E8 and 80.
TEST_F(DialogsTest, GeneralShowsAndStoresTextsInTheModuleCodePage) {
    startModules({R"({"mac":"00:E0:62:00:31:01","family":1,"platform":2,
        "setup":{"defaults":true,"items":{)" +
                  oddIdentityItems() + "}}}"});
    app::CNetDevice& d = device(0);
    db().SetSelectedDevice(&d);
    onModal<CGeneralSettingsDlg>([&](CGeneralSettingsDlg* dlg) {
        renderTo(dlg, "general-codepage");
        EXPECT_EQ(dlg->nameField()->text().toStdString(), "P\u00E9che \u0081\u009D  ");
        EXPECT_EQ(dlg->descriptionField()->toPlainText().toStdString(),
                  "Line 1\nLine 2\nLine 3\nEnd \u008D\u008F\u0090 ");
        setText(dlg->nameField(), QString::fromUtf8("Pump \u4E2D"));
        press(dlg, "OK");
        EXPECT_EQ(dlg->focusWidget(), dlg->nameField());
        setText(dlg->nameField(), QString::fromUtf8("Cr\u00E8me \u20AC"));
        press(dlg, "OK");
    });
    run(app::cmd::kGeneral);
    EXPECT_EQ(host.texts(),
              (std::vector<std::string>{"The module cannot store the character \"\u4E2D\" "
                                        "(U+4E2D): its texts are in the Windows-1252 code page."}));
    const auto name = itemBytes(0, DT_NODE_NAME);
    ASSERT_TRUE(name && name->size() == 256u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->data())), "Cr\xE8me \x80");
    // The description's CR and CRLF are shown as LF, yet it is not rewritten because it was not
    // edited.
    EXPECT_EQ(writesTo(0).items, 1u); // the name alone: the description was not edited
    std::vector<uint8_t> description(kOddDescription.begin(), kOddDescription.end());
    description.resize(256, 0);
    EXPECT_EQ(itemBytes(0, DT_DESCRIPTION), description);
}

// Every other byte of the odd record must come back unchanged; field 3 is the one at
// kKSequenceRetries.
TEST_F(DialogsTest, LcmAdvancedShowsStoredNumbersUnsignedAndKeepsThem) {
    startModules({R"({"mac":"00:E0:62:00:31:02","family":1,"platform":2,"generation":1,
        "setup":{"defaults":true,"items":{"21":")" +
                  hexText(oddProtocolSettings()) + R"("}}})"});
    db().SetSelectedDevice(&device(0));
    onModal<CLcmAdvancedDlg>([&](CLcmAdvancedDlg* dlg) {
        EXPECT_EQ(dlg->field(0)->text(), "65535");
        EXPECT_EQ(dlg->field(1)->text(), "32768");
        EXPECT_EQ(dlg->field(4)->text(), "40000");
        setText(dlg->field(3), "7");
        press(dlg, "Ok");
    });
    run(app::cmd::kAdvanced);
    EXPECT_TRUE(host.boxes.empty());
    std::vector<uint8_t> expected = oddProtocolSettings();
    nli::putU16(&expected[app::ProtocolSettings::kKSequenceRetries], 7);
    EXPECT_EQ(itemBytes(0, DT_RXWX_SETTINGS), expected);
}

TEST_F(DialogsTest, SerialBaudWithoutLeadingDigitsIsSentAsZero) {
    startModules({R"({"mac":"00:E0:62:00:31:03","family":0,"platform":2,
        "serialPorts":[{"setup":{"baud":9600,"flags":6}}]})"});
    db().SetSelectedDevice(&device(0));
    bool closed = false;
    onModal<CSerialPortDlg>([&](CSerialPortDlg* dlg) {
        // "fast" has no leading digits, so the dialog closes and sends a baud of 0, which the
        // simulated port then refuses.
        dlg->baudField()->setEditText("fast");
        press(dlg, "Ok");
        closed = !dlg->isVisible();
        if (!closed) dlg->reject();
    });
    run(app::cmd::kSerialPort);
    EXPECT_TRUE(closed);
    // The simulated port runs no baud rate 0 and says so; the record sent carried 0.
    EXPECT_EQ(host.texts(), (std::vector<std::string>{
                                "Error 0x008F in WriteSerialSetup while writing SerialSetup!"}));
    const nlisim::Bytes sent = sim().withModule(
        0, [](nlisim::Module& m) { return m.feature<nlisim::CommState>().lastRequest; });
    ASSERT_GE(sent.size(), 12u);
    // As this test reads the last request: the baud rate at bytes 4 to 7 and the framing at byte
    // 8.
    EXPECT_EQ(nli::getU32(&sent[4]), 0u);
    EXPECT_EQ(sent[8], 6); // the untouched framing as read
}

// With dipSwitches 128 no reminder box appears. The 125 typed characters plus CR LF fill 127, so
// the "zz" typed after the line break is refused.
TEST_F(DialogsTest, EmailCcTakesNoMoreThan127CharactersAsTyped) {
    startModules({R"({"mac":"00:E0:62:00:31:04","family":1,"platform":2,"generation":1,
        "info":{"deviceDef":{"dipSwitches":128}},"setup":{"defaults":true}})"});
    db().SetSelectedDevice(&device(0));
    const std::string cc = std::string(119, 'c') + "@x.org"; // 125 characters
    onModal<CEmailConfigDlg>([&](CEmailConfigDlg* dlg) {
        QPlainTextEdit* field = dlg->ccField();
        field->setFocus();
        field->selectAll();
        // The line break takes two characters of the module's field (CR LF): nothing fits after.
        QTest::keyClicks(field, QString::fromStdString(cc));
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, "zz");
        // The field holds only the address and the LF; the stored form below turns that LF into CR
        // LF.
        EXPECT_EQ(field->toPlainText().toStdString(), cc + "\n");
        setText(dlg->senderAddressField(), "plc@example.com");
        dlg->serverField()->setAddress({192, 168, 0, 5});
        press(dlg, "OK");
        if (dlg->isVisible()) dlg->reject(); // refused: the test fails, but does not hang
    });
    run(app::cmd::kEmailConfig);
    EXPECT_TRUE(host.boxes.empty());
    const auto e = itemBytes(0, DT_EMAIL_CONFIG);
    ASSERT_TRUE(e && e->size() == 512u);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(e->data() + app::EmailConfig::kCcAddresses)),
        cc + "\r\n");
}

// Delete, Delete All and Edit in the node map editor, each on its own module holding the same
// map: what each block then holds, and that OK writes only the blocks that changed.
TEST_F(DialogsTest, PeerToPeerDeleteDeleteAllAndEdit) {
    using Act = std::function<void(CPeerToPeerDlg*, app::RecordingHost&)>;
    // Makes the row with that device number current and returns. If no row matches, the failure is
    // recorded and the test goes on.
    const auto select = [](CPeerToPeerDlg* dlg, const char* number) {
        QTreeWidget* l = dlg->list();
        for (int k = 0; k < l->topLevelItemCount(); ++k)
            if (l->topLevelItem(k)->text(0) == number) return l->setCurrentItem(l->topLevelItem(k));
        ADD_FAILURE() << "no row " << number;
    };
    // The entry dialog's handler is registered before "Edit..." is pressed, because the press
    // blocks in that dialog. The handler runs fill, then OK.
    const auto editEntry = [&](CPeerToPeerDlg* dlg, const char* number,
                               std::function<void(CPeerEntryDlg*)> fill) {
        select(dlg, number);
        onModal<CPeerEntryDlg>([fill](CPeerEntryDlg* entry) {
            EXPECT_EQ(entry->windowTitle(), "Edit Device Address");
            fill(entry);
            press(entry, "OK");
        });
        press(dlg, "Edit...");
    };
    struct Case {
        const char* what;
        Act act;
        std::map<size_t, app::PeerEntry> changed; // entry index -> what it holds afterwards
        uint32_t writes;                          // blocks written
        int rows;                                 // rows listed before OK
    };
    // Deleted and moved-from entries are expected to hold this value afterwards.
    const app::PeerEntry unused = app::UnusedPeerEntry();
    // Delete clears entry 5 in block 1, one write. Declining writes nothing. Delete All clears all
    // four entries and writes blocks 1 and 2. Moving 3 to 7 clears 3 and copies its bytes except
    // byte 0, both in block 1. The unit ID edit changes only byte 14, from 0x01 to 0x09.
    // Confirming entry 6 unchanged writes nothing, even with its unusual bytes.
    const Case cases[] = {
        {"Delete, confirmed",
         [&](CPeerToPeerDlg* dlg, app::RecordingHost& h) {
             select(dlg, "5");
             // The answer is queued before the button is pressed, and the host gives it to the
             // Delete question.
             h.answers.push_back(app::Answer::Yes);
             press(dlg, "Delete");
         },
         {{5, unused}},
         1,
         3},
        {"Delete, declined",
         [&](CPeerToPeerDlg* dlg, app::RecordingHost& h) {
             select(dlg, "5");
             h.answers.push_back(app::Answer::No);
             press(dlg, "Delete");
         },
         {},
         0,
         4},
        {"Delete All",
         [](CPeerToPeerDlg* dlg, app::RecordingHost& h) {
             h.answers.push_back(app::Answer::Yes);
             press(dlg, "Delete All");
         },
         {{3, unused}, {5, unused}, {6, unused}, {40, unused}},
         2,
         0},
        {"Edit to another device number",
         [&](CPeerToPeerDlg* dlg, app::RecordingHost&) {
             editEntry(dlg, "3", [](CPeerEntryDlg* e) { setText(e->deviceNumberField(), "7"); });
         },
         {{3, unused},
          {7, peerEntry({7, 1, 0x00, 0xE0, 0x62, 0x11, 0x22, 0x33, 10, 0, 0, 3, 0xF6, 0x01, 0xFF,
                         0xFF})}},
         1,
         4},
        {"Edit a Modbus/TCP entry's unit ID",
         [&](CPeerToPeerDlg* dlg, app::RecordingHost&) {
             editEntry(dlg, "5", [](CPeerEntryDlg* e) {
                 EXPECT_TRUE(e->modbusButton()->isChecked());
                 setText(e->unitIdField(), "9");
             });
         },
         {{5, peerEntry({5, 4, 0, 0, 0, 0, 0, 0, 192, 168, 0, 10, 0xF6, 0x01, 0x09, 0xFF})}},
         1,
         4},
        {"Edit confirmed without a change",
         [&](CPeerToPeerDlg* dlg, app::RecordingHost&) {
             editEntry(dlg, "6", [](CPeerEntryDlg*) {});
         },
         {},
         0,
         4},
    };
    std::vector<std::string> modules;
    for (size_t k = 0; k < std::size(cases); ++k) {
        char mac[32];
        // The last address byte is k+1 in two hex digits, so the six modules end 01 to 06.
        std::snprintf(mac, sizeof mac, "00:E0:62:00:32:%02zX", k + 1);
        modules.push_back(R"({"mac":")" + std::string(mac) +
                          R"(","family":1,"platform":2,"generation":1,"setup":{"defaults":true,
            "items":{)" + oddNodeMapItems() +
                          "}}}");
    }
    startModules(modules);
    // The item codes of blocks 1 to 3 in order, indexed by block.
    const uint16_t blockItems[] = {DT_RXWX_NODE_ADDR_1, DT_RXWX_NODE_ADDR_2, DT_RXWX_NODE_ADDR_3};
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        host.clear();
        db().SetSelectedDevice(&device(k));
        int rows = -1;
        onModal<CPeerToPeerDlg>([&](CPeerToPeerDlg* dlg) {
            EXPECT_EQ(dlg->list()->topLevelItemCount(), 4);
            c.act(dlg, host);
            rows = dlg->list()->topLevelItemCount();
            press(dlg, "OK");
        });
        run(app::cmd::kPeerToPeer);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(writesTo(k).items, c.writes);
        // The expected map is the starting map with each case's changed entries applied over it.
        app::NodeMap expected = oddNodeMap();
        for (const auto& [index, entry] : c.changed)
            app::SetPeerEntry(expected, index, entry);
        for (size_t block = 0; block < app::kNodeMapBlocks; ++block) {
            const auto held = itemBytes(k, blockItems[block]);
            const auto want = nodeMapBlock(expected, block);
            const bool allUnused =
                std::all_of(want.begin(), want.end(), [](uint8_t b) { return b == 0xFF; });
            // When no entry reaches block 3, it must still be absent: nothing may have been
            // written there.
            if (block == 2 && allUnused) {
                EXPECT_FALSE(held) << "block 3 written"; // the module never held it
                continue;
            }
            EXPECT_EQ(held, want) << "block " << block + 1;
        }
        // Each Delete case asks exactly one question, whether answered yes or no.
        if (std::string(c.what).starts_with("Delete")) {
            EXPECT_EQ(host.boxes.size(), 1u) << "one question";
        }
    }
}
