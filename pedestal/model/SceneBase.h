#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/ActorBase.h"
#include "pedestal/model/BasicInteractorStyle.h"
#include "pedestal/model/DataSet.h"
#include "pedestal/model/PolyDataMapper.h"
#include "pedestal/model/QVTKOpenGLNativeWidget.h"
#include "pedestal/model/RendererBase.h"

class vtkRenderer;

// The rendering side of a data set, independent of its type: the one render
// window, its interaction style, the renderers the pages install and the mappers
// and actors that those renderers share by name.
class SceneBase : public QObject
{
    Q_OBJECT

public:
    SceneBase();
    ~SceneBase() override;

    virtual void Initialize() {}
    virtual void BindWidget();
    virtual void UnbindWidget();

    void SetWidget(QVTKOpenGLNativeWidget* widget) { widget_ = widget; }
    QVTKOpenGLNativeWidget* GetWidget() const { return widget_; }
    bool IsBound() const;
    void Render();

    void AddRenderer(const std::shared_ptr<RendererBase>& renderer);
    void RemoveRenderer(const std::shared_ptr<RendererBase>& renderer);
    std::shared_ptr<RendererBase> FindRenderer(const std::string& name) const;
    std::shared_ptr<RendererBase> FindRendererOf(vtkRenderer* renderer) const;
    const std::vector<std::shared_ptr<RendererBase>>& GetRenderers() const { return renderers_; }

    void SetMapper(const std::shared_ptr<PolyDataMapper>& mapper);
    std::shared_ptr<PolyDataMapper> FindMapper(const std::string& name) const;
    std::size_t MapperCount() const { return mappers_.size(); }

    void ShareActor(const std::string& name, const std::shared_ptr<ActorBase>& actor);
    std::shared_ptr<ActorBase> FindSharedActor(const std::string& name);
    bool HasSharedActorEntry(const std::string& name) const { return sharedActors_.count(name) != 0; }

    vtkGenericOpenGLRenderWindow* GetRenderWindow() const { return renderWindow_; }
    BasicInteractorStyle* GetInteractorStyle() const { return interactorStyle_; }

Q_SIGNALS:
    void SceneChanged(DataChangeReasons reason);

public Q_SLOTS:
    virtual void OnDataChanged(DataChangeReasons reason);

protected:
    // Not owned; a guarded pointer so a widget destroyed first is seen as gone.
    QPointer<QVTKOpenGLNativeWidget> widget_;
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> renderWindow_;
    vtkSmartPointer<BasicInteractorStyle> interactorStyle_;
    std::vector<std::shared_ptr<RendererBase>> renderers_;
    std::unordered_map<std::string, std::shared_ptr<PolyDataMapper>> mappers_;
    std::unordered_map<std::string, std::weak_ptr<ActorBase>> sharedActors_;
};
