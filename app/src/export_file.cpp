/*
 * Builds a comma-separated list of the document's devices and saves it to a file the user picks.
 * ExportDeviceList asks the host for a save path, renders the rows with ExportText and writes them
 * with WriteFileBytes. Only a failed write shows a message; a cancelled chooser just returns
 * false.
 */
#include "app/export_file.h"

#include "app/host.h"
#include "app/net_db.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace app {

// Writes one row per non-null device, with six fields joined by commas and ended by CRLF. Fields
// are written as they are, without quoting.
std::string ExportText(const std::vector<std::unique_ptr<CNetDevice>>& devices) {
    std::string text;
    for (const auto& d : devices) {
        if (!d) continue;
        text += d->ethernetAddressText() + "," + d->modelName() + "," + d->ipColumnText() + "," +
                std::to_string(d->moduleId()) + "," + d->name() + "," + d->description() + "\r\n";
    }
    return text;
}

// Loops because write may accept fewer bytes than asked. EINTR retries, while any other error or a
// zero-byte write ends the loop. The result is true only when every byte went out and close also
// succeeded.
bool WriteFileBytes(const std::string& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool closed = close(fd) == 0;
    return done == bytes.size() && closed;
}

bool ExportDeviceList(CNetDB& document) {
    Host& host = document.host();
    const FileChooser chooser{"csv", std::string(kExportFileName),
                              "Comma Separated Values (*.csv)|*.csv||", true};
    const auto path = host.ChooseSaveFile(chooser);
    // No path means the chooser was cancelled: the result is false and no message is shown.
    if (!path) return false;
    if (!WriteFileBytes(*path, ExportText(document.devices()))) {
        host.MessageBox("Error opening export file!", "Sorry...", Buttons::Ok, Icon::Exclamation);
        return false;
    }
    return true;
}

} // namespace app
