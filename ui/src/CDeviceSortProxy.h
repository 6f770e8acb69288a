// Orders the device list by the core's comparison for the sorted column's kind (not Qt's string
// order) and keeps only the modules that match the typed filter.
#pragma once

#include <QSortFilterProxyModel>

class CDeviceListModel;

class CDeviceSortProxy : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit CDeviceSortProxy(CDeviceListModel* source, QObject* parent = nullptr);

    void setFilterText(const QString& text);
    const QString& filterText() const { return filter_; }

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    CDeviceListModel* source_;
    QString filter_;
};
