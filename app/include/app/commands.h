// The command table: every command a front end offers, keyed by its id, with its status-bar
// prompt, its handler and, where it can be unavailable, its enable and check rules. Menus,
// tool bars, context menus and page buttons are all built from it, so a rule is written once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace app {

class CNetDB;

namespace cmd {
inline constexpr uint32_t kScan = 32774;
inline constexpr uint32_t kIpx = 32775;
inline constexpr uint32_t kTcpIp = 32776;
inline constexpr uint32_t kSerialCom1 = 32781; // COM1..COM4: 32781..32784
inline constexpr uint32_t kSerialCom5 = 32786; // COM5..COM8: 32786..32789
uint32_t SerialCommand(uint8_t port);          // 1..8
} // namespace cmd

struct Command {
    uint32_t id = 0;
    std::string caption; // menu text, its mnemonic marked by '&'; "..." when it opens a dialog
    std::string prompt;  // status-bar text
    std::function<void(CNetDB&)> run;
    std::function<bool(const CNetDB&)> enabled; // empty: always enabled
    std::function<bool(const CNetDB&)> checked; // empty: never checked
    // A settings page's button text where it is shorter than the menu's; empty: the caption
    // without its mnemonic.
    std::string buttonCaption;
};
// The text of a command's settings-page button.
std::string ButtonCaption(const Command& command);

class CommandTable {
  public:
    void Add(Command command);
    const Command* Find(uint32_t id) const;
    // Runs the command when it exists and is enabled; false otherwise.
    bool Run(uint32_t id, CNetDB& document) const;
    bool IsEnabled(uint32_t id, const CNetDB& document) const;
    bool IsChecked(uint32_t id, const CNetDB& document) const;
    const std::map<uint32_t, Command>& commands() const { return commands_; }

  private:
    std::map<uint32_t, Command> commands_;
};

// The document's commands: scan, and the choice of link (IPX, TCP/IP, serial on COM1..COM8).
void AddDocumentCommands(CommandTable& table);

} // namespace app
