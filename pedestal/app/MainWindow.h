#pragma once
#include <memory>

#include <QMainWindow>

#include "pedestal/model/PWScene.h"
#include "pedestal/model/QVTKOpenGLNativeWidget.h"

class QToolBar;

// Where a page's tool bar sits in the window, in pixels.
struct ToolBarGeometry {
    int x = 0;
    int width = 0;
    int y = 0;
    int height = 0;
};

// The reusable frame of the program's window: tool-bar construction, the render
// widget factory and the scene.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~MainWindow() override;

    void SetScene(std::shared_ptr<PWScene> scene) { scene_ = std::move(scene); }
    const std::shared_ptr<PWScene>& GetScene() const { return scene_; }

    virtual void Setup() {}
    virtual void AddTopToolBar(QToolBar* bar, bool centre);
    virtual void AddBottomToolBar(QToolBar* bar, bool centre);
    // Puts an expanding spacer before the first and after the last item.
    virtual void CenterToolBar(QToolBar* bar);
    virtual QToolBar* CreateToolBar(const ToolBarGeometry& geometry);
    virtual QToolBar* CreateTopToolBar(int height);
    virtual QToolBar* CreateBottomToolBar(int height);
    virtual QVTKOpenGLNativeWidget* CreateRenderWidget();

protected:
    std::shared_ptr<PWScene> scene_;
};
