/*
 * Keeps four line edits in step as one dotted-quad entry: every edit of an octet goes through
 * edited, which splits the text at dots and rewrites this octet and the following ones through
 * octetText. Each octet therefore holds at most three digits and a value no larger than 255. An
 * event filter on the four edits moves the cursor between octets on Backspace, Left, Right and
 * Space, while address and setAddress convert between the edits and an app::Ip4.
 */
#include "CIpAddressEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>

namespace {

constexpr int kOctetDigits = 3;
constexpr int kOctetMax = 255;

// Strips everything but digits, keeps the first three and caps the value at 255, so "1a234"
// becomes "123" and "300" becomes "255"; text with no digits stays empty rather than turning into
// "0".
QString octetText(const QString& digits) {
    QString d = digits;
    d.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    d.truncate(kOctetDigits);
    if (d.isEmpty()) return d;
    return QString::number(std::min(d.toInt(), kOctetMax));
}

} // namespace

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int k = 0; k < 4; ++k) {
        auto* e = new QLineEdit(this);
        e->setAlignment(Qt::AlignCenter);
        e->setMaxLength(64); // room for a pasted address; the octet keeps three digits
        // Sized for four digit widths plus the text margins and four frame widths, so three digits
        // fit with room to spare under any font.
        const int width = e->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
                          e->textMargins().left() + e->textMargins().right();
        e->setMinimumWidth(width + e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) * 4);
        e->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Key presses of each octet pass through eventFilter first, which lets it move focus
        // before QLineEdit handles the key.
        e->installEventFilter(this);
        octets_[static_cast<size_t>(k)] = e;
        row->addWidget(e, 1);
        if (k < 3) row->addWidget(new QLabel(QStringLiteral("."), this));
        // Only textEdited is connected, which fires on user input but not on setText, so the
        // rewrites made by fillFrom and setAddress do not call edited again.
        connect(e, &QLineEdit::textEdited, this, [this, k](const QString& t) { edited(k, t); });
    }
    setFocusProxy(octets_[0]);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFieldName(QStringLiteral("IP Address"));
}

void CIpAddressEdit::setFieldName(const QString& name) {
    setAccessibleName(name);
    for (int k = 0; k < 4; ++k)
        octets_[static_cast<size_t>(k)]->setAccessibleName(
            QStringLiteral("%1 octet %2").arg(name).arg(k + 1));
}

app::Ip4 CIpAddressEdit::address() const {
    app::Ip4 ip{};
    for (size_t k = 0; k < 4; ++k)
        ip[k] = static_cast<uint8_t>(octets_[k]->text().toInt()); // blank reads as 0
    return ip;
}

void CIpAddressEdit::setAddress(const app::Ip4& ip) {
    for (size_t k = 0; k < 4; ++k)
        octets_[k]->setText(QString::number(ip[k]));
}

void CIpAddressEdit::clear() {
    for (auto* e : octets_)
        e->clear();
}

void CIpAddressEdit::focusOctet(int index) {
    if (index < 0 || index > 3) return;
    QLineEdit* e = octets_[static_cast<size_t>(index)];
    e->setFocus(Qt::TabFocusReason);
    e->selectAll();
}

void CIpAddressEdit::fillFrom(int index, const QStringList& parts) {
    // Stops at the fourth octet, so pasting "1.2.3.4.5" into octet 2 fills octets 2 and 3 with "1"
    // and "2" and drops the rest.
    for (int k = 0; k < parts.size() && index + k < 4; ++k)
        octets_[static_cast<size_t>(index + k)]->setText(octetText(parts[k]));
}

// Typed or pasted text: a dot splits it over this octet and the ones after it.
void CIpAddressEdit::edited(int index, const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    fillFrom(index, parts);
    if (parts.size() > 1) {
        const int last = std::min(3, index + static_cast<int>(parts.size()) - 1);
        // Typing a dot after "12" gives the parts "12" and "", which is read as a request to move
        // on, and the next octet's text is selected so it can be typed over.
        if (parts.size() == 2 && parts[1].isEmpty())
            focusOctet(index + 1); // a typed dot
        else
            octets_[static_cast<size_t>(last)]->setFocus(Qt::OtherFocusReason);
        return;
    }
    QLineEdit* e = octets_[static_cast<size_t>(index)];
    // Advances after a third digit only when the cursor is at the end, so correcting the first
    // digit of "123" stays in the same octet.
    if (e->text().size() == kOctetDigits && e->cursorPosition() == kOctetDigits)
        focusOctet(index + 1);
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    for (int k = 0; k < 4; ++k) {
        QLineEdit* e = octets_[static_cast<size_t>(k)];
        if (watched != e) continue;
        // With a selection present, neither flag holds, so the keys act normally on the selected
        // text.
        const bool atStart = e->cursorPosition() == 0 && !e->hasSelectedText();
        const bool atEnd = e->cursorPosition() == e->text().size() && !e->hasSelectedText();
        if ((key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Left) && atStart && k > 0) {
            QLineEdit* prev = octets_[static_cast<size_t>(k - 1)];
            prev->setFocus(Qt::OtherFocusReason);
            prev->setCursorPosition(static_cast<int>(prev->text().size()));
            // The key is consumed so Backspace does not also delete a character, and the cursor is
            // placed after the previous octet's last digit.
            return true;
        }
        if (key->key() == Qt::Key_Right && atEnd && k < 3) {
            QLineEdit* next = octets_[static_cast<size_t>(k + 1)];
            next->setFocus(Qt::OtherFocusReason);
            next->setCursorPosition(0);
            return true;
        }
        // Space always moves on and is never typed into the octet; in the fourth octet
        // focusOctet(4) does nothing, yet the key is still consumed.
        if (key->key() == Qt::Key_Space) {
            focusOctet(k + 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
