// tessan3: the desktop window.
#include "tessan_version.h"

#include "CMainFrame.h"
#include "CQtProfile.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Printed by --help on standard output; the other options go to QApplication.
const char kUsage[] =
    "Usage: tessan3 [Qt options]\n\n"
    "Opens the Tessan 3 window on the modules of the chosen link: it lists them, shows and\n"
    "edits their settings and runs every module operation. The link, broadcast destination,\n"
    "search addresses, COM port devices and images folder are kept in the settings\n"
    "(~/.config/Veltrac Engineering/Tessan 3.conf, or the file TESSAN3_SETTINGS names);\n"
    "NLI_BROADCAST_ADDRESS is where the search goes when the settings name no destination.\n\n"
    "Options:\n"
    "  -h, --help  this help\n"
    "  --version   the program's version\n"
    "The options every Qt program takes are taken as well.\n";

} // namespace

int main(int argc, char** argv) {
    // Answered before the window system is asked for: they work without a display, and neither
    // opens the window (which would search the network at once).
    for (int i = 1; i < argc; ++i) {
        // The first of --version or --help in the arguments wins, so "tessan3 -h --version" prints
        // the usage.
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tessan3 %s\n", TESSAN_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // QApplication takes the Qt options out of argc and argv.
    QApplication application(argc, argv);
    // These are the same names the profile uses, so a QSettings built with the defaults reaches
    // the same store.
    QApplication::setOrganizationName(QString::fromUtf8(kOrganisation));
    QApplication::setApplicationName(QString::fromUtf8(kApplication));
    QApplication::setDesktopFileName(QStringLiteral("tessan3"));
    // Declared before the frame so that it is destroyed after the frame that uses it.
    CQtProfile profile;
    CMainFrame frame(profile);
    frame.showPlaced();
    // Runs the event loop until the application quits and returns its exit code.
    return QApplication::exec();
}
