/*
 * Shows one push button per slot of each base, loaded from the device's base definition on open
 * and written back on OK. Slot states live in states_, indexed by base * kSlotsPerBase + slot, and
 * draw turns one state into its button's text and enabled flag. A left click advances a state with
 * app::NextBaseConfigState. A right click opens the single menu built by fillMenu, whose chosen
 * command app::BaseConfigMenuState turns into a state. accept compares states_ with the copy taken
 * at load and writes only when they differ.
 */
#include "CBaseConfigDlg.h"

#include "DialogSupport.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using dialogs::qs;

namespace {

// Each paragraph becomes its own word-wrapped label in the introduction frame.
const char* const kIntroduction[] = {
    "The KP405 architecture does not provide the Q4-NBX with enough information to distinguish "
    "between Discrete I/O modules and Analog I/O modules.",
    "To allow for proper operation of your analog modules, please use the matrix below to "
    "describe the type and placement of any analog modules to the Q4-NBX.",
    "Left-click the button(s) corresponding to the location of your analog module(s) to cycle "
    "through the options, OR right-click on each button to select from a menu of options.",
};

// Slot buttons hold two lines of the longest module text.
QSize slotButtonSize(const QPushButton* b) {
    const QFontMetrics m = b->fontMetrics();
    const int width = m.horizontalAdvance(QStringLiteral("G4-08THM-nW"));
    return {width, m.lineSpacing() * 2};
}

} // namespace

CBaseConfigDlg::CBaseConfigDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device), menu_(new QMenu(this)) {
    setWindowTitle(QStringLiteral("Q4-NBX Base Configuration"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(introduction());
    layout->addLayout(slotGrid());
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("Ok")));
    // These run after the grid is built: load draws through buttons_, which makeSlotButton fills
    // while slotGrid runs.
    fillMenu();
    load();
}

QGroupBox* CBaseConfigDlg::introduction() {
    auto* frame = new QGroupBox;
    auto* intro = new QVBoxLayout(frame);
    for (const char* text : kIntroduction) {
        auto* label = new QLabel(QString::fromUtf8(text));
        label->setWordWrap(true);
        intro->addWidget(label);
    }
    return frame;
}

QGridLayout* CBaseConfigDlg::slotGrid() {
    auto* grid = new QGridLayout;
    // Row 0 holds the slot headings and column 0 the base headings, so the button for base b, slot
    // s sits at grid cell (b + 1, s + 1).
    for (int slot = 0; slot < app::kSlotsPerBase; ++slot)
        grid->addWidget(new QLabel(QStringLiteral("Slot %1").arg(slot)), 0, slot + 1,
                        Qt::AlignHCenter);
    for (int base = 0; base < app::kBases; ++base) {
        grid->addWidget(new QLabel(QStringLiteral("Base %1").arg(base)), base + 1, 0);
        for (int slot = 0; slot < app::kSlotsPerBase; ++slot)
            grid->addWidget(makeSlotButton(base, slot), base + 1, slot + 1);
    }
    return grid;
}

// A slot's button: a click cycles through the options, a right-click offers them as a menu.
QPushButton* CBaseConfigDlg::makeSlotButton(int base, int slot) {
    // This one flat index keys buttons_, states_ and kBaseConfigButtonIds alike. For example, base
    // 1, slot 2 is kSlotsPerBase + 2.
    const auto index = static_cast<size_t>(base * app::kSlotsPerBase + slot);
    auto* b = new QPushButton;
    b->setObjectName(QStringLiteral("slot%1").arg(app::kBaseConfigButtonIds[index]));
    b->setAccessibleName(QStringLiteral("Base %1 Slot %2").arg(base).arg(slot));
    // Not auto-default, so Enter in the dialog does not press whichever slot button has focus.
    b->setAutoDefault(false);
    const QSize inner = slotButtonSize(b);
    const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin);
    // The minimum size is the text area plus the style's button margin on each side.
    b->setMinimumSize(inner.width() + 2 * margin, inner.height() + 2 * margin);
    b->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(b, &QPushButton::clicked, this, [this, index] { clicked(index); });
    connect(b, &QPushButton::customContextMenuRequested, this,
            [this, index, b](const QPoint& p) { contextMenu(index, b->mapToGlobal(p)); });
    buttons_[index] = b;
    return b;
}

void CBaseConfigDlg::fillMenu() {
    for (size_t row = 0; row < app::kAnalogModules.size(); ++row) {
        QAction* a = menu_->addAction(qs(app::kAnalogModules[row].menuText));
        // Each action carries its row plus one as its command, so the first entry is command 1. A
        // separator follows any row listed in kBaseConfigMenuSeparatorsAfter.
        a->setData(static_cast<int>(row + 1));
        for (int after : app::kBaseConfigMenuSeparatorsAfter)
            if (static_cast<size_t>(after) == row) menu_->addSeparator();
    }
}

void CBaseConfigDlg::load() {
    // Zero-filled before the read. shownStates_ keeps the loaded states for accept's comparison.
    std::array<int16_t, app::kBaseConfigSlots> values{};
    device_.ReadBaseConfig(values);
    states_ = shownStates_ = app::BaseConfigStatesFrom(values);
    for (size_t k = 0; k < buttons_.size(); ++k)
        draw(k);
}

void CBaseConfigDlg::draw(size_t index) {
    const int8_t state = states_[index];
    QPushButton* b = buttons_[index];
    // Intelligent and negative (empty) states get a fixed label and a disabled button, so neither
    // a click nor the menu changes them. Other states index kAnalogModules for their text.
    if (state == app::kSlotIntelligent || state < 0) {
        b->setText(state == app::kSlotIntelligent ? QStringLiteral("Intelligent")
                                                  : QStringLiteral("Empty"));
        b->setEnabled(false);
        return;
    }
    b->setText(qs(app::kAnalogModules[static_cast<size_t>(state)].buttonText));
    b->setEnabled(true);
}

void CBaseConfigDlg::clicked(size_t index) {
    // Ignored while a slot menu is open, so a click delivered during the menu's event loop cannot
    // change a state.
    if (menuOpen_) return;
    states_[index] = app::NextBaseConfigState(states_[index]);
    draw(index);
}

void CBaseConfigDlg::chooseFromMenu(size_t index, int command) {
    states_[index] = app::BaseConfigMenuState(states_[index], command);
    draw(index);
}

void CBaseConfigDlg::contextMenu(size_t index, const QPoint& at) {
    // Empty slots (negative states) get no menu. menuOpen_ prevents a second menu from opening
    // inside the first one's exec.
    if (states_[index] < 0 || menuOpen_) return;
    QPushButton* b = buttons_[index];
    // The slot being edited becomes the default button and takes focus while its menu is open.
    b->setDefault(true);
    b->setFocus(Qt::OtherFocusReason);
    menuOpen_ = true;
    // exec blocks in its own event loop and returns null when the menu is dismissed, in which case
    // the state stays as it was.
    const QAction* chosen = menu_->exec(at);
    menuOpen_ = false;
    if (chosen) chooseFromMenu(index, chosen->data().toInt());
}

// The written definition replaces the module's whole one (discrete modules and all), so a
// matrix left as loaded is not written.
void CBaseConfigDlg::accept() {
    if (states_ != shownStates_) device_.WriteBaseConfig(app::BaseConfigValuesFrom(states_));
    QDialog::accept();
}
