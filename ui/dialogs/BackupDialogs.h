// The window's side of module backups: Back Up Modules, Compare with Backup and Restore
// Settings. What is read, compared and written is the core's (module_backup.h, backup_steps.h);
// these choose the files, ask, show, and report through the host (progress, boxes).
#pragma once

namespace app {
class CNetDB;
} // namespace app

class QWidget;

namespace dialogs {

// Every module listed, or the selected one, each saved in its own file in a folder the person
// chooses (remembered in the profile); a summary at the end.
void BackUpModules(app::CNetDB& db, QWidget* parent);
// The selected module against a backup file, field by field; another kind of module is refused.
void CompareWithBackup(app::CNetDB& db, QWidget* parent);
// A backup file written back to the selected module, after the differences are shown and the
// person says Yes; each record's outcome reported, and the module read again.
void RestoreSettings(app::CNetDB& db, QWidget* parent);

} // namespace dialogs
