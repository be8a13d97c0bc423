// The readers against an independent reader of the same files.
#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>

#include <random>
#include <string>

#include "engine/core/mesh/MeshReader.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/core/mesh/tests/mesh_fixtures.h"

namespace quarra {
namespace {

// A small random mesh with colours, so that positions and colours both get compared.
Mesh RandomMesh(int vertices, int triangles) {
  // The fixed seed repeats the same mesh on each run, so a failure can be reproduced with the same
  // standard library.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-50, 50), unit(0, 1);
  std::uniform_int_distribution<int> index(0, vertices - 1);
  Mesh m;
  // A null source only sizes the array; the values are filled in through the pointer below.
  // Colours come second because their number follows from the vertex count.
  m.SetVertices(vertices, nullptr);
  float* v = m.GetVertices();
  float* c = m.EnsureColors();
  for (int i = 0; i < 3 * vertices; ++i) {
    v[i] = coord(rng);
    c[i] = unit(rng);
  }
  m.SetFaces(triangles, nullptr);
  // Indices are drawn independently, so a triangle may name one vertex twice. That does no harm
  // here, as only the indices are compared.
  for (int i = 0; i < 3 * triangles; ++i) m.GetFaces()[i] = index(rng);
  return m;
}

// The corner positions of every triangle the other reader found, in file order.
std::vector<float> CornerPositions(vtkPolyData* data) {
  std::vector<float> corners;
  vtkNew<vtkIdList> ids;
  for (vtkIdType cell = 0; cell < data->GetNumberOfCells(); ++cell) {
    data->GetCellPoints(cell, ids);
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
      double p[3];
      data->GetPoint(ids->GetId(k), p);
      // VTK hands points out as doubles; narrowing makes them comparable with the floats of a
      // Mesh.
      for (double x : p) corners.push_back(static_cast<float>(x));
    }
  }
  return corners;
}

TEST(MeshFilesOracle, PlyWrittenHereReadsTheSameElsewhere) {
  testing::ScratchFolder dir;
  for (const bool binary : {true, false}) {
    Mesh original = RandomMesh(200, 300);
    const auto path = dir / (binary ? "b.ply" : "t.ply");
    // Colours have to be asked for, because the default content is texture coordinates alone.
    ASSERT_TRUE(MeshWriter::WritePly(path, original, binary, kPlyColors));
    Mesh ours;
    ASSERT_TRUE(MeshReader::Read(path, ours));
    vtkNew<vtkPLYReader> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkPolyData* theirs = reader->GetOutput();
    ASSERT_EQ(theirs->GetNumberOfPoints(), ours.GetVertexCount());
    ASSERT_EQ(theirs->GetNumberOfCells(), ours.GetFaceCount());
    vtkDataArray* rgb = theirs->GetPointData()->GetScalars();
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgb->GetNumberOfComponents(), 3);
    for (int v = 0; v < ours.GetVertexCount(); ++v) {
      double p[3];
      theirs->GetPoint(v, p);
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(static_cast<float>(p[a]), ours.GetVertices()[3 * v + a]) << binary << " " << v;
        // Our reader scales bytes to [0, 1], and multiplying by 255 must land on the byte exactly.
        EXPECT_EQ(rgb->GetComponent(v, a), ours.GetColors()[3 * v + a] * 255.0f);
        // Ties the byte to the source mesh; the line above only shows that both readers agree.
        EXPECT_EQ(rgb->GetComponent(v, a), PlyColorByte(original.GetColors()[3 * v + a]));
      }
      // Text keeps six significant digits, so 12.345678 comes back as 12.3457. Only the binary
      // form returns the original floats bit for bit.
      if (binary) {
        for (int a = 0; a < 3; ++a)
          EXPECT_EQ(ours.GetVertices()[3 * v + a], original.GetVertices()[3 * v + a]);
      }
    }
    vtkNew<vtkIdList> ids;
    for (int t = 0; t < ours.GetFaceCount(); ++t) {
      theirs->GetCellPoints(t, ids);
      ASSERT_EQ(ids->GetNumberOfIds(), 3);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(ids->GetId(k), ours.GetFaces()[3 * t + k]);
    }
  }
}

TEST(MeshFilesOracle, StlFixturesAgreePerTriangleCorner) {
  testing::ScratchFolder dir;
  testing::WriteBytes(dir / "text.stl", testing::TetraTextStl());
  testing::WriteBytes(dir / "bin.stl", testing::TetraBinaryStl());
  for (const char* name : {"text.stl", "bin.stl"}) {
    Mesh ours;
    ASSERT_TRUE(MeshReader::Read(dir / name, ours)) << name;
    vtkNew<vtkSTLReader> reader;  // merges equal points: compare corner by corner
    reader->SetFileName((dir / name).c_str());
    reader->Update();
    const std::vector<float> corners = CornerPositions(reader->GetOutput());
    // Holds because our STL reader gives each corner a vertex of its own: 4 triangles make 12
    // vertices and 36 floats.
    ASSERT_EQ(corners.size(), 3u * ours.GetVertexCount()) << name;
    for (int t = 0; t < ours.GetFaceCount(); ++t)
      for (int k = 0; k < 3; ++k) {
        // Our side goes through the face index, theirs is already in corner order: triangle 2,
        // corner 1, axis 2 is element 18 + 3 + 2 = 23.
        const int v = ours.GetFaces()[3 * t + k];
        for (int a = 0; a < 3; ++a)
          EXPECT_EQ(corners[9 * t + 3 * k + a], ours.GetVertices()[3 * v + a]) << name;
      }
  }
}

}  // namespace
}  // namespace quarra
