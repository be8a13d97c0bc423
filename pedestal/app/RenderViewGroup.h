#pragma once
#include <functional>
#include <memory>
#include <vector>

#include <QSize>

#include "pedestal/model/RendererBase.h"
#include "pedestal/model/SceneBase.h"

// A rectangle of the render window with the renderers drawn in it.
class IRenderView
{
public:
    virtual ~IRenderView() = default;
    virtual void AddRenderer(std::shared_ptr<RendererBase> renderer) = 0;
    // Fractions of the window, measured from its top-left corner.
    virtual void SetViewport(float left, float right, float top, float bottom) = 0;
    // Pixels taken off the viewport's sides.
    virtual void SetMargins(float left, float top, float right, float bottom) = 0;
    // Run before the view updates its renderers.
    virtual void SetUpdateCallback(std::function<void()> callback) = 0;
    virtual void Layout(QSize windowSize) = 0;
    virtual void Update(QSize windowSize) = 0;
    virtual const std::vector<std::shared_ptr<RendererBase>>& GetRenderers() const = 0;
};

// Render views shown together; a page shows one group at a time. Its renderers
// are in the scene's window only while the group is visible.
class RenderViewGroup
{
public:
    class RenderView : public IRenderView
    {
    public:
        void AddRenderer(std::shared_ptr<RendererBase> renderer) override;
        void SetViewport(float left, float right, float top, float bottom) override;
        void SetMargins(float left, float top, float right, float bottom) override;
        void SetUpdateCallback(std::function<void()> callback) override { callback_ = std::move(callback); }
        void Layout(QSize windowSize) override;
        void Update(QSize windowSize) override;
        const std::vector<std::shared_ptr<RendererBase>>& GetRenderers() const override { return renderers_; }

    private:
        double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
        float marginLeft_ = 0, marginTop_ = 0, marginRight_ = 0, marginBottom_ = 0;
        std::vector<std::shared_ptr<RendererBase>> renderers_;
        std::function<void()> callback_;
    };

    std::shared_ptr<IRenderView> AddView();
    void SetScene(std::shared_ptr<SceneBase> scene) { scene_ = std::move(scene); }
    void SetVisible(bool visible);
    bool IsVisible() const { return visible_; }
    void Update();
    void ResetCameras(bool reset);
    const std::vector<std::shared_ptr<IRenderView>>& GetViews() const { return views_; }

private:
    QSize WindowSize() const;

    bool visible_ = false;
    std::shared_ptr<SceneBase> scene_;
    std::vector<std::shared_ptr<IRenderView>> views_;
};
