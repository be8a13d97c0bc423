/*
 * Finds the open borders of a mesh and measures how far its cells lie from one of them. Border
 * edges are joined into polylines of mesh point ids, and the longest can serve as the starting
 * loop. From there distances spread along the triangle edges, are averaged per cell and scaled to
 * a largest value of 1. They end up as a named cell array on the mesh itself.
 */
#include "pedestal/model/MeshBoundary.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkStripper.h>

#include "pedestal/model/MeshCleanup.h"

// The filters renumber points, so the original ids travel along as the point array
// "vtkIdFilter_Ids" and are read back at the end. Without longestOnly all polylines are returned;
// a mesh without a border gives an empty list.
std::vector<std::vector<vtkIdType>> ExtractLongestBoundary(vtkPolyData* mesh, bool longestOnly)
{
    std::vector<std::vector<vtkIdType>> result;
    auto edges = ExtractEdgesWithIds(mesh, true, false);
    auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
    clean->SetInputData(edges);
    auto stripper = vtkSmartPointer<vtkStripper>::New();
    stripper->SetInputConnection(clean->GetOutputPort());
    // Far above VTK's default of 1000, since a loop longer than the limit would come out in pieces
    // and could lose the comparison below.
    stripper->SetMaximumLength(100000);
    stripper->JoinContiguousSegmentsOn();
    stripper->Update();
    vtkPolyData* lines = stripper->GetOutput();
    vtkDataArray* ids = lines->GetPointData()->GetArray("vtkIdFilter_Ids");
    if (!ids || !lines->GetLines()) {
        return result;
    }
    std::vector<std::vector<vtkIdType>> all;
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    vtkCellArray* cells = lines->GetLines();
    for (cells->InitTraversal(); cells->GetNextCell(npts, pts);) {
        std::vector<vtkIdType> line(static_cast<std::size_t>(npts));
        for (vtkIdType i = 0; i < npts; ++i) {
            line[i] = static_cast<vtkIdType>(ids->GetTuple1(pts[i]));
        }
        all.push_back(std::move(line));
    }
    if (!longestOnly) {
        return all;
    }
    const std::vector<vtkIdType>* best = nullptr;
    for (const auto& line : all) {
        // Length means the number of points, not millimetres or any other measure; on a tie the
        // first polyline stays.
        if (!best || line.size() > best->size()) {
            best = &line;
        }
    }
    if (best) {
        result.push_back(*best);
    }
    return result;
}

bool LongestBoundary(vtkPolyData* mesh, std::deque<vtkIdType>& out)
{
    // Cleared up front, so a failed search leaves no old boundary behind.
    out.clear();
    auto lines = ExtractLongestBoundary(mesh, true);
    if (lines.empty()) {
        return false;
    }
    out.assign(lines.front().begin(), lines.front().end());
    return true;
}

namespace {
// Gives both directions of an edge the same key: (5, 3) and (3, 5) both become 3 * 2^32 + 5 =
// 12884901893. Keys stay distinct while ids are below 2^32.
std::uint64_t EdgeKey(vtkIdType a, vtkIdType b)
{
    const auto lo = static_cast<std::uint64_t>(std::min(a, b));
    const auto hi = static_cast<std::uint64_t>(std::max(a, b));
    return (lo << 32) + hi;
}
}  // namespace

// The caller must have built the mesh's cells and links. The result is relative: a triangle whose
// points lie 0, 3 and 3 from the loop averages 2, and if the largest average is 8 it is stored as
// 0.25.
bool ComputeBoundaryDistances(vtkPolyData* mesh, const std::deque<vtkIdType>& loop, const std::string& name)
{
    constexpr double kFar = std::numeric_limits<double>::max();
    const vtkIdType numPoints = mesh->GetNumberOfPoints();
    const vtkIdType numCells = mesh->GetNumberOfCells();
    std::vector<double> distance(static_cast<std::size_t>(numPoints), kFar);
    std::set<vtkIdType> work;
    for (vtkIdType id : loop) {
        // Ids outside the mesh are skipped, as they would index past the distance table.
        if (id >= 0 && id < numPoints) {
            distance[id] = 0.0;
            work.insert(id);
        }
    }

    // Edge lengths of the triangles, each edge once.
    std::unordered_map<std::uint64_t, double> lengths;
    lengths.reserve(static_cast<std::size_t>(numCells) * 2);
    for (vtkIdType c = 0; c < numCells; ++c) {
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        mesh->GetCellPoints(c, npts, pts);
        if (npts != 3) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const vtkIdType a = pts[k], b = pts[(k + 1) % 3];
            const auto key = EdgeKey(a, b);
            // Neighbouring triangles share an edge, so the length is computed on the first visit
            // and found again on the second.
            if (lengths.count(key) == 0) {
                double pa[3], pb[3];
                mesh->GetPoint(a, pa);
                mesh->GetPoint(b, pb);
                lengths[key] = std::sqrt(vtkMath::Distance2BetweenPoints(pa, pb));
            }
        }
    }

    // Relax outwards from the loop; gains of 0.01 or less are not worth a pass.
    while (!work.empty()) {
        // Takes the lowest id, not the nearest point, so a point can be settled too high at first
        // and come back when a shorter way turns up.
        const vtkIdType o = *work.begin();
        work.erase(work.begin());
        vtkIdType ncells = 0;
        vtkIdType* cells = nullptr;
        mesh->GetPointCells(o, ncells, cells);
        for (vtkIdType i = 0; i < ncells; ++i) {
            vtkIdType npts = 0;
            const vtkIdType* pts = nullptr;
            mesh->GetCellPoints(cells[i], npts, pts);
            // The other corners of a triangle are its edge neighbours, so visiting the cells
            // around a point reaches all points one edge away.
            for (vtkIdType j = 0; j < npts; ++j) {
                const vtkIdType e = pts[j];
                if (e == o) {
                    continue;
                }
                auto it = lengths.find(EdgeKey(o, e));
                const double d = distance[o] + (it == lengths.end() ? 0.0 : it->second);
                // From 5.00 a way of 4.98 is taken and one of 4.995 is not. An unreached point
                // accepts any ordinary distance, since taking 0.01 from the largest double changes
                // nothing. As each gain exceeds 0.01, the loop comes to an end.
                if (distance[e] - 0.01 > d) {
                    distance[e] = d;
                    work.insert(e);
                }
            }
        }
    }

    auto values = vtkSmartPointer<vtkFloatArray>::New();
    values->SetName(name.c_str());
    values->SetNumberOfComponents(1);
    values->SetNumberOfTuples(numCells);
    float m = std::numeric_limits<float>::lowest();
    for (vtkIdType c = 0; c < numCells; ++c) {
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        mesh->GetCellPoints(c, npts, pts);
        float sum = 0.0f;
        int count = 0;
        for (vtkIdType j = 0; j < npts; ++j) {
            // Points the loop never reached are left out, as their huge placeholder would swamp
            // the average. A cell with no reached point gets 0 and has no say in the maximum.
            if (distance[pts[j]] < kFar) {
                sum += static_cast<float>(distance[pts[j]]);
                ++count;
            }
        }
        float value = 0.0f;
        if (count > 0) {
            value = sum / static_cast<float>(count);
            m = std::max(m, value);
        }
        values->SetValue(c, value);
    }
    // All zeros (every cell on the loop) stay zeros rather than 0 / 0.
    if (m > 0.0f) {
        for (vtkIdType c = 0; c < numCells; ++c) {
            values->SetValue(c, values->GetValue(c) / m);
        }
    }
    mesh->GetCellData()->RemoveArray(name.c_str());
    // Added as a plain array, which leaves the active cell scalars, and so the marks, as they are.
    mesh->GetCellData()->AddArray(values);
    return true;
}
