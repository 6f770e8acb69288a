/*
 * Redraws one status line on standard error with a carriage return and an erase-line escape, only
 * when standard error is a terminal; shown_ lets Clear skip a line never drawn.
 */
#include "status_line.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

StatusLine::StatusLine() : terminal_(isatty(STDERR_FILENO) == 1) {}

void StatusLine::Show(std::string_view text) {
    if (!terminal_) return;
    std::fprintf(stderr, "\r\033[K%.*s", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    shown_ = true;
}

void StatusLine::Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

} // namespace cli
