/*
 * Creates the data set and the scene bound to it, and on destruction releases the scene before the
 * data it follows.
 */
#include "pedestal/app/PWApp.h"

#include <QCoreApplication>

PWApp::PWApp(int& argc, char** argv, int flags)
    : ClientApp(argc, argv, flags), dataSet(std::make_shared<PWDataSet>()), scene(std::make_shared<PWScene>())
{
    scene->SetDataSet(dataSet);
    scene->Initialize();
}

PWApp::~PWApp()
{
    scene.reset();
    dataSet.reset();
}

PWApp* PWApp::Instance()
{
    return qobject_cast<PWApp*>(QCoreApplication::instance());
}
