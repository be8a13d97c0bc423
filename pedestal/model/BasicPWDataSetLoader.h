#pragma once
#include <string>

#include "pedestal/model/BasicModelLoader.h"
#include "pedestal/model/PWDataSet.h"

// Loads the jaws of a case directory ("upper.ply", "lower.ply") into the data set.
class BasicPWDataSetLoader
{
public:
    explicit BasicPWDataSetLoader(PWDataSet* dataSet) : dataSet_(dataSet) {}
    virtual ~BasicPWDataSetLoader() = default;

    // 0 on success: one jaw per file found (none found is success too). 1 on
    // failure with `error` written; a jaw stored before the failure stays.
    virtual int Load(std::string& error);

private:
    PWDataSet* dataSet_;
};
