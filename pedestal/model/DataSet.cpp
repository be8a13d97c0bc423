/*
 * Collects change reasons while scopes are open and sends them as one signal.
 */
#include "pedestal/model/DataSet.h"

void DataSet::FlushChanges()
{
    if (!pendingReasons_) {
        return;
    }
    const DataChangeReasons reasons = pendingReasons_;
    // Cleared before the signal, so reasons added by a slot wait for a later flush.
    pendingReasons_ = {};
    Q_EMIT DataChanged(reasons);
}

DataSetUpdateScope::DataSetUpdateScope(DataSet& dataSet, DataChangeReasons reason) : dataSet_(dataSet)
{
    dataSet_.BeginUpdate();
    dataSet_.AddReasons(reason);
}

DataSetUpdateScope::~DataSetUpdateScope()
{
    if (dataSet_.EndUpdate() == 0) {
        dataSet_.FlushChanges();
    }
}
