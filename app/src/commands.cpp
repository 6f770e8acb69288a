/*
 * Keeps a table of menu commands keyed by ID. Each command has captions, a run action, and
 * optional enabled and checked predicates that are evaluated against a CNetDB. AddDocumentCommands
 * fills the table with the scan and transport commands. A UI asks IsEnabled and IsChecked to draw
 * a command and calls Run, which checks enablement again before acting.
 */
#include "app/commands.h"

#include "app/net_db.h"

namespace app {

uint32_t cmd::SerialCommand(uint8_t port) {
    // COM1 to COM4 count up from kSerialCom1 and ports 5 and above count up from kSerialCom5.
    // Example: port 6 gives kSerialCom5 + 1.
    return port <= 4 ? kSerialCom1 + port - 1u : kSerialCom5 + port - 5u;
}

std::string ButtonCaption(const Command& command) {
    if (!command.buttonCaption.empty()) return command.buttonCaption;
    std::string text;
    for (char c : command.caption)
        if (c != '&') text += c;
    return text;
}

void CommandTable::Add(Command command) {
    // The ID is read before the command is moved. A second Add with the same ID replaces the
    // first.
    const uint32_t id = command.id;
    commands_[id] = std::move(command);
}

const Command* CommandTable::Find(uint32_t id) const {
    auto it = commands_.find(id);
    return it == commands_.end() ? nullptr : &it->second;
}

bool CommandTable::IsEnabled(uint32_t id, const CNetDB& document) const {
    const Command* c = Find(id);
    // A command without an enabled predicate is always enabled, and an unknown ID never is.
    return c && (!c->enabled || c->enabled(document));
}

bool CommandTable::IsChecked(uint32_t id, const CNetDB& document) const {
    const Command* c = Find(id);
    return c && c->checked && c->checked(document);
}

bool CommandTable::Run(uint32_t id, CNetDB& document) const {
    // Returns false without acting for unknown or disabled commands.
    if (!IsEnabled(id, document)) return false;
    Find(id)->run(document);
    return true;
}

void AddDocumentCommands(CommandTable& table) {
    table.Add({cmd::kScan,
               "&Scan for Modules",
               "Scan network for modules",
               [](CNetDB& db) { db.Rescan(); },
               [](const CNetDB& db) { return db.transportOpen(); },
               {},
               {}});
    auto network = [&table](uint32_t id, uint16_t protocol, const char* caption,
                            const char* prompt) {
        table.Add({id,
                   caption,
                   prompt,
                   [protocol](CNetDB& db) {
                       // Choosing the protocol already in use does nothing, so the open transport
                       // is kept.
                       if (db.protocol() != protocol)
                           db.SelectTransport(TRANSPORT_WINSOCK, protocol, 1);
                   },
                   {},
                   [protocol](const CNetDB& db) { return db.protocol() == protocol; },
                   {}});
    };
    network(cmd::kIpx, PROTOCOL_IPX, "IP&X", "Select IPX protocol");
    network(cmd::kTcpIp, PROTOCOL_UDPIP, "TCP/&IP", "Select TCP/IP protocol");
    for (uint8_t port = 1; port <= CNetDB::kMaxCommPort; ++port) {
        auto onPort = [port](const CNetDB& db) {
            return db.protocol() == PROTOCOL_SERIAL && db.comPort() == port;
        };
        table.Add({cmd::SerialCommand(port),
                   "COM&" + std::to_string(port),
                   "Select NLI Serial on COM" + std::to_string(port),
                   [port, onPort](CNetDB& db) {
                       // The port is captured by value in both lambdas, so each COM command keeps
                       // its own port.
                       if (!onPort(db)) db.SelectTransport(TRANSPORT_SERIAL, PROTOCOL_SERIAL, port);
                   },
                   {},
                   onPort,
                   {}});
    }
}

} // namespace app
