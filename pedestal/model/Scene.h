#pragma once
#include <memory>

#include <QMetaObject>

#include "pedestal/model/SceneBase.h"

// A scene bound to one data set type; it follows the data set's DataChanged.
template <typename T>
class Scene : public SceneBase
{
public:
    void SetDataSet(std::shared_ptr<T> dataSet)
    {
        if (connection_) {
            QObject::disconnect(connection_);
        }
        dataSetOwner_ = std::move(dataSet);
        dataSet_ = dataSetOwner_.get();
        if (dataSet_) {
            connection_ = QObject::connect(dataSet_, &DataSet::DataChanged, this, &SceneBase::OnDataChanged);
        }
    }
    std::shared_ptr<T> GetDataSet() const { return dataSetOwner_; }

protected:
    std::shared_ptr<T> dataSetOwner_;
    T* dataSet_ = nullptr;
    QMetaObject::Connection connection_;
};
