// What an address list will write, one row per module (Line, Module, then each setting as
// "old -> new"), and the question whether to write it (Yes/No, No the default).
#pragma once

#include "app/address_assignment.h"

#include <QDialog>

class QTableWidget;

class CAssignmentPlanDlg : public QDialog {
    Q_OBJECT
  public:
    CAssignmentPlanDlg(const QString& title, const app::AssignmentPlan& plan,
                       QWidget* parent = nullptr);
    QTableWidget* table() const { return table_; }

  private:
    void fill(const app::AssignmentPlan& plan);

    QTableWidget* table_;
};
