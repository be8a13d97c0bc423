#pragma once
#include <memory>

#include <QColor>

#include <vtkRenderer.h>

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

    // A renderer of type T for this scene: it gets the data set, the scene
    // itself and the scene's background colour. Throws std::bad_weak_ptr when
    // the scene is not held by a shared pointer.
    template <typename T>
    std::shared_ptr<T> CreateRenderer()
    {
        auto renderer = std::make_shared<T>();
        renderer->SetDataSet(dataSetOwner_);
        renderer->SetScene(shared_from_this());
        renderer->GetRenderer()->SetBackground(backgroundColor.redF(), backgroundColor.greenF(),
                                               backgroundColor.blueF());
        return renderer;
    }

    QColor backgroundColor{242, 242, 242, 255};
    vtkSmartPointer<vtkLookupTable> regionLookupTable;

public Q_SLOTS:
    virtual void UpdateMappers(bool force);
};
