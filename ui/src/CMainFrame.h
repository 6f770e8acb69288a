// The main window: the device list as its client, the document, the menus, toolbar and status
// bar, and the settings bar docked along the bottom. It keeps its placement in the profile.
#pragma once

#include "CQtHost.h"

#include "app/commands.h"
#include "app/net_db.h"
#include "app/profile.h"

#include <QMainWindow>

#include <memory>

class CChildView;
class CCommandActions;
class CLockKeyIndicators;
class CSettingsBar;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;

// Command ids of the frame (the framework's) and of the Linux additions to the Network menu.
namespace frame_cmd {
inline constexpr uint32_t kAbout = 57664;
inline constexpr uint32_t kExit = 57665;
inline constexpr uint32_t kToolbar = 59392;
inline constexpr uint32_t kStatusBar = 59393;
inline constexpr uint32_t kBroadcastDestination = 32800;
inline constexpr uint32_t kComPortDevices = 32801;
inline constexpr uint32_t kSearchAddresses = 32802;
} // namespace frame_cmd

inline constexpr std::string_view kWindowPositionValue = "Window Position";

class CMainFrame : public QMainWindow {
    Q_OBJECT

  public:
    // Creates the list, the document (opening the link and scanning), then the bars.
    explicit CMainFrame(app::Profile& profile, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Shows the window with the placement saved when it last closed (normally without one).
    void showPlaced();
    void savePlacement();

    app::CNetDB& document() { return *document_; }
    CChildView* deviceList() const { return view_; }
    CSettingsBar* settingsBar() const { return bar_; }
    CCommandActions* commands() const { return commands_; }
    CQtHost& host() { return host_; }
    QLineEdit* filterField() const { return filter_; }
    QToolBar* toolBar() const { return toolBar_; }
    CLockKeyIndicators* lockKeyIndicators() const { return lockKeys_; }
    // What the status bar's message pane shows now ("Ready" when idle).
    QString statusText() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* createClient();
    void addFrameCommands();
    void showUpdateProgress();
    void addWindowCommands();
    void addViewCommands();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void createSettingsBar();
    void chooseBroadcastDestination();
    void chooseSearchAddresses();
    void chooseComPortDevices();
    void showAbout();
    void setModuleBeingWritten(bool writing);

    app::Profile& profile_;
    CQtHost host_;
    app::CommandTable table_;
    CCommandActions* commands_ = nullptr;
    CChildView* view_ = nullptr;
    QLineEdit* filter_ = nullptr;
    std::unique_ptr<app::CNetDB> document_;
    QToolBar* toolBar_ = nullptr;
    QLabel* ready_ = nullptr;
    CLockKeyIndicators* lockKeys_ = nullptr;
    CSettingsBar* bar_ = nullptr;
    // The three bars the View menu toggles, as plain widgets for its rules.
    QWidget* toolBarWidget_ = nullptr;
    QWidget* statusBarWidget_ = nullptr;
    QWidget* settingsBarWidget_ = nullptr;
    bool writing_ = false;
};
