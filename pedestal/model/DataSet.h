#pragma once
#include <cstdint>

#include <QFlags>
#include <QObject>

// What changed in the data set; consumers rebuild only what a bit names.
enum class DataChangeReason : std::uint32_t {
    None = 0,
    Models = 1,     // the set of meshes changed: every mapper is rebuilt
    UpperJaw = 2,   // attributes of the upper jaw mesh changed
    LowerJaw = 4,   // attributes of the lower jaw mesh changed
    Placement = 8,  // the pedestal placement was fitted, turned or moved
    Selection = 16, // brush, polygon or brush radius changed
};
Q_DECLARE_FLAGS(DataChangeReasons, DataChangeReason)
Q_DECLARE_OPERATORS_FOR_FLAGS(DataChangeReasons)

// The jaw bit of a side: 2 for the upper jaw, 4 for the lower jaw.
inline DataChangeReasons JawChangeReason(bool upper)
{
    return DataChangeReasons::fromInt(2u << (upper ? 0 : 1));
}

// Which jaws a view or renderer shows.
enum class JawTypes : int { Upper = 1, Lower = 2, UpperLower = 3 };

inline bool IncludesUpper(JawTypes t) { return (static_cast<int>(t) & 1) != 0; }
inline bool IncludesLower(JawTypes t) { return (static_cast<int>(t) & 2) != 0; }

// Base of the program's model object. Writers batch their changes in update
// scopes so that one user action reaches the views as one DataChanged.
class DataSet : public QObject
{
    Q_OBJECT

public:
    DataSet() = default;

    void BeginUpdate() { ++updateDepth_; }
    void AddReasons(DataChangeReasons r) { pendingReasons_ |= r; }
    int EndUpdate() { return --updateDepth_; }
    void FlushChanges();

    int UpdateDepth() const { return updateDepth_; }
    DataChangeReasons PendingReasons() const { return pendingReasons_; }

Q_SIGNALS:
    void DataChanged(DataChangeReasons reason);

private:
    DataChangeReasons pendingReasons_;
    int updateDepth_ = 0;
};

// Opens an update scope for its lifetime; the outermost scope to close emits
// the collected reasons, also when the scope is left by an exception.
class DataSetUpdateScope
{
public:
    explicit DataSetUpdateScope(DataSet& dataSet, DataChangeReasons reason = DataChangeReason::None);
    ~DataSetUpdateScope();
    DataSetUpdateScope(const DataSetUpdateScope&) = delete;
    DataSetUpdateScope& operator=(const DataSetUpdateScope&) = delete;

private:
    DataSet& dataSet_;
};
