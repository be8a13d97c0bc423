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
class QEnterEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// The program's 3D widget: a Qt6 QOpenGLWidget drawing a VTK render window that
// it does not create. VTK renders into its own framebuffer inside the widget's
// context; paintGL copies the result into the widget's framebuffer. Mouse, wheel,
// key, enter/leave and size events go to the window's interactor in VTK's
// convention (device pixels, y counted from the bottom row), and the interactor's
// render requests become repaints.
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

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    static void OnWindowEvent(vtkObject* caller, unsigned long eventId, void* clientData, void* callData);
    void InitializeWindow();
    void ReleaseWindow();
    void ReleaseGraphics();
    // Hands the position and modifiers of `event` to the interactor; null when
    // there is no interactor to tell.
    vtkRenderWindowInteractor* PrepareMouse(const QPointF& position, Qt::KeyboardModifiers modifiers, int repeat);
    void PrepareKey(QKeyEvent* event);
    // False when there is no interactor to tell.
    bool ForwardKey(QKeyEvent* event, bool press);
    void ForwardButton(QMouseEvent* event, bool press, int repeat);

    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window_;
    vtkSmartPointer<vtkRenderWindowInteractor> interactor_;  // made here when the window had none
    vtkSmartPointer<vtkCallbackCommand> observer_;
    bool windowReady_ = false;  // the window is set up in the current context
    bool painting_ = false;
    int wheelRemainder_ = 0;  // wheel motion in 1/120 steps not yet sent
};
