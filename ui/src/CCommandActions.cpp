/*
 * Turns command-table entries into QActions and gates when their handlers run. prepare fills an
 * action from the command's caption and prompt and connects its trigger to run. Menu and toolbar
 * actions are cached in actions_ and refreshed by updateActions. Context-menu actions are made
 * fresh each time and never cached. run checks the enable rule; runUnchecked checks only that a
 * document and command exist and that running_ is clear, which keeps one command running at a
 * time.
 */
#include "CCommandActions.h"

#include "app/net_db.h"

#include <QAction>

CCommandActions::CCommandActions(app::CommandTable& table, QObject* parent)
    : QObject(parent), table_(table) {}

namespace {

QString captionOf(const app::Command* command) {
    return command ? QString::fromStdString(command->caption) : QString();
}

} // namespace

void CCommandActions::prepare(QAction* action, uint32_t id) {
    const app::Command* command = table_.Find(id);
    const QString caption = captionOf(command);
    action->setText(caption);
    const QString prompt = command ? QString::fromStdString(command->prompt) : QString();
    // The prompt "Opens the settings\nSettings" gives the status tip "Opens the settings" and the
    // tool tip "Settings". Without a line break, the caption becomes the tool tip, so
    // "&General..." loses its ampersand and ellipsis and reads "General".
    const qsizetype br = prompt.indexOf('\n');
    action->setStatusTip(br < 0 ? prompt : prompt.left(br));
    QString tip = br < 0 ? caption : prompt.mid(br + 1);
    tip.remove('&');
    if (tip.endsWith(QStringLiteral("..."))) tip.chop(3);
    action->setToolTip(tip);
    // An action is checkable only when its command has a check rule.
    action->setCheckable(command && command->checked);
    action->setEnabled(isEnabled(id));
    action->setChecked(isChecked(id));
    // Triggers go through run, so the enable rule and running_ are checked again at click time.
    connect(action, &QAction::triggered, this, [this, id] { run(id); });
}

QAction* CCommandActions::action(uint32_t id) {
    // A second call returns the cached action without preparing it again.
    if (QAction* existing = find(id)) return existing;
    auto* a = new QAction(this);
    prepare(a, id);
    actions_[id] = a;
    return a;
}

QAction* CCommandActions::find(uint32_t id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// Not stored in actions_, so updateActions never refreshes it: its enabled state is fixed when the
// menu is built.
QAction* CCommandActions::contextAction(uint32_t id, QObject* parent) {
    auto* a = new QAction(parent);
    prepare(a, id);
    return a;
}

QString CCommandActions::buttonCaption(uint32_t id) const {
    const app::Command* command = table_.Find(id);
    return command ? QString::fromStdString(app::ButtonCaption(*command)) : QString();
}

bool CCommandActions::isEnabled(uint32_t id) const {
    const app::Command* c = table_.Find(id);
    if (!c) return false;
    // A command without an enable rule is always enabled, even with no document; one with a rule
    // is disabled while no document is set.
    if (!c->enabled) return true;
    return document_ && c->enabled(*document_);
}

bool CCommandActions::isChecked(uint32_t id) const {
    const app::Command* c = table_.Find(id);
    return c && c->checked && document_ && c->checked(*document_);
}

bool CCommandActions::run(uint32_t id) {
    if (!document_ || running_ || !isEnabled(id)) return false;
    runUnchecked(id);
    return true;
}

void CCommandActions::runUnchecked(uint32_t id) {
    const app::Command* c = table_.Find(id);
    // One command at a time: the window keeps painting while one runs, and nothing may start
    // another meanwhile (a modal dialog of the running command is the only way in).
    if (!document_ || !c || running_) return;
    running_ = true;
    emit aboutToRun(id);
    // The handler may open a modal dialog. Any run attempted during it stops at the running_
    // guard.
    c->run(*document_);
    running_ = false;
    emit finished(id);
    // Every cached action is re-evaluated after each command, which may have changed what is
    // enabled or checked.
    updateActions();
}

void CCommandActions::updateActions() {
    for (auto& [id, a] : actions_) {
        a->setEnabled(isEnabled(id));
        if (a->isCheckable()) a->setChecked(isChecked(id));
    }
}
