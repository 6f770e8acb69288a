// tessan3: the desktop window.
#include "tessan_version.h"

#include "CMainFrame.h"
#include "CQtProfile.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // Answered before the window system is asked for: it works without a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tessan3 %s\n", TESSAN_VERSION);
            return 0;
        }
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(kOrganisation));
    QApplication::setApplicationName(QString::fromUtf8(kApplication));
    QApplication::setDesktopFileName(QStringLiteral("tessan3"));
    CQtProfile profile;
    CMainFrame frame(profile);
    frame.showPlaced();
    return QApplication::exec();
}
