/*
 * Gathers the vertices and faces of a surface during extraction and hands them back in append
 * order through one read cursor per list. Marked references become signed numbers when a face is
 * stored and are turned back when it is read. The locked appends wrap the plain ones, with
 * separate mutexes for vertices and faces. Plain appends, reads and counts take no lock, so the
 * caller must keep them from overlapping an append to the same list.
 */
#pragma once
// The iso-surface store: vertices the extraction writes directly, vertices appended
// through the store, and faces of signed vertex references (i >= 0: direct vertex i;
// r < 0: appended vertex -r - 1). Locked appends may come from any thread.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quarra::poisson {

template <typename Real>
struct PlyValueVertex {
  std::array<Real, 3> point{};
  Real value = 0;
};

// A vertex reference with its list: direct (true) or appended.
struct MarkedVertexIndex {
  // Position within the list that inCore selects. It must not be negative, because a stored face
  // keeps the list in the sign.
  std::int32_t index = 0;
  bool inCore = false;
};

template <typename Vertex>
class CoredMeshData {
 public:
  virtual ~CoredMeshData() = default;
  virtual void RewindReading() = 0;
  virtual int AppendVertex(const Vertex& v) = 0;
  virtual int AppendFace(const std::vector<std::int32_t>& face) = 0;
  virtual int AppendMarkedFace(const std::vector<MarkedVertexIndex>& face) = 0;
  virtual int AppendVertexLocked(const Vertex& v) = 0;
  virtual int AppendFaceLocked(const std::vector<std::int32_t>& face) = 0;
  virtual int AppendMarkedFaceLocked(const std::vector<MarkedVertexIndex>& face) = 0;
  virtual bool ReadVertex(Vertex& v) = 0;
  virtual bool ReadFace(std::vector<MarkedVertexIndex>& face) = 0;
  // Counts the appended vertices only; those in inCorePoints are not included.
  virtual int StoredVertexCount() const = 0;
  virtual int FaceCount() const = 0;

  // Written by the extraction directly.
  std::vector<Vertex> inCorePoints;
};

template <typename Vertex>
class CoredVectorMeshData : public CoredMeshData<Vertex> {
 public:
  void RewindReading() override { faceRead_ = vertexRead_ = 0; }
  // Returns the position in the appended list, not the signed reference: the first vertex gives 0
  // and appears in a stored face as -1.
  int AppendVertex(const Vertex& v) override {
    vertices_.push_back(v);
    return static_cast<int>(vertices_.size()) - 1;
  }
  int AppendFace(const std::vector<std::int32_t>& face) override {
    faces_.push_back(face);
    return static_cast<int>(faces_.size()) - 1;
  }
  int AppendMarkedFace(const std::vector<MarkedVertexIndex>& face) override { return AppendFace(ToSigned(face)); }
  int AppendVertexLocked(const Vertex& v) override {
    std::lock_guard<std::mutex> lock(vertexLock_);
    return AppendVertex(v);
  }
  int AppendFaceLocked(const std::vector<std::int32_t>& face) override {
    std::lock_guard<std::mutex> lock(faceLock_);
    return AppendFace(face);
  }
  // The conversion runs before faceLock_ is taken, so the lock covers only the push.
  int AppendMarkedFaceLocked(const std::vector<MarkedVertexIndex>& face) override { return AppendFaceLocked(ToSigned(face)); }
  bool ReadVertex(Vertex& v) override {
    if (vertexRead_ >= static_cast<int>(vertices_.size())) return false;
    v = vertices_[static_cast<std::size_t>(vertexRead_++)];
    return true;
  }
  // Returns false at the end of the list and leaves `face` as it was; otherwise resizes it to the
  // stored face.
  bool ReadFace(std::vector<MarkedVertexIndex>& face) override {
    if (faceRead_ >= static_cast<int>(faces_.size())) return false;
    const std::vector<std::int32_t>& f = faces_[static_cast<std::size_t>(faceRead_++)];
    face.resize(f.size());
    for (std::size_t i = 0; i < f.size(); ++i)
      face[i] = f[i] >= 0 ? MarkedVertexIndex{f[i], true} : MarkedVertexIndex{-f[i] - 1, false};
    return true;
  }
  int StoredVertexCount() const override { return static_cast<int>(vertices_.size()); }
  int FaceCount() const override { return static_cast<int>(faces_.size()); }

 private:
  // The extra -1 keeps appended vertex 0 apart from direct vertex 0: direct 5 stays 5, appended 0
  // becomes -1 and appended 5 becomes -6.
  static std::vector<std::int32_t> ToSigned(const std::vector<MarkedVertexIndex>& face) {
    std::vector<std::int32_t> out(face.size());
    for (std::size_t i = 0; i < face.size(); ++i) out[i] = face[i].inCore ? face[i].index : -face[i].index - 1;
    return out;
  }
  std::vector<Vertex> vertices_;
  std::vector<std::vector<std::int32_t>> faces_;
  int faceRead_ = 0, vertexRead_ = 0;
  std::mutex vertexLock_, faceLock_;
};

}  // namespace quarra::poisson
