#pragma once
#include <memory>

#include "pedestal/app/ClientApp.h"
#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/PWScene.h"

// The program's application object: the one data set and the one scene that
// follows it, alive as long as the application.
class PWApp : public ClientApp
{
    Q_OBJECT

public:
    PWApp(int& argc, char** argv, int flags);
    ~PWApp() override;

    // The running program's application object, or null outside one.
    static PWApp* Instance();

    std::shared_ptr<PWDataSet> dataSet;
    std::shared_ptr<PWScene> scene;
};
