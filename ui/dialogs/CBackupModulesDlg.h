// "Back Up Modules": which modules (every one listed, or the selected one) and the folder their
// backups are saved in, one file each.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CBackupModulesDlg : public QDialog {
    Q_OBJECT
  public:
    // selected: the selected module as the list shows it, empty when none is selected.
    CBackupModulesDlg(int modules, const QString& selected, const QString& folder,
                      QWidget* parent = nullptr);
    bool allModules() const;
    QString folder() const;

    QRadioButton* allButton() const { return all_; }
    QRadioButton* selectedButton() const { return selected_; }
    QLineEdit* folderField() const { return folder_; }
    QPushButton* browseButton() const { return browse_; }

  private:
    void browse();
    void updateWidgets();

    QRadioButton* all_;
    QRadioButton* selected_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QDialogButtonBox* buttons_;
};
