/*
 * Ignores mapper and matrix by default; derived actors override what applies.
 */
#include "pedestal/model/ActorBase.h"

void ActorBase::SetMapper(const PolyDataMapper&) {}

void ActorBase::SetUserMatrix(vtkSmartPointer<vtkMatrix4x4>) {}
