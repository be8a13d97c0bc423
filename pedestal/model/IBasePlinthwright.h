#pragma once
#include <memory>

#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/PWModel.h"

// A pedestal builder: turns one jaw model with an open boundary into a pedestal
// mesh under that jaw. Builders are made by make_shared of their concrete type
// and released through that shared pointer only, hence no virtual destructor.
class IBasePlinthwright
{
public:
    virtual const char* GetName() const = 0;
    virtual void SetJaw(bool upper) = 0;
    virtual void SetJoinJaw(bool join) = 0;
    virtual void SetJawModel(std::shared_ptr<PWJawModel> model) = 0;
    virtual void SetPlacement(const PedestalPlacement& placement) = 0;
    // Both return the absolute change of the value.
    virtual double SetHeight(double height) = 0;
    virtual double SetOffset(double offset) = 0;
    // Brings the result up to date with the inputs; false keeps the last result.
    virtual bool Build() = 0;
    virtual bool GetJaw() const = 0;
    virtual bool GetJoinJaw() const = 0;
    virtual std::shared_ptr<PWModel> GetResult() const = 0;

protected:
    ~IBasePlinthwright() = default;
};
