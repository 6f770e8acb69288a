#include "CMainFrame.h"
#include "tessan_version.h"

#include "CChildView.h"
#include "CComPortDlg.h"
#include "CCommandActions.h"
#include "CLockKeyIndicators.h"
#include "CSearchAddressesDlg.h"
#include "CSettingsBar.h"
#include "ModuleDialogs.h"

#include "app/link_choices.h"
#include "app/module_commands.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// A window without a saved placement opens at this size, in average character widths and lines,
// so it fits the list's columns at any font size.
constexpr int kDefaultWidthChars = 150;
constexpr int kDefaultHeightLines = 36;

// The input dialog's label is not its field's buddy: the field and its line edit are named
// here, and the label made the buddy, so a screen reader hears what the field is for.
void nameForScreenReaders(QInputDialog& dialog, const QString& name) {
    auto* field = dialog.findChild<QComboBox*>();
    if (!field) return;
    field->setAccessibleName(name);
    if (field->lineEdit()) field->lineEdit()->setAccessibleName(name);
    if (auto* label = dialog.findChild<QLabel*>()) label->setBuddy(field);
}

} // namespace

// The help texts and the icon are compiled into this library; a static library's resources are
// registered by hand.
static void initResources() {
    Q_INIT_RESOURCE(tessan3);
}

CMainFrame::CMainFrame(app::Profile& profile, QWidget* parent)
    : QMainWindow(parent), profile_(profile), host_(this) {
    initResources();
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QString::fromUtf8(app::kAppTitle.data()));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tessan3.svg")));
    commands_ = new CCommandActions(table_, this);
    setCentralWidget(createClient());
    document_ = std::make_unique<app::CNetDB>(host_, profile_);
    document_->Initialize();
    document_->AddObserver(view_);
    commands_->setDocument(document_.get());
    addFrameCommands();
    createMenus();
    createToolBar();
    createStatusBar();
    createSettingsBar();
    view_->setDocument(document_.get());
    view_->setSettingsBar(bar_);
    view_->setCommands(commands_);
    bar_->setDocument(document_.get());
    view_->initialUpdate();
    bar_->ForgetShownFamily();
    bar_->UpdatePages();
    commands_->updateActions();
}

CMainFrame::~CMainFrame() {
    // Closing the link empties the list (hints 2 and 1) while the views still listen; then they
    // stop listening before the document goes.
    document_->CloseTransport();
    document_->RemoveObserver(view_);
    commands_->setDocument(nullptr);
    // The bars hide as the window goes; the command table (a member) is gone by then.
    disconnect(bar_, nullptr, commands_, nullptr);
    document_.reset();
}

QWidget* CMainFrame::createClient() {
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    filter_ = new QLineEdit(client);
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setPlaceholderText(QStringLiteral("Type to filter by name, address or module type"));
    filter_->setAccessibleName(QStringLiteral("Filter modules"));
    filter_->setClearButtonEnabled(true);
    view_ = new CChildView(client);
    layout->addWidget(filter_);
    layout->addWidget(view_, 1);
    setTabOrder(view_, filter_);
    connect(filter_, &QLineEdit::textChanged, view_, &CChildView::setFilterText);
    connect(view_, &CChildView::typed, this, [this](const QString& text) {
        filter_->setFocus();
        filter_->insert(text);
    });
    // Escape in the filter clears it and goes back to the list; Enter goes to the list.
    auto* clear =
        new QShortcut(QKeySequence(Qt::Key_Escape), filter_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(clear, &QShortcut::activated, this, [this] {
        filter_->clear();
        view_->setFocus();
    });
    connect(filter_, &QLineEdit::returnPressed, view_, qOverload<>(&QWidget::setFocus));
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, filter_, [this] {
        filter_->setFocus();
        filter_->selectAll();
    });
    return client;
}

void CMainFrame::addFrameCommands() {
    app::AddDocumentCommands(table_);
    app::AddModuleCommands(
        table_, [this](uint32_t id, app::CNetDB& db) { dialogs::RunModuleCommand(id, db, this); });
    showUpdateProgress();
    addWindowCommands();
    addViewCommands();
    // A command's prompt or note gives way to "Ready" once it has run.
    connect(commands_, &CCommandActions::finished, this, [this] { statusBar()->clearMessage(); });
}

// The updates, the backup and the address list show their progress in a dialog that cannot stop
// them, and the window takes no input meanwhile: the work keeps the modules it began with until it
// ends.
void CMainFrame::showUpdateProgress() {
    for (uint32_t id : {app::cmd::kUpdateFirmware, app::cmd::kUpdateBooter,
                        app::cmd::kBackupModules, app::cmd::kAssignAddresses}) {
        app::Command update = *table_.Find(id);
        const QString title =
            QString::fromStdString(app::ButtonCaption(update)).remove(QStringLiteral("..."));
        update.run = [this, title, run = update.run](app::CNetDB& db) {
            setModuleBeingWritten(true);
            host_.BeginProgressDialog(title);
            run(db);
            host_.EndProgressDialog();
            setModuleBeingWritten(false);
        };
        table_.Add(std::move(update));
    }
}

// The window's own commands, always available.
void CMainFrame::addWindowCommands() {
    auto add = [this](uint32_t id, const char* caption, const char* prompt,
                      std::function<void(app::CNetDB&)> run) {
        table_.Add({id, caption, prompt, std::move(run), {}, {}, {}});
    };
    add(app::cmd::kLiveUpdate, "Live &Update...",
        "Download most recent firmware and bootloaders from Veltrac Engineering's website",
        [this](app::CNetDB& db) { dialogs::RunLiveUpdate(db, host_, this); });
    add(app::cmd::kExport, "&Export...", "Exports node info to text file.",
        [this](app::CNetDB&) { view_->exportList(); });
    add(frame_cmd::kExit, "E&xit", "Quit the application\nExit", [this](app::CNetDB&) { close(); });
    add(frame_cmd::kAbout, "&About Tessan 3...", "Display program information and version\nAbout",
        [this](app::CNetDB&) { showAbout(); });
    add(frame_cmd::kBroadcastDestination, "&Broadcast Destination...",
        "Choose the network the search for modules is sent to",
        [this](app::CNetDB&) { chooseBroadcastDestination(); });
    add(frame_cmd::kSearchAddresses, "Search &Addresses...",
        "Choose the address ranges searched one address at a time, for modules behind routers",
        [this](app::CNetDB&) { chooseSearchAddresses(); });
    add(frame_cmd::kComPortDevices, "&COM Port Devices...", "Choose the device each COM port opens",
        [this](app::CNetDB&) { chooseComPortDevices(); });
}

// The bars' show-or-hide commands, checked while the bar is visible as the window will show it
// (also before the window itself is shown).
void CMainFrame::addViewCommands() {
    auto shown = [this](QWidget* CMainFrame::*bar) {
        return [this, bar](const app::CNetDB&) {
            return this->*bar && (this->*bar)->isVisibleTo(this);
        };
    };
    auto toggle = [this](QWidget* CMainFrame::*bar) {
        return [this, bar](app::CNetDB&) {
            (this->*bar)->setVisible(!(this->*bar)->isVisibleTo(this));
        };
    };
    auto add = [&](uint32_t id, const char* caption, const char* prompt,
                   QWidget* CMainFrame::*bar) {
        table_.Add({id, caption, prompt, toggle(bar), {}, shown(bar), {}});
    };
    add(frame_cmd::kToolbar, "&Toolbar", "Show or hide the toolbar\nToggle Toolbar",
        &CMainFrame::toolBarWidget_);
    add(frame_cmd::kStatusBar, "&Status Bar", "Show or hide the status bar\nToggle Status Bar",
        &CMainFrame::statusBarWidget_);
    add(app::cmd::kSettingsBar, "Settings &Bar",
        "Show or hide the settings bar\nToggle SettingsBar", &CMainFrame::settingsBarWidget_);
}

void CMainFrame::createMenus() {
    auto add = [this](QMenu* menu, uint32_t id) { menu->addAction(commands_->action(id)); };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    add(file, app::cmd::kLiveUpdate);
    add(file, app::cmd::kExport);
    add(file, app::cmd::kBackupModules);
    add(file, app::cmd::kAssignAddresses);
    file->addSeparator();
    add(file, frame_cmd::kExit);

    QMenu* network = menuBar()->addMenu(QStringLiteral("&Network"));
    QMenu* protocol = network->addMenu(QStringLiteral("&Protocol"));
    add(protocol, app::cmd::kIpx);
    add(protocol, app::cmd::kTcpIp);
    QMenu* serial = protocol->addMenu(QStringLiteral("&Serial"));
    for (uint8_t port = 1; port <= app::CNetDB::kMaxCommPort; ++port)
        add(serial, app::cmd::SerialCommand(port));
    add(network, app::cmd::kScan);
    commands_->find(app::cmd::kScan)->setShortcut(QKeySequence(Qt::Key_F5));
    network->addSeparator();
    add(network, frame_cmd::kBroadcastDestination);
    add(network, frame_cmd::kSearchAddresses);
    add(network, frame_cmd::kComPortDevices);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    add(view, frame_cmd::kToolbar);
    add(view, frame_cmd::kStatusBar);
    add(view, app::cmd::kSettingsBar);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, frame_cmd::kAbout);

    // Rules are asked again whenever a menu opens.
    for (QMenu* menu : {file, network, protocol, serial, view, help})
        connect(menu, &QMenu::aboutToShow, commands_, &CCommandActions::updateActions);
}

void CMainFrame::createToolBar() {
    toolBar_ = addToolBar(QStringLiteral("Toolbar"));
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->setMovable(false);
    toolBar_->addAction(commands_->find(app::cmd::kIpx));
    toolBar_->addAction(commands_->find(app::cmd::kTcpIp));
    toolBar_->addSeparator();
    QAction* scan = commands_->find(app::cmd::kScan);
    scan->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    toolBar_->addAction(scan);
    toolBar_->addSeparator();
    QAction* about = commands_->find(frame_cmd::kAbout);
    about->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    toolBar_->addAction(about);
    toolBarWidget_ = toolBar_;
}

void CMainFrame::createStatusBar() {
    ready_ = new QLabel(QStringLiteral("Ready"), statusBar());
    statusBar()->addWidget(ready_, 1);
    lockKeys_ = new CLockKeyIndicators(statusBar());
    statusBarWidget_ = statusBar();
    host_.setStatusBar(statusBar());
}

void CMainFrame::createSettingsBar() {
    bar_ = new CSettingsBar(commands_, this);
    addDockWidget(Qt::BottomDockWidgetArea, bar_);
    // The bar starts at its own size: as tall as its tallest page, across the whole window.
    resizeDocks({bar_}, {bar_->sizeHint().height()}, Qt::Vertical);
    settingsBarWidget_ = bar_;
    // Closing the bar from its title bar un-checks the View item.
    connect(bar_, &QDockWidget::visibilityChanged, commands_, &CCommandActions::updateActions);
}

QString CMainFrame::statusText() const {
    const QString message = statusBar()->currentMessage();
    return message.isEmpty() ? ready_->text() : message;
}

void CMainFrame::showPlaced() {
    const auto saved = profile_.GetBinary(app::kSettingsSection, kWindowPositionValue);
    const bool restored =
        saved && restoreGeometry(QByteArray(reinterpret_cast<const char*>(saved->data()),
                                            static_cast<qsizetype>(saved->size())));
    if (!restored)
        resize(fontMetrics().averageCharWidth() * kDefaultWidthChars,
               fontMetrics().lineSpacing() * kDefaultHeightLines);
    // A window closed minimised comes back shown normally.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}

void CMainFrame::savePlacement() {
    const QByteArray bytes = saveGeometry();
    profile_.WriteBinary(app::kSettingsSection, kWindowPositionValue,
                         std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (writing_) {
        event->ignore();
        return;
    }
    savePlacement();
    event->accept();
}

// Menus, toolbar, filter, settings bar and list refuse input; the list keeps painting.
void CMainFrame::setModuleBeingWritten(bool writing) {
    writing_ = writing;
    for (QWidget* w : {static_cast<QWidget*>(menuBar()), static_cast<QWidget*>(toolBar_),
                       static_cast<QWidget*>(filter_), static_cast<QWidget*>(bar_)})
        w->setEnabled(!writing);
    view_->setLocked(writing);
}

void CMainFrame::chooseBroadcastDestination() {
    const QString current = QString::fromStdString(
        profile_.GetString(app::kSettingsSection, app::kBroadcastValue).value_or(""));
    QStringList items{QString()};
    for (const app::InterfaceBroadcast& i : app::InterfaceBroadcasts())
        items << QStringLiteral("%1 (%2, %3)")
                     .arg(QString::fromStdString(i.broadcast),
                          QString::fromStdString(i.interfaceName),
                          QString::fromStdString(i.address));
    if (!current.isEmpty() && !items.contains(current)) items.insert(1, current);
    // An offered network names its interface after its address: "192.168.1.255 (eth0, ...)".
    static const QRegularExpression interfaceNote(QStringLiteral("\\s*\\([^)]*\\)"));
    QString text = current;
    for (;;) {
        QInputDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Broadcast Destination"));
        dialog.setLabelText(
            QStringLiteral("Send the search for modules to a network of this computer (its "
                           "directed broadcast) or to an address you type (a.b.c.d or "
                           "a.b.c.d:port).\nFor several networks, give one for each, separated "
                           "by commas. Leave it empty to send to every network "
                           "(255.255.255.255)."));
        dialog.setComboBoxItems(items);
        dialog.setComboBoxEditable(true);
        dialog.setTextValue(text); // a refused text comes back to be mended
        nameForScreenReaders(dialog, QStringLiteral("Broadcast destination"));
        if (dialog.exec() != QDialog::Accepted) return;
        text = dialog.textValue().remove(interfaceNote).trimmed();
        if (app::IsBroadcastDestination(text.toStdString())) break;
        host_.MessageBox("\"" + text.toStdString() +
                             "\" is not an address: type a.b.c.d or a.b.c.d:port, with a port "
                             "from 1 to 65535, or up to " +
                             std::to_string(NLI_MAX_BROADCASTS) + " of them separated by commas.",
                         "Broadcast Destination", app::Buttons::Ok, app::Icon::Exclamation);
    }
    if (text == current) return; // as it was: nothing to store, no reason to search again
    profile_.WriteString(app::kSettingsSection, app::kBroadcastValue, text.toStdString());
    if (document_->protocol() != PROTOCOL_SERIAL) document_->Rescan();
}

void CMainFrame::chooseSearchAddresses() {
    CSearchAddressesDlg dialog(profile_, host_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (document_->protocol() != PROTOCOL_SERIAL) document_->Rescan();
}

void CMainFrame::chooseComPortDevices() {
    CComPortDlg dialog(profile_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.save();
    if (document_->protocol() == PROTOCOL_SERIAL) document_->Rescan();
}

void CMainFrame::showAbout() {
    QMessageBox::about(
        this, QStringLiteral("About Tessan 3"),
        QStringLiteral("<p><b>Tessan 3</b> for Linux, version %1</p>"
                       "<p>Finds the communication modules on a network or serial link, shows "
                       "and edits their settings, and updates their firmware.</p>"
                       "<p>Veltrac Engineering</p>")
            .arg(QStringLiteral(TESSAN_VERSION)));
}
