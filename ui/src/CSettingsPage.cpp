/*
 * Lays out a page as a row of group boxes of flat buttons, one button per command id. Each button
 * is kept in buttons_ by its id so that updateWidgets can ask the bar whether its command is
 * enabled.
 */
#include "CSettingsPage.h"

#include "CSettingsBar.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CSettingsPage::CSettingsPage(CSettingsBar* bar, const std::vector<Group>& groups) : bar_(bar) {
    auto* row = new QHBoxLayout(this);
    for (const Group& g : groups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.title), this);
        auto* column = new QVBoxLayout(box);
        for (const uint32_t id : g.commands)
            column->addWidget(addButton(id, box));
        column->addStretch();
        // A stretch factor of 1 on every box gives the groups equal widths.
        row->addWidget(box, 1);
    }
}

QPushButton* CSettingsPage::addButton(uint32_t id, QWidget* box) {
    const QString text = bar_->buttonCaption(id);
    auto* button = new QPushButton(text, box);
    button->setFlat(true);
    // Flat, but still a button to the keyboard and to screen readers.
    button->setFocusPolicy(Qt::StrongFocus);
    // For example, a caption "Update Firmware..." is read out as "Update Firmware".
    button->setAccessibleName(QString(text).remove(QStringLiteral("...")));
    connect(button, &QPushButton::clicked, this, [this, id] { bar_->runCommand(id); });
    buttons_[id] = button;
    return button;
}

void CSettingsPage::setModule(app::CNetDevice* module) {
    module_ = module;
    updateWidgets();
}

QPushButton* CSettingsPage::button(uint32_t id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CSettingsPage::updateWidgets() {
    // Enabled state comes from the bar's command table alone; the stored module is not consulted
    // here.
    for (auto& [id, button] : buttons_)
        button->setEnabled(bar_->isCommandEnabled(id));
}
