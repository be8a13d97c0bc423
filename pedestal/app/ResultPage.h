#pragma once
#include <memory>

#include <QObject>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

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
    QLineEdit* GetFolderField() const { return folderField_; }
    QPushButton* GetExportButton() const { return exportButton_; }
    void CenterPanel();

public Q_SLOTS:
    // Writes the joined pedestals into the folder of the field, each file
    // replaced whole; on success remembers the folder and opens it.
    void OnExportButtonClick();
    void OnSelectExportFolder();

private:
    void Warn(const QString& text);


    std::shared_ptr<PWScene> scene_;
    PWMainWindow* mainWindow_;
    PWDataSet* dataSet_;
    QPointer<QGroupBox> panel_;
    QPointer<QLineEdit> folderField_;
    QPointer<QPushButton> exportButton_;
};
