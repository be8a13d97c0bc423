/*
 * Drives a VTK render window from inside a Qt widget's OpenGL context. One callback listens to
 * both the window and its interactor and turns their requests into Qt calls, while Qt's paint,
 * resize and input handlers become calls on VTK. The window may arrive before or after the
 * context, so it is set up in initializeGL or else in the next paintGL, and windowReady_ records
 * that this was done. Teardown goes through ReleaseGraphics, which needs the context the graphics
 * resources were made in.
 */
#include "pedestal/model/QVTKOpenGLNativeWidget.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QWheelEvent>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericRenderWindowInteractor.h>
#include <vtkOpenGLFramebufferObject.h>
#include <vtkOpenGLState.h>

QVTKOpenGLNativeWidget::QVTKOpenGLNativeWidget(QWidget* parent)
    : QOpenGLWidget(parent), observer_(vtkSmartPointer<vtkCallbackCommand>::New())
{
    // The callback is a static function, so the widget travels as client data. That pointer is
    // raw: the observers have to come off before the widget goes away.
    observer_->SetClientData(this);
    observer_->SetCallback(&QVTKOpenGLNativeWidget::OnWindowEvent);
    // A plain widget takes no keyboard focus, and without focus no key events would arrive to be
    // forwarded.
    setFocusPolicy(Qt::StrongFocus);
}

QVTKOpenGLNativeWidget::~QVTKOpenGLNativeWidget()
{
    // Done here, while this object is still a QOpenGLWidget: the context can still be made
    // current, and the window, which may outlive the widget, loses its observers.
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
    // Setting the same window again must not tear down and rebuild its graphics resources.
    if (window == window_) {
        return;
    }
    ReleaseWindow();
    window_ = window;
    if (!window_) {
        return;
    }
    // The window leaves its picture in its own framebuffer; paintGL does the copying to the
    // widget.
    window_->SetFrameBlitModeToNoBlit();
    // Until this widget has a context for it, a render request must not reach GL.
    window_->SetReadyForRendering(false);
    window_->AddObserver(vtkCommand::WindowIsCurrentEvent, observer_);
    window_->AddObserver(vtkCommand::WindowMakeCurrentEvent, observer_);
    window_->AddObserver(vtkCommand::WindowFrameEvent, observer_);
    if (!window_->GetInteractor()) {
        // The window does not own its interactor: this widget keeps it alive.
        interactor_ = vtkSmartPointer<vtkGenericRenderWindowInteractor>::New();
        interactor_->SetRenderWindow(window_);
    }
    if (auto* iren = window_->GetInteractor()) {
        // The interactor must not draw outside paintGL: its render requests
        // become repaints of the widget.
        iren->EnableRenderOff();
        iren->AddObserver(vtkCommand::RenderEvent, observer_);
    }
    // Leads to paintGL, which sets the window up if the context already exists.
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
    // Graphics go first: the release needs window_ and windowReady_, which are cleared below, and
    // the observers that answer the window's questions about the current context.
    ReleaseGraphics();
    window_->RemoveObserver(observer_);
    if (auto* iren = window_->GetInteractor()) {
        iren->RemoveObserver(observer_);
    }
    // Only an interactor made by this widget is detached; one that the window brought along stays
    // with it.
    if (interactor_ && window_->GetInteractor() == interactor_) {
        window_->SetInteractor(nullptr);
    }
    window_ = nullptr;
    interactor_ = nullptr;
    windowReady_ = false;
}

// Reached both from ReleaseWindow and from the context's aboutToBeDestroyed signal. A second call
// skips the release, because windowReady_ is already false, and a later paint in a new context
// sets the window up again.
void QVTKOpenGLNativeWidget::ReleaseGraphics()
{
    if (window_ && windowReady_ && context()) {
        makeCurrent();
        window_->ReleaseGraphicsResources(window_);
        doneCurrent();
    }
    if (window_) {
        window_->SetReadyForRendering(false);
    }
    windowReady_ = false;
}

void QVTKOpenGLNativeWidget::InitializeWindow()
{
    // Lifts the block that setRenderWindow or ReleaseGraphics put on rendering. Both callers run
    // with the widget's context current, which the GL initialisation below depends on.
    window_->SetReadyForRendering(true);
    // The context belongs to Qt, so the window must not treat it as its own.
    window_->SetOwnContext(0);
    window_->OpenGLInitContext();
    // Qt measures in device-independent units, VTK in pixels: a width of 400 at a ratio of 1.5
    // becomes 600.
    const qreal ratio = devicePixelRatioF();
    window_->SetSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    // Setup can run again after a change of context, but the interactor is initialised once.
    if (auto* iren = window_->GetInteractor(); iren && !iren->GetInitialized()) {
        iren->Initialize();
    }
    windowReady_ = true;
}

void QVTKOpenGLNativeWidget::initializeGL()
{
    // Qt calls this for each new context, and a setup made in an earlier one no longer counts.
    windowReady_ = false;
    // Moving the widget to another top-level window replaces its context: VTK's
    // objects of the old one are released while it still exists.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &QVTKOpenGLNativeWidget::ReleaseGraphics,
            Qt::UniqueConnection);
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
            // Tells those listening to the interactor that the size has changed; UpdateSize has
            // already stored the new values.
            iren->InvokeEvent(vtkCommand::ConfigureEvent, nullptr);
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
    // Rendering raises WindowFrameEvent itself. Without this flag OnWindowEvent would answer it
    // with update(), and every paint would ask for the next one.
    painting_ = true;
    window_->SetSize(w, h);
    // Qt changes GL state without VTK's cache noticing, so the cache is reset before VTK relies on
    // it.
    window_->GetState()->Reset();
    window_->Render();
    painting_ = false;

    // A QOpenGLWidget shows a framebuffer object of its own, not framebuffer 0, so the target of
    // the copy is bound explicitly, with its single colour attachment as the draw buffer.
    auto* f = context()->extraFunctions();
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    f->glDrawBuffers(1, &buffer);
    if (auto* fbo = window_->GetRenderFramebuffer()) {
        // The source is as large as VTK last made its framebuffer; if that differs from w by h,
        // the copy is scaled with linear filtering. Only colour is copied, not depth.
        const int* size = fbo->GetLastSize();
        window_->BlitDisplayFramebuffer(0, 0, 0, size[0], size[1], 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // The direct GL calls above went past VTK's state cache.
    window_->GetState()->Reset();
}

void QVTKOpenGLNativeWidget::OnWindowEvent(vtkObject*, unsigned long eventId, void* clientData, void* callData)
{
    auto* self = static_cast<QVTKOpenGLNativeWidget*>(clientData);
    switch (eventId) {
    // The window is asking a question here: callData points to the bool that receives the answer.
    // A widget without a context answers false.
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
    case vtkCommand::RenderEvent:  // from the interactor
        self->update();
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

namespace {
// VTK's names of the keys that have no printable text.
const char* KeySym(int key)
{
    // Space is listed because PrepareKey takes names only from characters above code 32. Null
    // tells it to fall back on the typed character.
    switch (key) {
    case Qt::Key_Left: return "Left";
    case Qt::Key_Right: return "Right";
    case Qt::Key_Up: return "Up";
    case Qt::Key_Down: return "Down";
    case Qt::Key_Return: return "Return";
    case Qt::Key_Enter: return "KP_Enter";
    case Qt::Key_Escape: return "Escape";
    case Qt::Key_Backspace: return "BackSpace";
    case Qt::Key_Delete: return "Delete";
    case Qt::Key_Tab: return "Tab";
    case Qt::Key_Space: return "space";
    case Qt::Key_Home: return "Home";
    case Qt::Key_End: return "End";
    case Qt::Key_PageUp: return "Prior";
    case Qt::Key_PageDown: return "Next";
    case Qt::Key_Shift: return "Shift_L";
    case Qt::Key_Control: return "Control_L";
    case Qt::Key_Alt: return "Alt_L";
    default: return nullptr;
    }
}
}  // namespace

vtkRenderWindowInteractor* QVTKOpenGLNativeWidget::PrepareMouse(const QPointF& position,
                                                                Qt::KeyboardModifiers modifiers, int repeat)
{
    auto* iren = interactor();
    if (!iren) {
        return nullptr;
    }
    const qreal ratio = devicePixelRatioF();
    const int x = static_cast<int>(position.x() * ratio);
    // Qt counts rows from the top, VTK from the bottom: with a height of 300 pixels, row 0 becomes
    // 299 and row 299 becomes 0.
    const int y = static_cast<int>(height() * ratio) - 1 - static_cast<int>(position.y() * ratio);
    // The 0 before the repeat count is the key code, as no key belongs to a mouse event. Alt has
    // no parameter in this call and is set separately.
    iren->SetEventInformation(x, y, modifiers.testFlag(Qt::ControlModifier) ? 1 : 0,
                              modifiers.testFlag(Qt::ShiftModifier) ? 1 : 0, 0, repeat);
    iren->SetAltKey(modifiers.testFlag(Qt::AltModifier) ? 1 : 0);
    return iren;
}

void QVTKOpenGLNativeWidget::ForwardButton(QMouseEvent* event, bool press, int repeat)
{
    unsigned long id = 0;
    switch (event->button()) {
    case Qt::LeftButton: id = press ? vtkCommand::LeftButtonPressEvent : vtkCommand::LeftButtonReleaseEvent; break;
    case Qt::MiddleButton: id = press ? vtkCommand::MiddleButtonPressEvent : vtkCommand::MiddleButtonReleaseEvent; break;
    case Qt::RightButton: id = press ? vtkCommand::RightButtonPressEvent : vtkCommand::RightButtonReleaseEvent; break;
    // Other buttons have no event here and are not passed on.
    default: return;
    }
    if (auto* iren = PrepareMouse(event->position(), event->modifiers(), repeat)) {
        iren->InvokeEvent(id, event);
        event->accept();
    }
}

void QVTKOpenGLNativeWidget::mousePressEvent(QMouseEvent* event)
{
    ForwardButton(event, true, 0);
}

void QVTKOpenGLNativeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press. It goes on as a press with repeat
    // count 1, so the release that follows still has its press.
    ForwardButton(event, true, 1);
}

void QVTKOpenGLNativeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    ForwardButton(event, false, 0);
}

void QVTKOpenGLNativeWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (auto* iren = PrepareMouse(event->position(), event->modifiers(), 0)) {
        iren->InvokeEvent(vtkCommand::MouseMoveEvent, event);
        event->accept();
    }
}

void QVTKOpenGLNativeWidget::wheelEvent(QWheelEvent* event)
{
    auto* iren = PrepareMouse(event->position(), event->modifiers(), 0);
    if (!iren) {
        return;
    }
    // Fine-grained wheels send fractions of a notch: a VTK step per full 120.
    wheelRemainder_ += event->angleDelta().y();
    // Three deltas of 50 add up to 150: one forward step is sent and 30 is kept for the next
    // event. The rest keeps its sign, so turning back uses it up first.
    while (wheelRemainder_ >= 120) {
        wheelRemainder_ -= 120;
        iren->InvokeEvent(vtkCommand::MouseWheelForwardEvent, event);
    }
    while (wheelRemainder_ <= -120) {
        wheelRemainder_ += 120;
        iren->InvokeEvent(vtkCommand::MouseWheelBackwardEvent, event);
    }
    event->accept();
}

void QVTKOpenGLNativeWidget::enterEvent(QEnterEvent* event)
{
    if (auto* iren = PrepareMouse(event->position(), Qt::NoModifier, 0)) {
        iren->InvokeEvent(vtkCommand::EnterEvent, event);
    }
}

void QVTKOpenGLNativeWidget::leaveEvent(QEvent* event)
{
    // A leave event carries no position, so the interactor keeps the one from the last mouse
    // event.
    if (auto* iren = interactor()) {
        iren->InvokeEvent(vtkCommand::LeaveEvent, event);
    }
}

// Does not check for an interactor; ForwardKey does so before calling.
void QVTKOpenGLNativeWidget::PrepareKey(QKeyEvent* event)
{
    auto* iren = interactor();
    const QString text = event->text();
    char code = 0;
    // The key code is a single char, so empty text, longer text or a character beyond ASCII leaves
    // it 0.
    if (text.size() == 1 && text[0].unicode() < 128) {
        code = static_cast<char>(text[0].unicode());
    }
    const char* sym = KeySym(event->key());
    char printable[2] = {code, 0};
    // A name from KeySym wins; otherwise a visible character names itself, so "a" gets the name
    // "a". A control character such as code 1 leaves the name null.
    if (!sym && code > 32 && code < 127) {
        sym = printable;
    }
    const auto modifiers = event->modifiers();
    iren->SetKeyEventInformation(modifiers.testFlag(Qt::ControlModifier) ? 1 : 0,
                                 modifiers.testFlag(Qt::ShiftModifier) ? 1 : 0, code,
                                 event->isAutoRepeat() ? 1 : 0, sym);
    iren->SetAltKey(modifiers.testFlag(Qt::AltModifier) ? 1 : 0);
}

void QVTKOpenGLNativeWidget::keyPressEvent(QKeyEvent* event)
{
    // With no interactor the key goes to the base class, which can let a parent widget have it.
    if (!ForwardKey(event, true)) {
        QOpenGLWidget::keyPressEvent(event);
    }
}

void QVTKOpenGLNativeWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (!ForwardKey(event, false)) {
        QOpenGLWidget::keyReleaseEvent(event);
    }
}

bool QVTKOpenGLNativeWidget::ForwardKey(QKeyEvent* event, bool press)
{
    auto* iren = interactor();
    if (!iren) {
        return false;
    }
    PrepareKey(event);
    iren->InvokeEvent(press ? vtkCommand::KeyPressEvent : vtkCommand::KeyReleaseEvent, event);
    // VTK's interactor styles bind their shortcuts to CharEvent, so it follows a press that has a
    // character. An arrow key has code 0 and sends only the key event.
    if (press && iren->GetKeyCode() != 0) {
        iren->InvokeEvent(vtkCommand::CharEvent, event);
    }
    event->accept();
    return true;
}
