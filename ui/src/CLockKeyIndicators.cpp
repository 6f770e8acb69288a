/*
 * Creates one sunken status-bar pane per kPanes entry and keeps them in panes_ in that same order.
 * The Key enum and the order in which showStates reads the three states follow it as well. refresh
 * reads the current states and showStates paints them. An application-wide event filter calls
 * refresh when a lock key is pressed or released and when the application is activated, and the
 * destructor removes that filter.
 */
#include "CLockKeyIndicators.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>

namespace {

struct PaneText {
    const char* text;
    const char* keyName;
};
constexpr PaneText kPanes[] = {{"CAPS", "Caps Lock"}, {"NUM", "Num Lock"}, {"SCRL", "Scroll Lock"}};

} // namespace

CLockKeyIndicators::CLockKeyIndicators(QStatusBar* statusBar) : QObject(statusBar) {
    for (size_t k = 0; k < panes_.size(); ++k) {
        auto* pane = new QLabel(QString::fromUtf8(kPanes[k].text), statusBar);
        // This gives object names such as "capsPane", "numPane" and "scrlPane".
        pane->setObjectName(QString::fromUtf8(kPanes[k].text).toLower() + QStringLiteral("Pane"));
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Room for the widest text, so a pane does not change size.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) +
                              2 * pane->fontMetrics().averageCharWidth());
        statusBar->addPermanentWidget(pane);
        panes_[k] = pane;
    }
    refresh();
    qApp->installEventFilter(this);
}

CLockKeyIndicators::~CLockKeyIndicators() {
    qApp->removeEventFilter(this);
}

void CLockKeyIndicators::refresh() {
    showStates(ReadLockKeyStates());
}

void CLockKeyIndicators::showStates(const LockKeyStates& states) {
    // These follow the order of kPanes and panes_; an empty optional means the state is unknown.
    const std::optional<bool> on[] = {states.capsLock, states.numLock, states.scrollLock};
    for (size_t k = 0; k < panes_.size(); ++k) {
        const QString key = QString::fromUtf8(kPanes[k].keyName);
        const QString state = !on[k]   ? QStringLiteral("%1: the display does not tell its state")
                              : *on[k] ? QStringLiteral("%1 is on")
                                       : QStringLiteral("%1 is off");
        // An unknown state greys the pane just like an off key, so only the tool tip and the
        // description tell them apart.
        panes_[k]->setEnabled(on[k].value_or(false));
        panes_[k]->setToolTip(state.arg(key));
        panes_[k]->setAccessibleDescription(state.arg(key));
    }
}

bool CLockKeyIndicators::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock)
            refresh();
        break;
    }
    case QEvent::ApplicationActivate:
        refresh();
        break;
    default:
        break;
    }
    // The filter only watches, so every event still reaches its target.
    return QObject::eventFilter(watched, event);
}
