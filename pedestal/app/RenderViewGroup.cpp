/*
 * Lays out renderers in rectangles of the render window and moves them in and out of the scene as
 * a group. A group passes the window size to its views; each view runs its callback, computes its
 * viewport and then updates its renderers. Null renderers are tolerated in the lists and skipped.
 */
#include "pedestal/app/RenderViewGroup.h"

#include <cmath>

#include <vtkRenderer.h>

void RenderViewGroup::RenderView::AddRenderer(std::shared_ptr<RendererBase> renderer)
{
    renderers_.push_back(std::move(renderer));
}

// The argument order differs from SetMargins: here right comes before top.
void RenderViewGroup::RenderView::SetViewport(float left, float right, float top, float bottom)
{
    left_ = left;
    right_ = right;
    top_ = top;
    bottom_ = bottom;
}

void RenderViewGroup::RenderView::SetMargins(float left, float top, float right, float bottom)
{
    marginLeft_ = left;
    marginTop_ = top;
    marginRight_ = right;
    marginBottom_ = bottom;
}

void RenderViewGroup::RenderView::Layout(QSize windowSize)
{
    const double w = windowSize.width();
    const double h = windowSize.height();
    // Margins are pixels and become fractions of the window. In a window of 1000 by 800, left 0,
    // right 0.5, top 0, bottom 1 and a top margin of 40 give b = 0.05 and the VTK viewport {0, 0,
    // 0.5, 0.95}. A zero window size skips the division.
    double a = left_, b = top_, c = right_, d = bottom_;
    if (marginLeft_ != 0 && w > 0) {
        a += marginLeft_ / w;
    }
    if (marginTop_ != 0 && h > 0) {
        b += marginTop_ / h;
    }
    if (marginRight_ != 0 && w > 0) {
        c -= marginRight_ / w;
    }
    if (marginBottom_ != 0 && h > 0) {
        d -= marginBottom_ / h;
    }
    // VTK counts y from the bottom of the window.
    const double viewport[4] = {a, 1.0 - d, c, 1.0 - b};
    for (const auto& r : renderers_) {
        if (!r) {
            continue;
        }
        // The viewport is written only when a side has really changed; the tolerance absorbs
        // rounding.
        const double* current = r->GetRenderer()->GetViewport();
        for (int i = 0; i < 4; ++i) {
            if (std::abs(current[i] - viewport[i]) > 1e-6) {
                r->GetRenderer()->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
                break;
            }
        }
    }
}

void RenderViewGroup::RenderView::Update(QSize windowSize)
{
    // The callback runs before the layout, so viewport or margins that it changes take effect in
    // this same update.
    if (callback_) {
        callback_();
    }
    Layout(windowSize);
    for (const auto& r : renderers_) {
        if (r) {
            r->Update();
        }
    }
}

std::shared_ptr<IRenderView> RenderViewGroup::AddView()
{
    auto view = std::make_shared<RenderView>();
    views_.push_back(view);
    return view;
}

QSize RenderViewGroup::WindowSize() const
{
    // Needs a scene; both callers check for one first.
    const int* size = scene_->GetRenderWindow()->GetSize();
    return {size[0], size[1]};
}

void RenderViewGroup::SetVisible(bool visible)
{
    if (!scene_) {
        return;
    }
    const QSize size = WindowSize();
    for (const auto& view : views_) {
        for (const auto& r : view->GetRenderers()) {
            if (!r) {
                continue;
            }
            if (visible) {
                // The view is updated before its renderer joins the window, so its actors and
                // viewport are current when the camera is fitted. ResetCamera keeps the viewing
                // direction that the update may have chosen.
                view->Update(size);
                scene_->AddRenderer(r);
                r->GetRenderer()->ResetCamera();
            } else {
                scene_->RemoveRenderer(r);
            }
        }
    }
    visible_ = visible;
}

void RenderViewGroup::Update()
{
    // Visibility is not tested here; RenderWidgetPage calls this for visible groups only.
    if (!scene_) {
        return;
    }
    const QSize size = WindowSize();
    for (const auto& view : views_) {
        view->Update(size);
    }
}

void RenderViewGroup::ResetCameras(bool reset)
{
    if (!reset) {
        return;
    }
    for (const auto& view : views_) {
        for (const auto& r : view->GetRenderers()) {
            if (r) {
                r->ResetCamera();
            }
        }
    }
}
