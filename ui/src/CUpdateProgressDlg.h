// The window's progress dialog while a module's firmware or boot loader is written. It has no
// Cancel: the download has no point at which stopping leaves the module in a known state, so
// the dialog says that it cannot be stopped, and Escape and the title bar cannot close it.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

class CUpdateProgressDlg : public QDialog {
    Q_OBJECT

  public:
    CUpdateProgressDlg(const QString& title, QWidget* parent);

    // What is being done, and how far (a moving bar while total is 0).
    void setProgress(const QString& text, int done, int total);
    QString text() const;
    QProgressBar* bar() const { return bar_; }

    void reject() override; // Escape: nothing

  protected:
    void closeEvent(QCloseEvent* event) override; // the title bar: nothing

  private:
    QLabel* text_;
    QProgressBar* bar_;
};
