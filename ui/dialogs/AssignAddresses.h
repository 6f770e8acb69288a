// The window's side of the address list: File / Assign Addresses from File. The list is read,
// checked and written by the core (address_assignment.h); this chooses the file, shows the plan,
// asks, and reports through the host (progress, boxes).
#pragma once

namespace app {
class CNetDB;
} // namespace app

class QWidget;

namespace dialogs {

// A CSV list checked as a whole: any problem refuses it (every problem in one box, nothing
// written); else the plan is shown and, on Yes, each row written, every module's outcome
// reported, and the written modules read again.
void AssignAddressesFromFile(app::CNetDB& db, QWidget* parent);

} // namespace dialogs
