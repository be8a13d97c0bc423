#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include "pedestal/app/IAppPage.h"
#include "pedestal/app/MainWindow.h"
#include "pedestal/model/PWDataSet.h"

class QToolBar;
class QToolButton;

// A step button of the wizard: its text and the step name of its page.
struct StepEntry {
    QString title;
    const char* step = nullptr;
};

// The program's window: the three wizard pages, the step tool bar at the top,
// page switching on a step button, and the finish step enabled only while every
// jaw with a mesh has its joined pedestal.
class PWMainWindow : public MainWindow
{
    Q_OBJECT

public:
    explicit PWMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~PWMainWindow() override;

    void Setup() override;
    // Checks the button of `step`; an unknown step unchecks every button.
    virtual void SelectStep(std::string step);
    virtual void AddPage(std::shared_ptr<IAppPage> page);
    virtual QToolBar* CreateStepToolBar();

    PWDataSet* GetDataSet() const { return dataSet_.get(); }
    const std::shared_ptr<IAppPage>& GetCurrentPage() const { return currentPage_; }
    const std::vector<std::shared_ptr<IAppPage>>& GetPages() const { return pages_; }
    QToolBar* GetStepToolBar() const { return stepToolBar_; }
    const std::vector<QToolButton*>& GetStepButtons() const { return stepButtons_; }

public Q_SLOTS:
    void OnStepChanged(std::string step, bool checked);
    void OnDataChanged(DataChangeReasons reason);
    void OnSceneChanged(DataChangeReasons reason);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<PWDataSet> dataSet_;
    QToolBar* stepToolBar_ = nullptr;
    std::vector<std::shared_ptr<IAppPage>> pages_;
    std::shared_ptr<IAppPage> currentPage_;
    // Kept for this window only: a second window (tests) builds its own list.
    std::vector<StepEntry> steps_;
    std::vector<QToolButton*> stepButtons_;
    std::function<void(std::string)> checkStep_;
    std::function<void(std::string, bool)> enableStep_;
    QPointer<QVTKOpenGLNativeWidget> renderWidget_;
};
