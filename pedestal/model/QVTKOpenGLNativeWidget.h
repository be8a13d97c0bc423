#pragma once
// VTK's GL loader has to come before any Qt GL header.
#include <vtk_glew.h>

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSmartPointer.h>

class vtkCallbackCommand;
class vtkObject;

// The program's 3D widget: a Qt6 QOpenGLWidget drawing a VTK render window that
// it does not create. VTK renders into its own framebuffer inside the widget's
// context; paintGL copies the result into the widget's framebuffer.
class QVTKOpenGLNativeWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit QVTKOpenGLNativeWidget(QWidget* parent = nullptr);
    ~QVTKOpenGLNativeWidget() override;

    // The format VTK needs (3.2 core, 24-bit depth). Set it as the default
    // format before the QApplication is made.
    static QSurfaceFormat defaultFormat();

    // Shows `window` (or nothing); gives it an interactor when it has none.
    void setRenderWindow(vtkGenericOpenGLRenderWindow* window);
    vtkGenericOpenGLRenderWindow* renderWindow() const { return window_; }
    vtkRenderWindowInteractor* interactor() const;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    static void OnWindowEvent(vtkObject* caller, unsigned long eventId, void* clientData, void* callData);
    void InitializeWindow();
    void ReleaseWindow();

    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window_;
    vtkSmartPointer<vtkRenderWindowInteractor> interactor_;  // made here when the window had none
    vtkSmartPointer<vtkCallbackCommand> observer_;
    bool windowReady_ = false;  // the window is set up in the current context
    bool painting_ = false;
};
