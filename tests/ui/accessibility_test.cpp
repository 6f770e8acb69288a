// labels: gui
// What a screen reader gets: the main window with every family's pages in front, and every
// dialog, walked through Qt's accessibility interfaces. Each control a person can use must have a
// name, and each value the window shows (a version, a counter, a field's text, a choice) must be
// readable through its interface, not only painted.
#include "ui_fixture.h"

#include "CBaseConfigDlg.h"
#include "CComPortDlg.h"
#include "CCommandActions.h"
#include "CEmailConfigDlg.h"
#include "CGeneralSettingsDlg.h"
#include "CInfoPage.h"
#include "CLcmAdvancedDlg.h"
#include "CLiveUpdateDlg.h"
#include "CLockKeyIndicators.h"
#include "CPeerEntryDlg.h"
#include "CPeerToPeerDlg.h"
#include "CSearchAddressesDlg.h"
#include "CSelectLcmDlg.h"
#include "CSerialPortDlg.h"
#include "CShowBaseContentsDlg.h"
#include "CUpdateProgressDlg.h"
#include "CZtAdvancedDlg.h"

#include "app/live_update_settings.h"
#include "app/module_commands.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace {

using uitest::UiFixture;

// One module of each kind whose pages or dialogs differ.
const char* kPlant = R"({"modules":[
  {"mac":"00:E0:62:00:30:01","family":1,"platform":2,"generation":0,"name":"LCM one",
   "setup":{"defaults":true}},
  {"mac":"00:E0:62:00:30:02","family":1,"platform":4,"generation":1,"name":"LCM two",
   "setup":{"defaults":true}},
  {"mac":"00:E0:62:00:30:03","family":0,"platform":2,"generation":1,"name":"Q2 base",
   "bases":[{"base":0,"slots":[{"module":191,"bitInputs":16},{"module":253,"bitOutputs":8}]}]},
  {"mac":"00:E0:62:00:30:04","family":0,"platform":4,"generation":0,"name":"Q4 base"},
  {"mac":"00:E0:62:00:30:05","family":6,"platform":1,"generation":0,"name":"Panel"},
  {"mac":"00:E0:62:00:30:06","family":2,"platform":4,"generation":0,"name":"Controller"},
  {"mac":"00:E0:62:00:30:07","family":5,"platform":0,"generation":0,"name":"Unknown"}
]})";

QString plain(QString text) {
    text.remove(QLatin1Char('&'));
    return text.simplified();
}

// Roles a person acts on or reads a value from: each needs a name.
bool needsName(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ColumnHeader:
    case QAccessible::ProgressBar:
    case QAccessible::HotkeyField:
        return true;
    default:
        return false;
    }
}

// The text a widget shows as its value or caption; empty for widgets that show none.
QString shownText(QObject* object) {
    if (auto* w = qobject_cast<QLineEdit*>(object))
        return w->echoMode() == QLineEdit::Normal ? w->text() : QString();
    if (auto* w = qobject_cast<QLabel*>(object)) {
        if (!w->pixmap().isNull()) return {};
        const bool rich = w->textFormat() == Qt::RichText ||
                          (w->textFormat() == Qt::AutoText && Qt::mightBeRichText(w->text()));
        if (!rich) return w->text();
        QTextDocument document;
        document.setHtml(w->text());
        return document.toPlainText();
    }
    if (auto* w = qobject_cast<QComboBox*>(object)) return w->currentText();
    if (auto* w = qobject_cast<QAbstractSpinBox*>(object)) return w->text();
    if (auto* w = qobject_cast<QPlainTextEdit*>(object)) return w->toPlainText();
    if (auto* w = qobject_cast<QTextEdit*>(object)) return w->toPlainText();
    if (auto* w = qobject_cast<QProgressBar*>(object))
        return w->maximum() > w->minimum() ? QString::number(w->value()) : QString();
    return {};
}

// Walks an accessibility tree and lists what a screen reader could not get.
class Walk {
  public:
    QStringList problems;
    int valuesRead = 0; // widgets whose shown text was found through their interface

    void visit(QAccessibleInterface* a, const QString& where) {
        if (!a || !a->isValid() || a->state().invisible) return;
        const QString caption = captionOf(a);
        const QString here =
            where + QStringLiteral(" > ") + (caption.isEmpty() ? roleName(a) : caption);
        if (needsName(a->role()) && caption.isEmpty())
            problems << here + QStringLiteral(": no name (") + roleName(a) + QStringLiteral(")");
        checkValue(a, here);
        for (int k = 0; k < a->childCount(); ++k)
            visit(a->child(k), here);
    }

  private:
    static QString roleName(QAccessibleInterface* a) {
        const char* className = a->object() ? a->object()->metaObject()->className() : "item";
        return QStringLiteral("role %1, %2").arg(a->role()).arg(QString::fromUtf8(className));
    }

    // What a screen reader calls the control: its name, unless that is only the value it shows
    // (Qt names a combo box by its current text on this platform), else the label whose buddy
    // it is.
    static QString captionOf(QAccessibleInterface* a) {
        const QString name = plain(a->text(QAccessible::Name));
        const QString shown = a->object() ? plain(shownText(a->object())) : QString();
        if (!name.isEmpty() && (name != shown || qobject_cast<QLabel*>(a->object()))) return name;
        for (const auto& [label, relation] : a->relations(QAccessible::Label)) {
            const QString text = plain(label->text(QAccessible::Name));
            if (!text.isEmpty()) return text;
        }
        return {};
    }

    // Everything the interface tells: name, value, description and its text.
    static QString told(QAccessibleInterface* a) {
        QStringList parts{a->text(QAccessible::Name), a->text(QAccessible::Value),
                          a->text(QAccessible::Description)};
        if (QAccessibleTextInterface* t = a->textInterface())
            parts << t->text(0, t->characterCount());
        if (QAccessibleValueInterface* v = a->valueInterface())
            parts << v->currentValue().toString();
        return plain(parts.join(QLatin1Char('\n')));
    }

    void checkValue(QAccessibleInterface* a, const QString& here) {
        // A push button's text is its caption, which the name check covers (some carry a
        // shorter name: "General" for "General...").
        if (!a->object() || qobject_cast<QAbstractButton*>(a->object())) return;
        const QString shown = plain(shownText(a->object()));
        if (shown.isEmpty()) return;
        const QString heard = told(a);
        if (!heard.contains(shown))
            problems << here + QStringLiteral(": shows \"") + shown +
                            QStringLiteral("\" but a screen reader gets only \"") + heard +
                            QStringLiteral("\"");
        else
            ++valuesRead;
    }
};

class AccessibilityTest : public UiFixture {
  protected:
    void SetUp() override {
        startJson(kPlant);
        open();
    }

    app::CNetDevice& module(const char* address) {
        const int row = rowOf(address);
        EXPECT_GE(row, 0) << address;
        return *list().deviceAtRow(row);
    }

    // Walks a widget's tree; the test fails with every problem found, under the given name.
    Walk walk(QWidget* top, const QString& what) {
        top->show();
        QApplication::processEvents();
        Walk w;
        w.visit(QAccessible::queryAccessibleInterface(top), what);
        EXPECT_TRUE(w.problems.isEmpty()) << w.problems.join(QLatin1Char('\n')).toStdString();
        return w;
    }

    // A modal dialog the window opens from a command: walked, then closed.
    void walkModal(uint32_t command, const QString& what) {
        bool walked = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            walk(modal, what);
            walked = true;
            modal->close();
        });
        frame().commands()->run(command);
        EXPECT_TRUE(walked) << what.toStdString() << " did not open";
    }
};

TEST_F(AccessibilityTest, MainWindowWithEveryPageInFront) {
    int valuesRead = 0;
    for (const char* address : {"00 E0 62 00 30 01", "00 E0 62 00 30 02", "00 E0 62 00 30 03",
                                "00 E0 62 00 30 05", "00 E0 62 00 30 07"}) {
        list().selectRow(rowOf(address));
        QApplication::processEvents();
        QTabWidget* tabs = bar().tabs();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            valuesRead += walk(&frame(), QStringLiteral("%1, %2").arg(QString::fromUtf8(address),
                                                                      tabs->tabText(tab)))
                              .valuesRead;
        }
    }
    EXPECT_GT(valuesRead, 0) << "the walk read no value at all";

    // The module's versions are read through the info page's fields, with their captions.
    list().selectRow(rowOf("00 E0 62 00 30 02"));
    QApplication::processEvents();
    bar().tabs()->setCurrentWidget(bar().page(app::SettingsPage::Info));
    const QString version = bar().infoPage()->fieldText(0);
    ASSERT_FALSE(version.isEmpty());
    bool heard = false;
    std::function<void(QAccessibleInterface*)> find = [&](QAccessibleInterface* a) {
        if (!a) return;
        if (a->text(QAccessible::Name) == QStringLiteral("Firmware Rev"))
            heard = a->text(QAccessible::Value) == version;
        for (int k = 0; k < a->childCount(); ++k)
            find(a->child(k));
    };
    find(QAccessible::queryAccessibleInterface(&frame()));
    EXPECT_TRUE(heard) << "\"Firmware Rev\" does not carry " << version.toStdString();
}

TEST_F(AccessibilityTest, MenusAndStatusBarIndicators) {
    for (QAction* menu : frame().menuBar()->actions()) {
        ASSERT_NE(menu->menu(), nullptr);
        menu->menu()->popup(frame().mapToGlobal(QPoint(0, 0)));
        walk(menu->menu(), plain(menu->text()));
        menu->menu()->hide();
    }
    CLockKeyIndicators* keys = frame().lockKeyIndicators();
    ASSERT_NE(keys, nullptr);
    for (auto key : {CLockKeyIndicators::CapsLock, CLockKeyIndicators::NumLock,
                     CLockKeyIndicators::ScrollLock}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(keys->pane(key));
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(a->text(QAccessible::Description).isEmpty()) << "its state is not told";
    }
}

// Every dialog of the window, as it opens for a module that has it.
TEST_F(AccessibilityTest, EveryDialog) {
    app::CNetDB& db = frame().document();
    app::CNetDevice& lcm1 = module("00 E0 62 00 30 01");
    app::CNetDevice& lcm2 = module("00 E0 62 00 30 02");
    app::CNetDevice& nbx2 = module("00 E0 62 00 30 03");
    app::CNetDevice& nbx4 = module("00 E0 62 00 30 04");
    app::CNetDevice& zt = module("00 E0 62 00 30 05");
    struct Dialog {
        const char* name;
        std::function<QWidget*()> make;
    };
    const Dialog dialogs[] = {
        {"General Settings, first generation", [&] { return new CGeneralSettingsDlg(lcm1); }},
        {"General Settings, second generation", [&] { return new CGeneralSettingsDlg(lcm2); }},
        {"Serial Port, first generation", [&] { return new CSerialPortDlg(nbx4); }},
        {"Serial Port, second generation", [&] { return new CSerialPortDlg(nbx2); }},
        {"I/O Base", [&] { return new CBaseConfigDlg(nbx4); }},
        {"Show Base Contents", [&] { return new CShowBaseContentsDlg(nbx2); }},
        {"LCM Advanced", [&] { return new CLcmAdvancedDlg(lcm1); }},
        {"ZT Advanced", [&] { return new CZtAdvancedDlg(zt); }},
        {"Peer to Peer", [&] { return new CPeerToPeerDlg(lcm2); }},
        {"Peer entry", [&] { return new CPeerEntryDlg(lcm2, app::UnusedPeerEntry()); }},
        {"Select LCM", [&] { return new CSelectLcmDlg(db); }},
        {"EMail Config", [&] { return new CEmailConfigDlg(lcm2); }},
        {"Live Update",
         [&] {
             return new CLiveUpdateDlg(app::LiveUpdateSettingsFromProfile(profile), frame().host());
         }},
        {"COM Port Devices", [&] { return new CComPortDlg(profile, &frame()); }},
        {"Search Addresses",
         [&] { return new CSearchAddressesDlg(profile, frame().host(), &frame()); }},
        {"Update progress",
         [&] {
             auto* d = new CUpdateProgressDlg(QStringLiteral("Update Firmware"), &frame());
             d->setProgress(QStringLiteral("writing and verifying"), 300, 1000);
             return d;
         }},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<QWidget> dialog(d.make());
        walk(dialog.get(), QString::fromUtf8(d.name));
    }
    walkModal(frame_cmd::kAbout, QStringLiteral("About"));
    walkModal(frame_cmd::kBroadcastDestination, QStringLiteral("Broadcast Destination"));
    walkModal(frame_cmd::kSearchAddresses, QStringLiteral("Search Addresses"));
}

} // namespace
