#pragma once
// The host's mesh records as the occlusion analyses read them: checked before anything
// is read, then turned into VTK polygon data (points as doubles, triangles).
#include <vtkSmartPointer.h>

#include "engine/frame/Odontex.h"

class vtkPolyData;

namespace quarra {

// A record that can be read safely: counts not negative, arrays present under positive
// counts, every corner index within the vertex range, every coordinate finite. A null
// record or one that fails a check logs one error line under `scope`.
bool IsReadableMeshRecord(const KXMesh* mesh, const char* scope);

// Polygon data with the record's vertices and triangles (the record must be readable).
vtkSmartPointer<vtkPolyData> MeshRecordToPolyData(const KXMesh& mesh);

}  // namespace quarra
