#pragma once
#include <memory>

#include <QColor>

#include <vtkLookupTable.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/Scene.h"

// The program's scene: one shared mapper per model of the data set, coloured by
// the region lookup table (cell value 1 light blue, everything else olive).
class PWScene : public Scene<PWDataSet>, public std::enable_shared_from_this<PWScene>
{
    Q_OBJECT

public:
    PWScene() = default;

    void Initialize() override;
    void OnDataChanged(DataChangeReasons reason) override;

    static std::string MapperKey(std::uint64_t modelId);

    QColor backgroundColor{242, 242, 242, 255};
    vtkSmartPointer<vtkLookupTable> regionLookupTable;

public Q_SLOTS:
    virtual void UpdateMappers(bool force);
};
