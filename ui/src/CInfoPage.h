// The "Module Info" page: versions, switch setting and hardware revisions of the selected module,
// its six Ethernet counters, and the "Reset Stats" button.
#pragma once

#include "app/settings_pages.h"

#include <QWidget>

#include <array>

class CSettingsBar;
class QLineEdit;
class QPushButton;

class CInfoPage : public QWidget {
    Q_OBJECT

  public:
    explicit CInfoPage(CSettingsBar* bar);

    // Formats the twelve fields (all empty without a module).
    void setModule(app::CNetDevice* module);
    app::CNetDevice* module() const { return module_; }
    QString fieldText(size_t index) const;
    QPushButton* resetStatsButton() const { return resetStats_; }

  public slots:
    void updateWidgets();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void paintValuesAsStatic();

    CSettingsBar* bar_;
    app::CNetDevice* module_ = nullptr;
    std::array<QLineEdit*, app::kInfoFieldCount> values_{};
    QPushButton* resetStats_ = nullptr;
};
