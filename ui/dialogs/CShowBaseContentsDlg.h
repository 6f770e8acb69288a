// "Show Base Contents": the I/O map of a base controller in a read-only view, to save as text,
// print or show in another font.
#pragma once

#include "app/net_device.h"

#include <QDialog>

#include <string>

class QPlainTextEdit;
class QPushButton;
class QPrinter;

class CShowBaseContentsDlg : public QDialog {
    Q_OBJECT
  public:
    CShowBaseContentsDlg(app::CNetDevice& device, QWidget* parent = nullptr);

    QPlainTextEdit* view() const { return view_; }
    const std::string& text() const { return text_; }
    QPushButton* printButton() const { return print_; }
    void save();
    // Writes the map to path; false (after a message) when the file cannot be written.
    bool saveTo(const std::string& path);
    void print();
    void printTo(QPrinter& printer);
    void chooseFont();

  private:
    app::CNetDevice& device_;
    std::string text_;
    QPlainTextEdit* view_;
    QPushButton* print_;
};
