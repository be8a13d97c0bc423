/*
 * Checks the loading of single model files and of a whole data directory. The table test has each
 * case write its file into a fresh temporary directory, loads it by path and compares return code,
 * error text and cell count; most cases are damaged files that must be refused without leaving a
 * mesh behind. The fixture tests then load `upper.ply` and `lower.ply` through the data set loader
 * and also check the slots and the change signal. A return code of 0 means success, and a jaw file
 * that is absent is no failure.
 */
#include <functional>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "pedestal/model/BasicModelLoader.h"
#include "pedestal/model/BasicPWDataSetLoader.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace fs = std::filesystem;

namespace {

struct ModelCase {
    const char* label;
    const char* fileName;
    std::function<void(const fs::path&)> write;  // empty: no file
    int rc;
    vtkIdType cells;  // on success
};

// The header promises three vertices and one face, and `faces` supplies that face's line, line end
// included. A case can thus break the face data while the rest of the file stays well formed.
std::string AsciiPly(const std::string& faces)
{
    return "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n" +
           faces;
}

// `vertexCount` is pasted in as text, so the header can claim more vertices than the caller
// appends.
std::string BinaryPlyHeader(const std::string& vertexCount)
{
    return "ply\nformat binary_little_endian 1.0\nelement vertex " + vertexCount +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face 0\n"
           "property list uchar int vertex_indices\nend_header\n";
}

// The file at `p` with CR LF line ends in its header, and in the rest too when `body`.
void CrLf(const fs::path& p, bool body)
{
    const std::string bytes = ReadBytes(p);
    // 11 is the length of `end_header` plus its line feed, so `end` is the first byte of the body.
    // The file must contain that line with a plain LF, as the lookup result is not checked.
    const std::size_t end = bytes.find("end_header\n") + 11;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // For a binary file `body` must be false: a data byte that happens to equal a line feed
        // would gain a byte in front and shift everything after it.
        if (bytes[i] == '\n' && (body || i < end)) out += '\r';
        out += bytes[i];
    }
    WriteBytes(p, out);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `ModelCase`. Failures then show the label instead of a byte dump.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.label; }

class ModelLoaderTable : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelLoaderTable, LoadsOrFailsCleanly)
{
    const ModelCase& c = GetParam();
    TempDir dir;
    const fs::path path = dir / c.fileName;
    if (c.write) {
        c.write(path);
    }
    PWModel model;
    model.name = path.string();
    // A marker text, so that a successful load can be shown to leave `error` alone.
    std::string error = "untouched";
    const int rc = BasicModelLoader().Load(model, error);
    ASSERT_EQ(rc, c.rc) << c.label << ": " << error;
    if (rc == 0) {
        EXPECT_EQ(error, "untouched");
        ASSERT_TRUE(model.polyData);
        EXPECT_EQ(model.polyData->GetNumberOfCells(), c.cells);
    } else if (!c.write) {
        // A path with no file gets a different message from a file that was found but refused. The
        // comparison is exact, including the two spaces.
        EXPECT_EQ(error, path.string() + " is not a valid  file");
        EXPECT_FALSE(model.polyData);
    } else {
        EXPECT_EQ(error, "read " + path.string() + " failed");
        EXPECT_FALSE(model.polyData);
    }
}

// A function rather than a mesh, so the mesh is built when a case's writer runs and not while the
// table is being registered.
const auto kPatch = [] { return MakePatch(0, 0, 2, 1, 0, 4, 2); };  // 16 triangles

// Capital and mixed-case extensions must load like small ones, while a valid PLY under another
// extension is refused. In the OBJ case with texture indices, the face uses `2/2` although the
// file has a single `vt` line. A PLY that holds STL text shows that the content has to match the
// extension.
INSTANTIATE_TEST_SUITE_P(
    Files, ModelLoaderTable,
    ::testing::Values(
        ModelCase{"binary ply", "a.ply", [](const fs::path& p) { WritePly(p, kPatch()); }, 0, 16},
        ModelCase{"ascii ply, capital extension", "a.PLY", [](const fs::path& p) { WritePly(p, kPatch(), false); }, 0, 16},
        ModelCase{"binary ply, CR LF header", "a.ply",
                  [](const fs::path& p) {
                      WritePly(p, kPatch());
                      CrLf(p, false);
                  },
                  0, 16},
        ModelCase{"ascii ply, CR LF lines", "a.ply",
                  [](const fs::path& p) {
                      WritePly(p, kPatch(), false);
                      CrLf(p, true);
                  },
                  0, 16},
        ModelCase{"binary stl", "a.stl", [](const fs::path& p) { WriteStl(p, kPatch()); }, 0, 16},
        ModelCase{"ascii stl", "a.Stl", [](const fs::path& p) { WriteStl(p, kPatch(), false); }, 0, 16},
        ModelCase{"obj", "a.obj",
                  [](const fs::path& p) { WriteBytes(p, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"); }, 0, 1},
        ModelCase{"obj texture index beyond the file", "a.obj",
                  [](const fs::path& p) { WriteBytes(p, "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n"); }, 1, 0},
        ModelCase{"missing file", "gone.ply", {}, 1, 0},
        ModelCase{"ply holding stl text", "a.ply", [](const fs::path& p) { WriteStl(p, kPatch(), false); }, 1, 0},
        ModelCase{"other extension", "a.off", [](const fs::path& p) { WritePly(p, kPatch()); }, 1, 0},
        ModelCase{"empty ply", "a.ply", [](const fs::path& p) { WriteBytes(p, ""); }, 1, 0},
        ModelCase{"empty stl", "a.stl", [](const fs::path& p) { WriteBytes(p, ""); }, 1, 0},
        ModelCase{"truncated binary ply", "a.ply",
                  [](const fs::path& p) {
                      WritePly(p, kPatch());
                      std::string b = ReadBytes(p);
                      // Cutting seven bytes leaves the last face record incomplete, while the
                      // header still promises all 16 faces.
                      WriteBytes(p, b.substr(0, b.size() - 7));
                  },
                  1, 0},
        ModelCase{"10^9 vertices claimed", "a.ply",
                  [](const fs::path& p) { WriteBytes(p, BinaryPlyHeader("1000000000") + std::string(36, '\0')); }, 1, 0},
        ModelCase{"ascii list longer than its line", "a.ply",
                  [](const fs::path& p) { WriteBytes(p, AsciiPly("200 0 1 2\n")); }, 1, 0},
        ModelCase{"face naming a missing point", "a.ply",
                  [](const fs::path& p) { WriteBytes(p, AsciiPly("3 0 1 7\n")); }, 1, 0},
        ModelCase{"polygon of two points", "a.ply", [](const fs::path& p) { WriteBytes(p, AsciiPly("2 0 1\n")); }, 1, 0},
        ModelCase{"word that is no number", "a.ply",
                  [](const fs::path& p) { WriteBytes(p, AsciiPly("3 0 vertex_index 2\n")); }, 1, 0},
        ModelCase{"unknown element before the faces", "a.ply",
                  [](const fs::path& p) {
                      std::string b = AsciiPly("3 0 1 2\n");
                      // The header is edited first and the data line looked up afterwards, so the
                      // second position already allows for the inserted text. The result is
                      // consistent, with one edge record `0` ahead of the face, and is refused all
                      // the same.
                      b.replace(b.find("element face"), 0, "element edge 1\nproperty int vertex1\n");
                      b.replace(b.find("3 0 1 2\n"), 0, "0\n");
                      WriteBytes(p, b);
                  },
                  1, 0},
        ModelCase{"face list the reader does not store", "a.ply",
                  [](const fs::path& p) {
                      // After the usual `3 0 1 2` comes a second list, `2 5 5`: two flags, both 5.
                      // It matches the property that the next line declares at the end of the face
                      // element.
                      std::string b = AsciiPly("3 0 1 2 2 5 5\n");
                      b.replace(b.find("end_header"), 0, "property list uchar int flags\n");
                      WriteBytes(p, b);
                  },
                  1, 0},
        ModelCase{"face without index list", "a.ply",
                  [](const fs::path& p) {
                      std::string b = AsciiPly("3 0 1 2\n");
                      // Both names have 14 characters, so just the property's name changes and the
                      // face data stays valid.
                      b.replace(b.find("vertex_indices"), 14, "corner_indices");
                      WriteBytes(p, b);
                  },
                  1, 0},
        ModelCase{"stl count beyond the file", "a.stl",
                  [](const fs::path& p) {
                      // A binary STL has an 80-byte header, a 4-byte little-endian count and 50
                      // bytes per triangle. Setting byte 80 to 16 calls for 84 + 16 * 50 = 884
                      // bytes, but the file has 134.
                      std::string b(84 + 50, '\0');
                      b[80] = '\x10';  // 16 triangles claimed, one stored
                      WriteBytes(p, b);
                  },
                  1, 0}),
    [](const ::testing::TestParamInfo<ModelCase>& info) {
        // GoogleTest accepts letters, digits and underscores in these names, so `10^9 vertices
        // claimed` becomes `10_9_vertices_claimed`. Names must also be unique, so two labels may
        // not differ in punctuation alone.
        std::string n = info.param.label;
        for (char& ch : n) {
            // The cast matters because `std::isalnum` is undefined for negative `char` values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

class DataSetLoaderTest : public ::testing::Test {
protected:
    int Load(std::string& error)
    {
        // The loader takes its directory from the data set, so this has to be set before `Load`;
        // tests write their files before calling this helper.
        ds.dataDir = dir.path();
        return BasicPWDataSetLoader(&ds).Load(error);
    }
    TempDir dir;
    PWDataSet ds;
};

TEST_F(DataSetLoaderTest, OnlyLowerJawLoadsWithOneModelsSignal)
{
    WritePly(dir / "lower.ply", MakePatch(0, 0, 1, 1));
    QSignalSpy spy(&ds, &DataSet::DataChanged);
    std::string error;
    ASSERT_EQ(Load(error), 0) << error;
    EXPECT_FALSE(ds.GetJaw(true));
    ASSERT_TRUE(ds.HasJawMesh(false));
    EXPECT_EQ(ds.GetJaw(false)->model->name, (dir / "lower.ply").string());
    EXPECT_EQ(ds.models.size(), 1u);
    // Filling the slot and listing the model are reported together, in one signal.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<DataChangeReasons>(), DataChangeReason::Models);
}

TEST_F(DataSetLoaderTest, FailedLowerJawKeepsTheUpperOne)
{
    WritePly(dir / "upper.ply", MakePatch(0, 0, 1, 1));
    // STL text under a PLY name: the file exists, so it is read and refused rather than skipped as
    // absent.
    WriteBytes(dir / "lower.ply", "solid x\nendsolid x\n");
    std::string error;
    EXPECT_EQ(Load(error), 1);
    EXPECT_EQ(error, "read " + (dir / "lower.ply").string() + " failed");
    // The upper jaw is loaded before the lower one fails and is not rolled back, so a return code
    // of 1 can leave a partly filled data set.
    EXPECT_TRUE(ds.HasJawMesh(true));
    EXPECT_FALSE(ds.GetJaw(false));
}

TEST_F(DataSetLoaderTest, EmptyDirectoryIsAnEmptySuccess)
{
    std::string error;
    EXPECT_EQ(Load(error), 0);
    EXPECT_TRUE(ds.models.empty());
}

TEST_F(DataSetLoaderTest, UnqueryablePathFailsInsteadOfThrowing)
{
    // Longer than any file name may be, so the status query fails even for root.
    const fs::path longDir = dir.path() / std::string(300, 'd');
    ds.dataDir = longDir;
    QSignalSpy spy(&ds, &DataSet::DataChanged);
    std::string error;
    // Starts at a value that neither outcome returns, so a throw before the assignment cannot pass
    // for a result.
    int rc = -1;
    EXPECT_NO_THROW(rc = BasicPWDataSetLoader(&ds).Load(error));
    EXPECT_EQ(rc, 1);
    EXPECT_NE(error.find("upper.ply"), std::string::npos) << error;  // the library's text names the path
    // The update scope is closed on the failure path too, and its one signal is sent even though
    // no jaw was loaded.
    EXPECT_EQ(ds.UpdateDepth(), 0);
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
