#pragma once
#include <array>
#include <map>
#include <memory>

#include <vtkType.h>

#include "pedestal/model/IBasePlinthwright.h"

// Inputs, parameters, change flags and result shared by the builders. It decides
// what a build has to do; a concrete builder supplies the full build and the
// height-only update.
class BasePlinthwrightBase : public IBasePlinthwright
{
public:
    void SetJaw(bool upper) override { upper_ = upper; }
    void SetJoinJaw(bool join) override { join_ = join; }
    void SetJawModel(std::shared_ptr<PWJawModel> model) override;
    void SetPlacement(const PedestalPlacement& placement) override;
    double SetHeight(double height) override;
    double SetOffset(double offset) override;
    bool GetJaw() const override { return upper_; }
    bool GetJoinJaw() const override { return join_; }
    std::shared_ptr<PWModel> GetResult() const override { return result_; }

protected:
    BasePlinthwrightBase() = default;
    ~BasePlinthwrightBase() = default;

    // Nothing without a model and a placement; a full build after a new model or
    // placement (flags and result kept when it fails); the height-only update
    // after a new height alone.
    bool BuildAsNeeded();
    virtual bool FullBuild() = 0;
    virtual void UpdateHeight() = 0;

    bool modelChanged_ = false;
    bool placementChanged_ = false;
    bool heightChanged_ = false;
    bool offsetChanged_ = false;  // a new offset takes effect with the next build of either kind
    std::shared_ptr<PWModel> result_;
    std::shared_ptr<PWJawModel> jawModel_;
    bool upper_ = true;
    std::array<double, 3> position_{};
    std::array<double, 4> orientation_{};
    std::array<double, 3> halfExtents_{};
    bool placementSet_ = false;
    bool join_ = false;
    double height_ = -1.0;
    double offset_ = -1.0;
    // Mesh vertex of the working mesh -> point id in the result.
    std::map<int, vtkIdType> vertexToPoint_;
};
