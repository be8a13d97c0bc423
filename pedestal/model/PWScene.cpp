/*
 * Turns the data set's model list into shared VTK mappers and sets up the window's background and
 * colour table. Initialize has to run before the first data change, because the mapper records
 * take the lookup table it creates. On a change, records are marked unused, UpdateMappers marks or
 * replaces those still needed, the rest are dropped, and only then are listeners told.
 */
#include "pedestal/model/PWScene.h"

#include <vtkRenderer.h>

#include "pedestal/model/RadialBackground.h"

void PWScene::Initialize()
{
    // The background renderer: black in the middle, the background colour at the
    // sides; VTK has no radial gradient here, so it is a stretched texture.
    auto background = vtkSmartPointer<vtkRenderer>::New();
    const std::array<double, 3> centre{0.0, 0.0, 0.0};
    const std::array<double, 3> side{backgroundColor.redF(), backgroundColor.greenF(), backgroundColor.blueF()};
    background->SetBackground(centre.data());
    background->SetBackground2(side.data());
    background->SetBackgroundTexture(MakeRadialBackground(centre, side));
    background->TexturedBackgroundOn();
    renderWindow_->AddRenderer(background);

    regionLookupTable = vtkSmartPointer<vtkLookupTable>::New();
    regionLookupTable->SetNumberOfColors(256);
    regionLookupTable->SetNumberOfTableValues(256);
    // With 256 entries over the mappers' range 0 to 255, cell value 1 falls on entry 1 (1 * 256 /
    // 255 = 1.004, cut to 1).
    for (int i = 0; i < 256; ++i) {
        if (i == 1) {
            regionLookupTable->SetTableValue(i, 135 / 255.0, 206 / 255.0, 235 / 255.0, 1.0);
        } else {
            regionLookupTable->SetTableValue(i, 191 / 255.0, 191 / 255.0, 95 / 255.0, 1.0);
        }
    }
    regionLookupTable->Build();

    renderWindow_->SetNumberOfLayers(5);
}

std::string PWScene::MapperKey(std::uint64_t modelId)
{
    return "PolyDataMapper/" + std::to_string(modelId);
}

void PWScene::OnDataChanged(DataChangeReasons reason)
{
    for (auto& [name, mapper] : mappers_) {
        mapper->used = false;
    }
    // A change to the models rebuilds the records of all listed models; other changes keep a
    // record whose id is still listed. Without a data set nothing gets marked, so the sweep below
    // empties the map.
    UpdateMappers(reason.testFlag(DataChangeReason::Models));
    std::erase_if(mappers_, [](const auto& entry) { return !entry.second->used; });
    Q_EMIT SceneChanged(reason);
}

void PWScene::UpdateMappers(bool force)
{
    if (!dataSet_) {
        return;
    }
    for (const auto& model : dataSet_->models) {
        const std::string key = MapperKey(model->id);
        if (auto existing = FindMapper(key); existing && !force) {
            existing->used = true;
            continue;
        }
        auto record = std::make_shared<PolyDataMapper>();
        record->id = model->id;
        record->name = key;
        record->mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
        record->mapper->SetInputData(model->polyData);
        // Sends unsigned char scalars through the table too, which VTK would by default take as
        // finished colours.
        record->mapper->SetColorMode(VTK_COLOR_MODE_MAP_SCALARS);
        record->mapper->SetScalarMode(VTK_SCALAR_MODE_USE_CELL_DATA);
        record->mapper->SetLookupTable(regionLookupTable);
        record->mapper->SetScalarRange(0.0, 255.0);
        if (model->polyData) {  // a model without a mesh has nothing to map yet
            record->mapper->Update();
        }
        record->polyData = model->polyData;
        SetMapper(record);
    }
}
