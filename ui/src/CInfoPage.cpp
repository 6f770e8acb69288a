/*
 * Builds the module info page with one read-only field per info label: the first
 * kGeneralInfoFields go in the General group and the rest in the Ethernet Stats group, above a
 * button that runs the reset-stats command through the settings bar. setModule fills the fields
 * from the core's texts for the module, and updateWidgets enables the button by the bar's rule for
 * that command. The fields take the page's window colour, painted again on each palette change.
 */
#include "CInfoPage.h"

#include "CSettingsBar.h"

#include "app/module_commands.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace {

// Two label-value pairs per row, the values sunken and centred. A value is a read-only field, so
// a screen reader hears its caption as its name and the value as its text.
void addField(QGridLayout* grid, int index, std::string_view label, QLineEdit* value) {
    auto* caption =
        new QLabel(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    caption->setBuddy(value);
    value->setReadOnly(true);
    value->setAlignment(Qt::AlignCenter);
    // The name drops the caption's last character, so "Speed:" would name its field "Speed".
    value->setAccessibleName(caption->text().chopped(1));
    // Eight zeros' width keeps an eight-digit value readable in any font.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
    // Even indices take grid columns 0 and 1 and odd ones take 2 and 3; index 5, for example,
    // lands on row 2 with its caption in column 2 and its value in column 3.
    const int row = index / 2, column = (index % 2) * 2;
    grid->addWidget(caption, row, column);
    grid->addWidget(value, row, column + 1);
}

} // namespace

CInfoPage::CInfoPage(CSettingsBar* bar) : bar_(bar) {
    setObjectName(QStringLiteral("infoPage"));
    auto* general = new QGroupBox(QStringLiteral("General Info"), this);
    auto* stats = new QGroupBox(QStringLiteral("Ethernet Stats"), this);
    auto* generalGrid = new QGridLayout(general);
    auto* statsColumn = new QVBoxLayout(stats);
    auto* statsGrid = new QGridLayout;
    statsColumn->addLayout(statsGrid);
    for (size_t k = 0; k < app::kInfoFieldCount; ++k) {
        values_[k] = new QLineEdit(this);
        // Stats fields restart their index at 0 so they fill their own grid from the top.
        const bool isGeneral = k < app::kGeneralInfoFields;
        addField(isGeneral ? generalGrid : statsGrid,
                 static_cast<int>(isGeneral ? k : k - app::kGeneralInfoFields),
                 app::kInfoFieldLabels[k], values_[k]);
    }
    for (QGridLayout* grid : {generalGrid, statsGrid}) {
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
        grid->setRowStretch(grid->rowCount(), 1); // rows keep their height; space goes below
    }
    resetStats_ = new QPushButton(bar_->buttonCaption(app::cmd::kResetStats), stats);
    resetStats_->setFlat(true);
    resetStats_->setFocusPolicy(Qt::StrongFocus);
    connect(resetStats_, &QPushButton::clicked, this,
            [this] { bar_->runCommand(app::cmd::kResetStats); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(resetStats_);
    statsColumn->addLayout(buttonRow);
    statsColumn->addStretch();

    auto* row = new QHBoxLayout(this);
    row->addWidget(general, 1);
    row->addWidget(stats, 1);
    paintValuesAsStatic();
}

// The values are shown, not edited: their fields take the page's background, in any theme.
void CInfoPage::paintValuesAsStatic() {
    QPalette shown = palette();
    shown.setBrush(QPalette::Base, shown.window());
    for (QLineEdit* value : values_)
        value->setPalette(shown);
}

void CInfoPage::changeEvent(QEvent* event) {
    // The fields hold an explicit palette, so they only follow a new theme when it is set again
    // here.
    if (event->type() == QEvent::PaletteChange) paintValuesAsStatic();
    QWidget::changeEvent(event);
}

void CInfoPage::setModule(app::CNetDevice* module) {
    module_ = module;
    const auto texts = app::InfoFieldTexts(module);
    // Only as many fields are written as the core returns texts.
    for (size_t k = 0; k < texts.size(); ++k)
        values_[k]->setText(QString::fromStdString(texts[k]));
    updateWidgets();
}

QString CInfoPage::fieldText(size_t index) const {
    // An index past the last field gives an empty string.
    return index < values_.size() ? values_[index]->text() : QString();
}

void CInfoPage::updateWidgets() {
    resetStats_->setEnabled(bar_->isCommandEnabled(app::cmd::kResetStats));
}
