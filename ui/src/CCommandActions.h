// The window's side of the command table: one QAction per command for the menus and the toolbar
// (caption, status-bar prompt, tool tip, check mark), context-menu actions made on demand, and the
// one place that asks the table's rules and runs its handlers.
#pragma once

#include "app/commands.h"

#include <QObject>
#include <QString>

#include <map>

class QAction;

namespace app {
class CNetDB;
}

class CCommandActions : public QObject {
    Q_OBJECT

  public:
    CCommandActions(app::CommandTable& table, QObject* parent);

    void setDocument(app::CNetDB* document) { document_ = document; }
    app::CNetDB* document() const { return document_; }
    const app::CommandTable& table() const { return table_; }

    // The action of a menu or toolbar item, made once per command, with the command's caption.
    // The prompt's text before a line break is the status-bar tip, the text after it the tool
    // tip.
    QAction* action(uint32_t id);
    QAction* find(uint32_t id) const;
    // A fresh action for a context menu, with its enable rule applied now.
    QAction* contextAction(uint32_t id, QObject* parent);
    // The text of the command's settings-page button.
    QString buttonCaption(uint32_t id) const;

    bool isEnabled(uint32_t id) const;
    bool isChecked(uint32_t id) const;
    // Runs a command when its rule allows it and no other command runs; false when it did not
    // run.
    bool run(uint32_t id);
    // Runs a command past its enable rule (a double-click runs General, which gives the
    // information sound itself when nothing is selected).
    void runUnchecked(uint32_t id);
    bool running() const { return running_; }

  public slots:
    // Re-evaluates every action's enable and check rule.
    void updateActions();

  signals:
    void aboutToRun(uint32_t id);
    void finished(uint32_t id);

  private:
    void prepare(QAction* action, uint32_t id);

    app::CommandTable& table_;
    app::CNetDB* document_ = nullptr;
    std::map<uint32_t, QAction*> actions_;
    bool running_ = false;
};
