/*
 * Places a line edit beside a column of up and down arrow buttons. The buttons and the Up and Down
 * keys in the edit both go through stepBy(), which parses the text, adds the step and clamps the
 * result to the range.
 */
#include "CSpinEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CSpinEdit::CSpinEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edit_, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(0);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // Holding a button keeps stepping. The buttons take no focus, so clicking them leaves the
        // caret in the edit, and the Ignored height lets the column shrink to the edit's height.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        buttons->addWidget(b);
    }
    up_->setAccessibleName(QStringLiteral("Up"));
    down_->setAccessibleName(QStringLiteral("Down"));
    row->addLayout(buttons);
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    edit_->installEventFilter(this);
    // FieldLabel finds the edit through this proxy and gives it the field's accessible name.
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CSpinEdit::setRange(long long minimum, long long maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

QString CSpinEdit::text() const {
    return edit_->text();
}

void CSpinEdit::setText(const QString& text) {
    edit_->setText(text);
}

void CSpinEdit::stepBy(int steps) {
    bool ok = false;
    long long v = edit_->text().trimmed().toLongLong(&ok);
    // Text that is not a number starts from the minimum; e.g. with a range of 0 to 100, "abc"
    // stepped up becomes 1, and "150" stepped up is clamped to 100.
    if (!ok) v = minimum_;
    v = std::clamp(v + steps, minimum_, maximum_);
    edit_->setText(QString::number(v));
    edit_->selectAll();
}

bool CSpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            // Returning true keeps the key from reaching the line edit.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
