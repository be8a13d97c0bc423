#pragma once
// Turns a frame's pattern images into clean inputs for enhancement: the two
// complementary pairs keep only their positive differences, and the three mutually
// exclusive patterns are separated from one another with 3 by 3 morphology.
//
// pattern[0..2] hold the three widened half-width images; pattern[3..5] and the
// scratch images are working space. Both variants leave their results in
// patternFloat[0..5] and pairsFloat[0..3]: the byte variant works on the byte images
// and converts at the end, the float variant converts first and works on floats
// (8-wide AVX where the processor has it). With the factor of 1 used here both give
// the same values.
//
// PrepareForEnhancement gives the float variant's results with the square-root map
// applied, in one pass over blocks of rows on the task pool.
#include <vector>

#include "engine/core/memory/ImageTypes.h"

namespace quarra {

struct PatternImages {
  Imagechar_pool pattern[6];
  Imagechar_pool pairs[4];
  Imagefloat_pool patternFloat[6];
  Imagefloat_pool pairsFloat[4];
  Imagechar_pool scratch;
  Imagefloat_pool scratchFloat;
  // Working rows of PrepareForEnhancement, one area per row block, kept between calls.
  std::vector<unsigned char> blockRows;
};

// False, with an error line, when pattern[0..2] and pairs[0..3] are not all of one
// size with pixels (nothing is touched then) or a working image cannot be allocated.
bool PreparePatternImagesByte(PatternImages& images);
bool PreparePatternImagesFloat(PatternImages& images);

// The float variant followed by MapSquareRoot of all ten results, bit for bit, with
// pattern[0..2] and pairs[0..3] read mirrored left to right when `mirrored` (as if
// MirrorRows had run on them first). The inputs are left as they are. The steps are
// done per block of rows, each block with the few rows around it that its 3 by 3
// neighbourhoods reach, on byte rows (the values are whole numbers throughout).
// False as the other variants.
bool PrepareForEnhancement(PatternImages& images, bool mirrored);

}  // namespace quarra
