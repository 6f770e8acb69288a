// A numeric edit with spin buttons. Unlike QSpinBox it keeps whatever was typed, so the dialog's
// OK check sees the text and names what is wrong with it; the buttons and the Up and Down keys
// step within the range.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class CSpinEdit : public QWidget {
    Q_OBJECT
  public:
    explicit CSpinEdit(QWidget* parent = nullptr);

    void setRange(long long minimum, long long maximum);
    long long minimum() const { return minimum_; }
    long long maximum() const { return maximum_; }
    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    void stepBy(int steps);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    long long minimum_ = 0;
    long long maximum_ = 100;
};
