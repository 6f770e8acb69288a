// The one line of standard error that long work redraws in place, when standard error is a
// terminal: each text replaces the last, and Clear() leaves the line empty for what follows.
#pragma once

#include <string_view>

namespace cli {

class StatusLine {
  public:
    StatusLine();
    bool onTerminal() const { return terminal_; }
    // Nothing when standard error is not a terminal.
    void Show(std::string_view text);
    void Clear();

  private:
    bool terminal_;
    bool shown_ = false;
};

} // namespace cli
