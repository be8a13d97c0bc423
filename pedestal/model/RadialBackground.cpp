/*
 * Fills a square RGB image with a blend of two colours chosen by distance from the middle, then
 * wraps it in a texture.
 */
#include "pedestal/model/RadialBackground.h"

#include <algorithm>
#include <cmath>

#include <vtkImageData.h>

vtkSmartPointer<vtkTexture> MakeRadialBackground(const std::array<double, 3>& centre,
                                                 const std::array<double, 3>& side, int size)
{
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(size, size, 1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
    auto* px = static_cast<unsigned char*>(image->GetScalarPointer());
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Samples at pixel centres: for size 256, x = 0 gives u of about -0.498.
            const double u = (x + 0.5) / size - 0.5;
            const double v = (y + 0.5) / size - 0.5;
            // Reaches 1 at distance 0.5, the middle of an edge; the corners, at about 0.707, are
            // clamped to the side colour.
            const double t = std::clamp(2.0 * std::sqrt(u * u + v * v), 0.0, 1.0);
            for (int k = 0; k < 3; ++k) {
                const double c = centre[k] + (side[k] - centre[k]) * t;
                *px++ = static_cast<unsigned char>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
            }
        }
    }
    auto texture = vtkSmartPointer<vtkTexture>::New();
    texture->SetInputData(image);
    texture->InterpolateOn();
    texture->EdgeClampOn();
    return texture;
}
