#include "pedestal/model/BasicPWDataSetLoader.h"

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

int BasicPWDataSetLoader::Load(std::string& error)
{
    DataSetUpdateScope scope(*dataSet_, DataChangeReason::Models);
    dataSet_->Reset();
    BasicModelLoader modelLoader;
    try {
        for (const bool upper : {true, false}) {
            const fs::path path = dataSet_->dataDir / (upper ? "upper.ply" : "lower.ply");
            if (!fs::exists(path)) {
                continue;
            }
            auto model = std::make_shared<PWJawModel>();
            model->name = path.string();
            if (const int rc = modelLoader.Load(*model, error); rc != 0) {
                return rc;
            }
            auto jaw = std::make_shared<PWJaw>();
            jaw->upper = upper;
            jaw->model = model;
            dataSet_->SetJaw(jaw);
        }
    } catch (const fs::filesystem_error& e) {
        // A path the system cannot even query (too long, no access) is a failed load,
        // not a reason to end the program.
        error = e.what();
        return 1;
    }
    return 0;
}
