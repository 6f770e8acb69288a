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
        for (const Button& b : g.buttons) {
            auto* button = new QPushButton(QString::fromUtf8(b.text), box);
            button->setFlat(true);
            // Flat, but still a button to the keyboard and to screen readers.
            button->setFocusPolicy(Qt::StrongFocus);
            button->setAccessibleName(QString::fromUtf8(b.text).remove(QStringLiteral("...")));
            const uint32_t id = b.id;
            connect(button, &QPushButton::clicked, this, [this, id] { bar_->runCommand(id); });
            column->addWidget(button);
            buttons_[id] = button;
        }
        column->addStretch();
        row->addWidget(box, 1);
    }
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
    for (auto& [id, button] : buttons_)
        button->setEnabled(bar_->isCommandEnabled(id));
}
