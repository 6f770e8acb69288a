// What the fields of a dialog showed when it was filled from the module, so that OK can tell a
// field the person edited from one nobody touched, and write only the edited ones.
// The comparison is of what the field shows, not of the value it would store, so a module value
// the display cannot give back byte for byte (a bare CR in a multi-line text, a number outside
// the field's check) still counts as untouched.
#pragma once

#include <QVariant>

#include <utility>
#include <vector>

class QWidget;

class CShownFields {
  public:
    // Takes what field shows now as what it showed at opening. Line edits, multi-line edits,
    // combo boxes, check and radio buttons and IP address fields.
    void remember(QWidget* field);
    // True when the field shows something else now, or was never remembered (a dialog that
    // could not read its record showed nothing of the module's in it).
    bool edited(const QWidget* field) const;

  private:
    static QVariant shownBy(const QWidget* field);

    std::vector<std::pair<const QWidget*, QVariant>> shown_;
};
