/*
 * Sets the base colour and lighting of a model actor; GetModelActor applies it only to an actor it
 * has just made.
 */
#include "pedestal/app/PWRendererBase.h"

#include <vtkProperty.h>

void SetModelActorLook(vtkActor* actor, double opacity)
{
    auto* p = actor->GetProperty();
    p->SetColor(191 / 255.0, 191 / 255.0, 95 / 255.0);
    p->SetAmbient(0.5);
    p->SetDiffuse(0.4);
    p->SetSpecular(0.1);
    p->SetRoughness(0.0);
    p->SetSpecularPower(100);
    p->SetSpecularColor(1.0, 1.0, 1.0);
    p->SetOpacity(opacity);
}
