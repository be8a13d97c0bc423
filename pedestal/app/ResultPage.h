#pragma once
#include <memory>

#include <QObject>
#include <QGroupBox>
#include <QPointer>

#include "pedestal/app/IAppPage.h"
#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/PWScene.h"

class PWMainWindow;


// The last step, "Finish": the 3D view gives way to the export panel.
class ResultPage : public QObject, public IAppPage
{
    Q_OBJECT

public:
    ResultPage(PWMainWindow* mainWindow, PWDataSet* dataSet);
    ~ResultPage() override;

    const char* GetStepName() override { return "Result"; }
    QString GetTitle() override;
    void CreatePage() override;
    void Activate() override;
    bool Deactivate(std::shared_ptr<IAppPage>) override { return true; }
    void OnResize() override;
    void UpdateFromScene(DataChangeReasons) override {}

    QGroupBox* GetPanel() const { return panel_; }
    void CenterPanel();

private:
    std::shared_ptr<PWScene> scene_;
    PWMainWindow* mainWindow_;
    PWDataSet* dataSet_;
    QPointer<QGroupBox> panel_;
};
