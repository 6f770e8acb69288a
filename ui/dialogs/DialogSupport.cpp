/*
 * Helpers the dialogs share: conversion of module text and line breaks, a length limit for
 * multi-line edits, standard button boxes, labels that also give their field an accessible name,
 * and sizing of label columns and text fields.
 */
#include "DialogSupport.h"

#include "app/module_text.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>

namespace dialogs {

QString FromModuleText(std::string_view bytes) {
    return qs(app::DecodeModuleText(bytes));
}

QString WithLfBreaks(const QString& text) {
    // Only CR LF pairs become LF; a bare CR is left as it is.
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

QString WithCrLfBreaks(const QString& text) {
    // Normalising first keeps an existing CR LF from becoming CR CR LF; e.g. "a\r\nb\nc" becomes
    // "a\r\nb\r\nc".
    QString s = WithLfBreaks(text);
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s;
}

namespace {

// A cursor's selection shows each line break as a paragraph separator.
qsizetype moduleLength(const QString& text, QChar lineBreak) {
    return text.size() + text.count(lineBreak);
}

} // namespace

void LimitModuleLength(QPlainTextEdit* edit, int maximum) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maximum] {
        // Each line break counts as two characters. With a maximum of 10, "abc\ndefghij" counts 11
        // + 1 = 12, so the excess is 2, and with the cursor after j the loop selects "ij" and
        // removes it.
        const qsizetype excess = moduleLength(edit->toPlainText(), QLatin1Char('\n')) - maximum;
        if (excess <= 0) return;
        QTextCursor c = edit->textCursor();
        // A cursor at the start has nothing before it to remove, so the trim works back from the
        // end instead.
        if (c.atStart()) c.movePosition(QTextCursor::End);
        // The selection grows back from the cursor until it covers the excess or reaches the
        // start, so the latest typing or paste is what gets removed.
        while (moduleLength(c.selectedText(), QChar::ParagraphSeparator) < excess &&
               c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor)) {
        }
        c.removeSelectedText(); // changes the text once more, now within the limit
        edit->setTextCursor(c);
    });
}

QDialogButtonBox* ConfirmButtons(QDialog* dialog, const QString& okText) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QPushButton* ok = box->button(QDialogButtonBox::Ok);
    ok->setText(okText);
    ok->setDefault(true);
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QDialogButtonBox* YesNoButtons(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, dialog);
    box->button(QDialogButtonBox::Yes)->setText(QStringLiteral("&Yes"));
    box->button(QDialogButtonBox::No)->setText(QStringLiteral("&No"));
    // No is the default, so Enter declines.
    box->button(QDialogButtonBox::No)->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QLabel* FieldLabel(const QString& text, QWidget* field) {
    auto* label = new QLabel(text);
    label->setBuddy(field);
    QString name = text;
    // e.g. "&Address ranges:" names the field "Address ranges".
    name.remove(QLatin1Char('&'));
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    field->setAccessibleName(name.trimmed());
    // The part that takes the keys is named too (a spin edit's or an editable combo box's line
    // edit); a part with a name of its own, such as an address octet, keeps it.
    auto* combo = qobject_cast<QComboBox*>(field);
    QWidget* keys = combo ? combo->lineEdit() : field->focusProxy();
    if (keys && keys->accessibleName().isEmpty()) keys->setAccessibleName(name.trimmed());
    return label;
}

void AlignLabels(const std::vector<QWidget*>& labels) {
    int width = 0;
    for (const QWidget* label : labels)
        width = std::max(width, label->sizeHint().width());
    for (QWidget* label : labels)
        label->setMinimumWidth(width);
}

void AlignLabelColumns(std::initializer_list<QFormLayout*> forms) {
    std::vector<QWidget*> labels;
    for (QFormLayout* form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole))
                if (label->widget()) labels.push_back(label->widget());
    AlignLabels(labels);
}

void SetHeightInLines(QPlainTextEdit* edit, int lines) {
    // The frame and the document margin are each counted twice, once at the top and once at the
    // bottom.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 2 * edit->frameWidth() +
                         static_cast<int>(2 * edit->document()->documentMargin()));
}

} // namespace dialogs
