// The status bar's CAPS, NUM and SCRL panes. A pane's text is shown normally while its key is
// on and greyed while it is off; where the display cannot tell a key's state the pane stays
// greyed and says so in its tool tip and to screen readers. The states are read again whenever
// the application sees a lock key and whenever it becomes active.
#pragma once

#include "LockKeyStates.h"

#include <QObject>

#include <array>

class QLabel;
class QStatusBar;

class CLockKeyIndicators : public QObject {
    Q_OBJECT

  public:
    explicit CLockKeyIndicators(QStatusBar* statusBar);
    ~CLockKeyIndicators() override;

    enum Key { CapsLock, NumLock, ScrollLock };
    QLabel* pane(Key key) const { return panes_[key]; }
    void refresh();
    void showStates(const LockKeyStates& states);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::array<QLabel*, 3> panes_{};
};
