/*
 * A table model over a vector of module pointers, kept in the order given; sorting is left to a
 * proxy. Cell text comes from app::CellText, per-column alignment is stored here and applied to
 * both cells and header, and flag columns 1 to 3 carry tool tips. The stored pointers are used as
 * they are, so the list must be replaced before the modules go away, which CChildView does on a
 * cleared selection.
 */
#include "CDeviceListModel.h"

#include <algorithm>

namespace {

// Left, and any value not listed, falls through to left; every choice is vertically centred.
Qt::Alignment qtAlignment(app::Alignment a) {
    switch (a) {
    case app::Alignment::Center:
        return Qt::AlignCenter;
    case app::Alignment::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case app::Alignment::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// What the flag columns mean, for the tool tip of a marked cell and of the header.
const char* flagMeaning(int column) {
    // Only columns 1 to 3 are flag columns; for every other column the null result means no tool
    // tip.
    switch (column) {
    case 1:
        return "A newer firmware image is in the images folder";
    case 2:
        return "A newer boot loader image is in the images folder";
    case 3:
        return "Shares its module ID or IP address with another module";
    default:
        return nullptr;
    }
}

} // namespace

void CDeviceListModel::setDevices(std::vector<app::CNetDevice*> devices) {
    // A full reset makes views drop their selection and current index, which is why CChildView
    // selects a row again after setDevices.
    beginResetModel();
    devices_ = std::move(devices);
    endResetModel();
}

app::CNetDevice* CDeviceListModel::deviceAt(int row) const {
    // Out-of-range rows, including -1, give null, and data then returns an empty value.
    return row >= 0 && row < static_cast<int>(devices_.size()) ? devices_[row] : nullptr;
}

int CDeviceListModel::rowOf(const app::CNetDevice* device) const {
    if (!device) return -1;
    // A linear search, so each call costs time proportional to the number of rows.
    auto it = std::find(devices_.begin(), devices_.end(), device);
    return it == devices_.end() ? -1 : static_cast<int>(it - devices_.begin());
}

void CDeviceListModel::refreshRow(const app::CNetDevice* device) {
    const int row = rowOf(device);
    // Signals columns 1 to the last; column 0 is not part of the range.
    if (row >= 0) emit dataChanged(index(row, 1), index(row, app::kListColumnCount - 1));
}

app::Alignment CDeviceListModel::alignment(int column) const {
    return column >= 0 && column < app::kListColumnCount ? alignments_[column]
                                                         : app::Alignment::Left;
}

void CDeviceListModel::setAlignment(int column, app::Alignment alignment) {
    if (column < 0 || column >= app::kListColumnCount) return;
    alignments_[column] = alignment;
    // Only the alignment role changes for the column's cells, and the header section is told too,
    // so its text alignment follows.
    emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::TextAlignmentRole});
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int CDeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

int CDeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : app::kListColumnCount;
}

QVariant CDeviceListModel::data(const QModelIndex& index, int role) const {
    const app::CNetDevice* d = deviceAt(index.row());
    if (!d) return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(app::CellText(*d, column));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(qtAlignment(alignments_[column]));
    case Qt::ToolTipRole:
        // A flag column gets a tool tip only when its cell has text, that is, when the flag is
        // set.
        if (flagMeaning(column) && !app::CellText(*d, column).empty())
            return QString::fromUtf8(flagMeaning(column));
        return {};
    default:
        return {};
    }
}

QVariant CDeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= app::kListColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    const auto& column = app::kListColumns[section];
    switch (role) {
    case Qt::DisplayRole:
        // The explicit length means the caption need not end with a null character.
        return QString::fromUtf8(column.caption.data(),
                                 static_cast<qsizetype>(column.caption.size()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(qtAlignment(alignments_[section]));
    case Qt::ToolTipRole:
        if (const char* meaning = flagMeaning(section)) return QString::fromUtf8(meaning);
        return {};
    default:
        return {};
    }
}
