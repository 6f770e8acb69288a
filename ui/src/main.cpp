// tessan3: the desktop window.
#include "CMainFrame.h"
#include "CQtProfile.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(kOrganisation));
    QApplication::setApplicationName(QString::fromUtf8(kApplication));
    QApplication::setDesktopFileName(QStringLiteral("tessan3"));
    CQtProfile profile;
    CMainFrame frame(profile);
    frame.showPlaced();
    return QApplication::exec();
}
