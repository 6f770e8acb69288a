// The device list's rows: the document's modules in scan order, nine columns of cell texts from
// the core, and each column's alignment (which the header's menu changes).
#pragma once

#include "app/device_list.h"

#include <QAbstractTableModel>

#include <array>
#include <vector>

class CDeviceListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    // The rows, in the document's array order; the pointers stay valid until the next refill
    // (the document announces every rebuild before it deletes a module).
    void setDevices(std::vector<app::CNetDevice*> devices);
    void clear() { setDevices({}); }
    app::CNetDevice* deviceAt(int row) const;
    int rowOf(const app::CNetDevice* device) const; // -1 when not listed
    // Rewrites cells 1 to 8 of the module's row.
    void refreshRow(const app::CNetDevice* device);

    app::Alignment alignment(int column) const;
    void setAlignment(int column, app::Alignment alignment);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<app::CNetDevice*> devices_;
    std::array<app::Alignment, app::kListColumnCount> alignments_ = [] {
        std::array<app::Alignment, app::kListColumnCount> a{};
        for (int k = 0; k < app::kListColumnCount; ++k)
            a[k] = app::kListColumns[k].alignment;
        return a;
    }();
};
