/*
 * Presents the rows of a detailed statistics run to a Qt view and decodes a cell's text only when
 * it is asked for. Clear begins a run and returns its number; batches with that number bring the
 * shared store, the display order and host names through ApplyBatch. Row count, store and order
 * change together between the model's begin and end calls, so the view does not see a count that
 * its data cannot serve.
 */
#include "statistics/detailstatmodel.h"

#include "base/textcodec.h"
#include "statistics/detailrecords.h"

namespace {
// The view's bytes are wrapped, not copied, so the store must keep them alive during the
// conversion.
QString Cp1251(QByteArrayView text)
{
    return FromCp1251(QByteArray::fromRawData(text.data(), text.size()));
}
} // namespace

TDetailStatModel::TDetailStatModel(QObject *parent) : QAbstractTableModel(parent) {}

QStringList TDetailStatModel::ColumnCaptions()
{
    return {QStringLiteral("Дата"), QStringLiteral("Хост"), QStringLiteral("Порт"), QStringLiteral("Байт"),
            QStringLiteral("Тип")};
}

int TDetailStatModel::ColumnWidth(int column)
{
    switch (column) {
    case ColDate:
    case ColHost:
        return 140;
    case ColType:
        return 130;
    default:
        return 0;
    }
}

int TDetailStatModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TDetailStatModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnTotal);
}

QVariant TDetailStatModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_)
        return {};
    return Text(index.row(), index.column());
}

QVariant TDetailStatModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnTotal)
        return QAbstractTableModel::headerData(section, orientation, role);
    return ColumnCaptions().at(section);
}

quint64 TDetailStatModel::Clear(TDetailBatch *previous)
{
    beginResetModel();
    ++run_;
    // Moving hands over the model's references and leaves null pointers, so the resets below free
    // nothing in this case. Without previous they drop the references here, and the last one frees
    // the rows.
    if (previous) {
        previous->Store = std::move(store_);
        previous->Order = std::move(order_);
    }
    store_.reset();
    order_.reset();
    rows_ = 0;
    names_.clear();
    endResetModel();
    return run_;
}

void TDetailStatModel::ApplyBatch(TDetailBatch batch)
{
    if (batch.Run != run_)
        return;
    if (names_.size() < batch.NameCount)
        names_.resize(batch.NameCount);
    bool namesChanged = false;
    for (auto &[id, name] : batch.Names) {
        // Id 0 means the host as written and has no entry; ids beyond the table are skipped.
        if (id >= 1 && id <= names_.size()) {
            names_[id - 1] = std::move(name);
            namesChanged = true;
        }
    }
    // Rows already shown may get their host name only now. The guard keeps rows_ - 1 from becoming
    // -1 on an empty list.
    if (namesChanged && rows_ > 0)
        emit dataChanged(index(0, ColHost), index(rows_ - 1, ColHost), {Qt::DisplayRole});

    const int total = int(batch.RowCount);
    // The first batch after Clear finds no store_ and takes the full reset below. Otherwise, with
    // 100 rows shown and a total of 150, rows 100 to 149 are inserted and the view keeps its
    // place.
    if (store_ && batch.Store == store_ && batch.Appended && total >= rows_) {
        // Earlier rows keep their places: only the new ones are announced.
        if (total > rows_) {
            beginInsertRows(QModelIndex(), rows_, total - 1);
            order_ = std::move(batch.Order);
            rows_ = total;
            endInsertRows();
        } else {
            order_ = std::move(batch.Order);
        }
        return;
    }
    beginResetModel();
    store_ = std::move(batch.Store);
    order_ = std::move(batch.Order);
    rows_ = store_ && order_ ? total : 0;
    endResetModel();
}

QString TDetailStatModel::Text(int row, int column) const
{
    if (row < 0 || row >= rows_)
        return {};
    // The range check above is enough here, since rows_ is above 0 only while both store_ and
    // order_ are set.
    const TDetailRow &r = store_->Row((*order_)[size_t(row)]);
    switch (column) {
    case ColDate:
        return FromCp1251(store_->Date(r));
    case ColHost:
        // Until a name that is not empty has arrived for this id, the host is shown as the file
        // wrote it.
        if (r.HostId > 0 && r.HostId <= names_.size() && !names_[r.HostId - 1].isEmpty())
            return names_[r.HostId - 1];
        return Cp1251(store_->Field(r, 0));
    case ColPort:
        return Cp1251(store_->Field(r, 1));
    case ColBytes:
        return Cp1251(store_->Field(r, 2));
    case ColType:
        if (r.TypeIndex >= 0 && r.TypeIndex < TrafficTypes.size())
            return TrafficTypes.at(r.TypeIndex);
        return Cp1251(store_->Field(r, 3));
    default:
        return {};
    }
}
