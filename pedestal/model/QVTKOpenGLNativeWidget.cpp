#include "pedestal/model/QVTKOpenGLNativeWidget.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericRenderWindowInteractor.h>
#include <vtkOpenGLFramebufferObject.h>
#include <vtkOpenGLState.h>

QVTKOpenGLNativeWidget::QVTKOpenGLNativeWidget(QWidget* parent)
    : QOpenGLWidget(parent), observer_(vtkSmartPointer<vtkCallbackCommand>::New())
{
    observer_->SetClientData(this);
    observer_->SetCallback(&QVTKOpenGLNativeWidget::OnWindowEvent);
    setFocusPolicy(Qt::StrongFocus);
}

QVTKOpenGLNativeWidget::~QVTKOpenGLNativeWidget()
{
    setRenderWindow(nullptr);
}

QSurfaceFormat QVTKOpenGLNativeWidget::defaultFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 2);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(0);
    return format;
}

void QVTKOpenGLNativeWidget::setRenderWindow(vtkGenericOpenGLRenderWindow* window)
{
    if (window == window_) {
        return;
    }
    ReleaseWindow();
    window_ = window;
    if (!window_) {
        return;
    }
    window_->SetFrameBlitModeToNoBlit();
    window_->AddObserver(vtkCommand::WindowIsCurrentEvent, observer_);
    window_->AddObserver(vtkCommand::WindowMakeCurrentEvent, observer_);
    window_->AddObserver(vtkCommand::WindowFrameEvent, observer_);
    if (!window_->GetInteractor()) {
        // The window does not own its interactor: this widget keeps it alive.
        interactor_ = vtkSmartPointer<vtkGenericRenderWindowInteractor>::New();
        interactor_->SetRenderWindow(window_);
    }
    update();
}

vtkRenderWindowInteractor* QVTKOpenGLNativeWidget::interactor() const
{
    return window_ ? window_->GetInteractor() : nullptr;
}

void QVTKOpenGLNativeWidget::ReleaseWindow()
{
    if (!window_) {
        return;
    }
    if (windowReady_ && context()) {
        makeCurrent();
        window_->ReleaseGraphicsResources(window_);
        doneCurrent();
    }
    window_->RemoveObserver(observer_);
    if (interactor_ && window_->GetInteractor() == interactor_) {
        window_->SetInteractor(nullptr);
    }
    window_ = nullptr;
    interactor_ = nullptr;
    windowReady_ = false;
}

void QVTKOpenGLNativeWidget::InitializeWindow()
{
    window_->SetReadyForRendering(true);
    window_->SetOwnContext(0);
    window_->OpenGLInitContext();
    const qreal ratio = devicePixelRatioF();
    window_->SetSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    if (auto* iren = window_->GetInteractor(); iren && !iren->GetInitialized()) {
        iren->Initialize();
    }
    windowReady_ = true;
}

void QVTKOpenGLNativeWidget::initializeGL()
{
    windowReady_ = false;
    if (window_) {
        InitializeWindow();
    }
}

void QVTKOpenGLNativeWidget::resizeGL(int w, int h)
{
    if (window_) {
        const qreal ratio = devicePixelRatioF();
        window_->SetSize(static_cast<int>(w * ratio), static_cast<int>(h * ratio));
        if (auto* iren = window_->GetInteractor()) {
            iren->UpdateSize(static_cast<int>(w * ratio), static_cast<int>(h * ratio));
        }
    }
}

void QVTKOpenGLNativeWidget::paintGL()
{
    if (!window_) {
        return;
    }
    if (!windowReady_) {  // the window came after the context
        InitializeWindow();
    }
    const qreal ratio = devicePixelRatioF();
    const int w = static_cast<int>(width() * ratio);
    const int h = static_cast<int>(height() * ratio);
    painting_ = true;
    window_->SetSize(w, h);
    window_->GetState()->Reset();
    window_->Render();
    painting_ = false;

    auto* f = context()->extraFunctions();
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    f->glDrawBuffers(1, &buffer);
    if (auto* fbo = window_->GetRenderFramebuffer()) {
        const int* size = fbo->GetLastSize();
        window_->BlitDisplayFramebuffer(0, 0, 0, size[0], size[1], 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    window_->GetState()->Reset();
}

void QVTKOpenGLNativeWidget::OnWindowEvent(vtkObject*, unsigned long eventId, void* clientData, void* callData)
{
    auto* self = static_cast<QVTKOpenGLNativeWidget*>(clientData);
    switch (eventId) {
    case vtkCommand::WindowIsCurrentEvent:
        *static_cast<bool*>(callData) =
            self->context() != nullptr && QOpenGLContext::currentContext() == self->context();
        break;
    case vtkCommand::WindowMakeCurrentEvent:
        // makeCurrent() also rebinds Qt's framebuffer behind VTK's state cache:
        // only do it when another context is current.
        if (self->context() && QOpenGLContext::currentContext() != self->context()) {
            self->makeCurrent();
        }
        break;
    case vtkCommand::WindowFrameEvent:
        // A render started outside paintGL: show it through a repaint.
        if (!self->painting_) {
            self->update();
        }
        break;
    default:
        break;
    }
}
