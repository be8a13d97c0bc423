// plinthwright: builds printable pedestals under the jaw meshes of a case.
// Arguments: <launch token> <data directory> [translation]
#include <memory>
#include <string>

#include <QApplication>
#include <QSurfaceFormat>

#include <vtkObject.h>

#include "pedestal/app/PWSettings.h"
#include "pedestal/model/BasicPWDataSetLoader.h"
#include "pedestal/model/PWLog.h"
#include "pedestal/model/PWScene.h"
#include "pedestal/model/QVTKOpenGLNativeWidget.h"

namespace {
void CloseScope(DataSet& dataSet)
{
    if (dataSet.EndUpdate() == 0) {
        dataSet.FlushChanges();
    }
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 1;
    }
    const std::string dataDir = argv[2];

    // VTK draws only with this format, and it must be the default before the
    // application object exists.
    QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
    QApplication app(argc, argv);
    vtkObject::GlobalWarningDisplayOff();

    auto dataSet = std::make_shared<PWDataSet>();
    auto scene = std::make_shared<PWScene>();
    scene->SetDataSet(dataSet);
    scene->Initialize();

    PWSettings::Instance().LoadSettings();
    auto log = PWLogger();
    log->info("data_dir={}", dataDir);

    QVTKOpenGLNativeWidget widget;
    scene->SetWidget(&widget);
    scene->BindWidget();
    widget.showMaximized();

    dataSet->dataDir = dataDir;
    dataSet->BeginUpdate();
    std::string error;
    if (BasicPWDataSetLoader(dataSet.get()).Load(error) != 0) {
        log->error("load dataset failed:{}", error);
        CloseScope(*dataSet);
        return 1;
    }
    log->info("dataset loaded");
    for (const bool upper : {true, false}) {
        auto jaw = dataSet->GetJaw(upper);
        if (!jaw) {
            continue;
        }
        if (!jaw->Preprocess()) {
            log->error("preprocess {} jaw failed", upper ? "upper" : "lower");
            CloseScope(*dataSet);
            return 1;
        }
        dataSet->AddReasons(JawChangeReason(upper));
    }
    CloseScope(*dataSet);
    return QApplication::exec();
}
