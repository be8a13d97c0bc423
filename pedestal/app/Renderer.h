#pragma once
#include <memory>

#include "pedestal/model/RendererBase.h"

// A renderer that knows its scene and data set; both are handed in by the
// scene's CreateRenderer.
template <typename TScene, typename TDataSet>
class Renderer : public RendererBase
{
public:
    void SetScene(std::shared_ptr<TScene> scene) { scene_ = std::move(scene); }
    void SetDataSet(std::shared_ptr<TDataSet> dataSet) { dataSet_ = std::move(dataSet); }
    const std::shared_ptr<TScene>& GetScene() const { return scene_; }
    const std::shared_ptr<TDataSet>& GetDataSet() const { return dataSet_; }

protected:
    std::shared_ptr<TScene> scene_;
    std::shared_ptr<TDataSet> dataSet_;
};
