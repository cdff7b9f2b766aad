/*
 * Shows the rows of a detailed statistics run as table cells, with text space cut from large
 * blocks of the store. A batch comes in through ApplyBatch, which takes over shared pointers to
 * the store and its order; Text then goes from the display row through the order to a stored row
 * and decodes just the bytes of one field. Clear raises the run number, and a batch that carries
 * another number is dropped, so late results of an earlier run cannot reach the list.
 */
#include "statistics/detailmodel.h"

#include "app/textcodec.h"
#include "statistics/detailrecords.h"

namespace {
constexpr size_t TextBlockSize = 1 << 20;

// The byte array only wraps text without copying it, so the bytes must stay valid during the
// conversion.
QString Cp1251(const char *text, quint16 len)
{
    return FromCp1251(QByteArray::fromRawData(text, len));
}
} // namespace

// A capacity of 0 still allocates one row, so rows_ points at real storage.
TDetailStore::TDetailStore(size_t capacity) : capacity_(capacity), rows_(new TDetailRow[capacity ? capacity : 1]) {}

char *TDetailStore::AllocText(size_t n)
{
    // The unused rest of the old block is given up. With 100 bytes left, a request for 300 opens a
    // block of 1048576 and leaves 1048276. Texts handed out before stay where they are, since
    // blocks_ holds pointers to the blocks and not the bytes.
    if (n > left_) {
        const size_t size = qMax(n, TextBlockSize);
        blocks_.emplace_back(new char[size]);
        free_ = blocks_.back().get();
        left_ = size;
    }
    char *at = free_;
    free_ += n;
    left_ -= n;
    return at;
}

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

quint64 TDetailStatModel::Clear()
{
    beginResetModel();
    ++run_;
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
    // The table only grows within a run; ids count from 1, so id n lives at n - 1.
    if (names_.size() < batch.NameCount)
        names_.resize(batch.NameCount);
    bool namesChanged = false;
    for (auto &[id, name] : batch.Names) {
        if (id >= 1 && id <= names_.size()) {
            names_[id - 1] = std::move(name);
            namesChanged = true;
        }
    }
    // A name can arrive after its rows are shown, so the whole host column is announced as
    // changed, still with the old row count.
    if (namesChanged && rows_ > 0)
        emit dataChanged(index(0, ColHost), index(rows_ - 1, ColHost), {Qt::DisplayRole});

    const int total = int(batch.RowCount);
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
    // Without a store or an order the list counts as empty, which keeps RowAt from following a
    // null pointer.
    rows_ = store_ && order_ ? total : 0;
    endResetModel();
}

const TDetailRow &TDetailStatModel::RowAt(int row) const
{
    return store_->Rows()[order_->Index[row]];
}

QString TDetailStatModel::Text(int row, int column) const
{
    if (row < 0 || row >= rows_)
        return {};
    const TDetailRow &r = RowAt(row);
    const char *at = r.Text;
    // The fields lie back to back without separators, so each starts at the sum of the lengths
    // before it: with DateLen 19 and HostLen 11 the port starts at byte 30.
    switch (column) {
    case ColDate:
        return Cp1251(at, r.DateLen);
    case ColHost:
        if (r.HostId > 0 && r.HostId <= names_.size() && !names_[r.HostId - 1].isEmpty())
            return names_[r.HostId - 1];
        return Cp1251(at + r.DateLen, r.HostLen);
    case ColPort:
        return Cp1251(at + r.DateLen + r.HostLen, r.PortLen);
    case ColBytes:
        return Cp1251(at + r.DateLen + r.HostLen + r.PortLen, r.BytesLen);
    case ColType:
        if (r.TypeIndex >= 0 && r.TypeIndex < TrafficTypes.size())
            return TrafficTypes.at(r.TypeIndex);
        return Cp1251(at + r.DateLen + r.HostLen + r.PortLen + r.BytesLen, r.TypeLen);
    default:
        return {};
    }
}
