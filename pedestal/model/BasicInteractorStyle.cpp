#include "pedestal/model/BasicInteractorStyle.h"

#include <vtkObjectFactory.h>

vtkStandardNewMacro(BasicInteractorStyle);
