/*
 * Shows one help resource in a read-only browser that fills the page. loadResource records the
 * name, replaces the text and moves back to its start, and text returns what is shown as plain
 * text.
 */
#include "CHelpPage.h"

#include <QFile>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

CHelpPage::CHelpPage(const QString& caption, QWidget* parent)
    : QWidget(parent), browser_(new QTextBrowser(this)), caption_(caption) {
    browser_->setOpenLinks(false);
    browser_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
}

void CHelpPage::loadResource(const QString& name) {
    resource_ = name;
    browser_->clear();
    // The name is lower-cased, so "GENHELP" reads ":/help/genhelp.html".
    QFile file(QStringLiteral(":/help/%1.html").arg(name.toLower()));
    if (file.open(QIODevice::ReadOnly)) browser_->setHtml(QString::fromUtf8(file.readAll()));
    browser_->setAccessibleName(caption_);
    browser_->moveCursor(QTextCursor::Start);
}

QString CHelpPage::text() const {
    return browser_->toPlainText();
}
