// "Search Addresses": the address ranges whose every address is asked for modules besides the
// broadcast, so that modules behind routers or in other subnets are found. OK refuses a text the
// library would not take, saying why, and keeps it for mending; a good text is stored in the
// settings as its ranges separated by ", ".
#pragma once

#include "app/host.h"
#include "app/profile.h"

#include <QDialog>

class QPlainTextEdit;

class CSearchAddressesDlg : public QDialog {
    Q_OBJECT

  public:
    CSearchAddressesDlg(app::Profile& profile, app::Host& host, QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return ranges_; }
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    app::Profile& profile_;
    app::Host& host_;
    QPlainTextEdit* ranges_;
};
