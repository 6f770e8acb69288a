// Where a module's settings and a backup differ, field by field (Setting, Backup, Module): shown
// by Compare with Backup, and by Restore Settings with the question whether to write.
#pragma once

#include "app/settings_fields.h"

#include <QDialog>

#include <vector>

class QLabel;
class QTableWidget;

class CBackupDiffDlg : public QDialog {
    Q_OBJECT
  public:
    // question empty: the differences are only shown (Close); else they are asked about (Yes/No).
    CBackupDiffDlg(const QString& title, const QString& summary,
                   const std::vector<app::FieldDifference>& differences, const QString& question,
                   QWidget* parent = nullptr);
    QTableWidget* table() const { return table_; }
    QLabel* summaryLabel() const { return summary_; }

  private:
    void fill(const std::vector<app::FieldDifference>& differences);

    QLabel* summary_;
    QTableWidget* table_;
};
