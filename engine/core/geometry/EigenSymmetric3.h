#pragma once
// Eigen-decomposition of a symmetric 3×3 matrix in single precision.
namespace quarra {

// matrix: row-major, replaced by the eigenvectors as columns; eigenvalues ascending.
// Each eigenvalue gets at most 30 sweeps, so a non-finite matrix cannot hang it.
void EigenSymmetric3(float matrix[9], float eigenvalues[3]);

}  // namespace quarra
