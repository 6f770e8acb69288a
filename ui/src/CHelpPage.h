// A help page of the settings bar: formatted help text from the program's resources, read-only,
// shown from its start.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

class CHelpPage : public QWidget {
    Q_OBJECT

  public:
    explicit CHelpPage(const QString& caption, QWidget* parent = nullptr);

    // Shows the help resource of that name ("GENHELP", ...); a missing one leaves the page empty.
    void loadResource(const QString& name);
    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption) { caption_ = caption; }
    QString text() const;
    const QString& resourceName() const { return resource_; }

  private:
    QTextBrowser* browser_;
    QString caption_;
    QString resource_;
};
