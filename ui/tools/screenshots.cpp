// tessan3-screenshots OUTDIR: renders the main window, as a person first sees it and with each
// family's settings page in front, to PNG files. Run it on the offscreen platform against a
// simulated plant (scripts/screenshots does both).
#include "CChildView.h"
#include "CMainFrame.h"
#include "CQtProfile.h"
#include "CSettingsBar.h"

#include "app/module_types.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include <cstdio>
#include <functional>

namespace {

// The window's size in the pictures: wide enough for every column at the default font.
constexpr int kWidth = 1180;
constexpr int kHeight = 640;

bool selectFirst(CMainFrame& frame, const std::function<bool(const app::CNetDevice&)>& fits) {
    CChildView* list = frame.deviceList();
    for (int row = 0; row < list->rowCountShown(); ++row)
        if (fits(*list->deviceAtRow(row))) {
            list->selectRow(row);
            return true;
        }
    return false;
}

bool save(CMainFrame& frame, const QString& path) {
    QApplication::processEvents();
    if (!frame.grab().save(path)) {
        std::fprintf(stderr, "tessan3-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessan3-screenshots OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    CQtProfile profile;
    CMainFrame frame(profile);
    frame.resize(kWidth, kHeight);
    frame.show();
    bool ok = save(frame, out.filePath(QStringLiteral("tessan3.png")));

    struct Shot {
        const char* file;
        uint8_t family;
        app::SettingsPage page;
    };
    const Shot shots[] = {
        {"tessan3-lcm.png", app::family::kLCM, app::SettingsPage::LCM},
        {"tessan3-nbx.png", app::family::kNBX, app::SettingsPage::NBX},
        {"tessan3-general.png", app::family::kZT, app::SettingsPage::General},
        {"tessan3-help.png", app::family::kLCM, app::SettingsPage::FamilyHelp},
    };
    for (const Shot& shot : shots) {
        if (!selectFirst(frame,
                         [&](const app::CNetDevice& d) { return d.family() == shot.family; })) {
            std::fprintf(stderr, "tessan3-screenshots: no module of family %d on the plant\n",
                         shot.family);
            ok = false;
            continue;
        }
        frame.settingsBar()->tabs()->setCurrentWidget(frame.settingsBar()->page(shot.page));
        ok = save(frame, out.filePath(QString::fromUtf8(shot.file))) && ok;
    }
    return ok ? 0 : 1;
}
