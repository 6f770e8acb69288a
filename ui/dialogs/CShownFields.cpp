/*
 * Keeps a QVariant of what each field showed, keyed by the widget's address, and compares it with
 * what the field shows now. The kind of value depends on the widget: text for line edits,
 * multi-line edits and editable combo boxes, the index for a fixed combo box, the checked state
 * for buttons, and the address bytes for an IP address field.
 */
#include "CShownFields.h"

#include "CIpAddressEdit.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>

QVariant CShownFields::shownBy(const QWidget* field) {
    if (const auto* e = qobject_cast<const QLineEdit*>(field)) return e->text();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(field)) return e->toPlainText();
    if (const auto* c = qobject_cast<const QComboBox*>(field))
        return c->isEditable() ? QVariant(c->currentText()) : QVariant(c->currentIndex());
    if (const auto* b = qobject_cast<const QAbstractButton*>(field)) return b->isChecked();
    if (const auto* ip = qobject_cast<const CIpAddressEdit*>(field)) {
        const app::Ip4 a = ip->address();
        return QByteArray(reinterpret_cast<const char*>(a.data()),
                          static_cast<qsizetype>(a.size()));
    }
    Q_ASSERT_X(false, "CShownFields", "a kind of field it cannot read");
    return {};
}

void CShownFields::remember(QWidget* field) {
    const auto known = std::find_if(shown_.begin(), shown_.end(),
                                    [field](const auto& s) { return s.first == field; });
    // Remembering a field twice replaces its value instead of adding a second entry.
    if (known != shown_.end())
        known->second = shownBy(field);
    else
        shown_.emplace_back(field, shownBy(field));
}

bool CShownFields::edited(const QWidget* field) const {
    const auto known = std::find_if(shown_.begin(), shown_.end(),
                                    [field](const auto& s) { return s.first == field; });
    return known == shown_.end() || known->second != shownBy(field);
}
