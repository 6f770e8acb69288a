/*
 * Sorts and filters the device list's rows by the core's rules. Both lessThan and filterAcceptsRow
 * map a row back to its module through the source model, so they need rows the source can still
 * resolve.
 */
#include "CDeviceSortProxy.h"

#include "CDeviceListModel.h"

CDeviceSortProxy::CDeviceSortProxy(CDeviceListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    setSourceModel(source);
    // Rows are re-sorted only when the list sorts them, as the header rule says.
    setDynamicSortFilter(false);
}

void CDeviceSortProxy::setFilterText(const QString& text) {
    if (text == filter_) return;
    filter_ = text;
    invalidateFilter();
}

bool CDeviceSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const app::CNetDevice* a = source_->deviceAt(left.row());
    const app::CNetDevice* b = source_->deviceAt(right.row());
    // A row with no module is never ordered before another.
    if (!a || !b) return false;
    // The sorted column picks the comparison, and a negative result puts a first.
    return app::CompareRows(*a, *b, left.column()) < 0;
}

bool CDeviceSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    const app::CNetDevice* d = source_->deviceAt(sourceRow);
    return d && app::MatchesFilter(*d, filter_.toStdString());
}
