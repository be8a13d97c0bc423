#pragma once
// The front of range imaging on a synthetic frame, as the engine runs it before
// decoding: read the TIFF entries, widen the half-width images, mirror, prepare the
// patterns, map through the square-root table, enhance on the given back-end and keep
// every row-step-th row. Colour correction is left out: the colours stay as painted,
// so the mask made here follows the regions the generator coloured.
#include <array>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/imaging/enhancement/PatternProcessing.h"
#include "engine/imaging/preparation/PreparePatternImages.h"
#include "tools/framegen/FrameGenerator.h"

namespace quarra::framegen {

struct DecoderInputs {
  PatternImages patterns;
  std::array<Imagefloat_pool, 10> decoderImages;
  // 544 x 240, decoder orientation.
  ImageRgb_pool color;
  // 544 x 240, camera orientation: nonzero where the stand-in segmentation keeps a
  // pixel (red above blue by more than 133).
  Imagechar_pool mask;

  std::vector<TImage<float, 2>*> Images() {
    std::vector<TImage<float, 2>*> out;
    for (auto& image : decoderImages) out.push_back(&image);
    return out;
  }
};

// The steps before enhancement: reads the entries, widens, mirrors, prepares and maps
// through the square-root table; the ten images to enhance are then
// inputs.patterns.patternFloat[0..5] and pairsFloat[0..3], 544 x 240. Also fills
// colour and mask. False when an entry cannot be read or an image cannot be had.
bool PreparePatterns(Frame& frame, DecoderInputs& inputs);

// Enhances the ten prepared images with the held back-end and keeps every
// rowStep-th row of each in decoderImages. False when enhancement fails.
bool EnhanceAndDecimate(PatternProcessing& processing, int rowStep, DecoderInputs& inputs);

// Both of the above.
bool PrepareDecoderInputs(Frame& frame, PatternProcessing& processing, int rowStep, DecoderInputs& inputs);

}  // namespace quarra::framegen
