// A settings page of the settings bar: group boxes of flat command buttons. The page handles only
// its own buttons, hands each to the bar, and asks the bar's rules which are enabled.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class CSettingsBar;
class QPushButton;

namespace app {
class CNetDevice;
}

class CSettingsPage : public QWidget {
    Q_OBJECT

  public:
    struct Group {
        const char* title;
        std::vector<uint32_t> commands; // each a button captioned by the command table
    };

    CSettingsPage(CSettingsBar* bar, const std::vector<Group>& groups);

    void setModule(app::CNetDevice* module);
    app::CNetDevice* module() const { return module_; }
    // The button of a command; null when the page has none.
    QPushButton* button(uint32_t id) const;
    bool handles(uint32_t id) const { return buttons_.count(id) != 0; }

  public slots:
    void updateWidgets();

  private:
    QPushButton* addButton(uint32_t id, QWidget* box);

    CSettingsBar* bar_;
    app::CNetDevice* module_ = nullptr;
    std::map<uint32_t, QPushButton*> buttons_;
};
