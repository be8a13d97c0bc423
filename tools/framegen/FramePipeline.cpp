/*
 * Turns a frame's eight buffers into the ten decimated float images, the colour image and the mask
 * that the decoder takes. PreparePatterns does the work that needs no back-end; EnhanceAndDecimate
 * must follow it, because it enhances the float images left in the inputs. Either stage stops at
 * its first failure and may leave the inputs partly filled.
 */
#include "tools/framegen/FramePipeline.h"

#include <algorithm>
#include <cstring>

#include "engine/imaging/preparation/ImageRows.h"
#include "engine/imaging/preparation/PatternFilters.h"
#include "engine/imaging/tiff/ReadTiff.h"

namespace quarra::framegen {
namespace {

// The stand-in segmentation keeps pixels whose red exceeds their blue by about this.
constexpr int kKeepMargin = 133;

}  // namespace

bool PreparePatterns(Frame& frame, DecoderInputs& inputs) {
  PatternImages& p = inputs.patterns;
  for (int e = 0; e < 7; ++e) {
    TImage<unsigned char, 2> read;
    if (!ReadTiffImage(frame.entries[e].data(), frame.entries[e].size(), read, true)) return false;
    if (e < 3) {
      WidenImage(read, p.pattern[e]);
    } else {
      Imagechar_pool& pair = p.pairs[e - 3];
      if (!pair.Allocate(read.GetDims(), {1.0f, 1.0f})) return false;
      std::memcpy(pair.GetData(), read.GetData(), read.GetElementCount());
    }
  }
  const std::vector<unsigned char>& block = frame.entries[7];
  // Guards the copy below, which reads 256 + 272 * 240 * 3 = 196096 bytes of the block.
  if (block.size() < kColorHeaderBytes + static_cast<std::size_t>(kHalfWidth) * kHeight * 3) return false;
  ImageRgb half;
  if (!half.Allocate({kHalfWidth, kHeight}, {1.0f, 1.0f})) return false;
  std::memcpy(half.GetData(), block.data() + kColorHeaderBytes, half.GetElementCount() * 3);
  WidenImage(half, inputs.color);
  if (!inputs.mask.Allocate(inputs.color.GetDims(), {1.0f, 1.0f})) return false;
  for (std::size_t i = 0; i < inputs.color.GetElementCount(); ++i) {
    const Rgb& c = inputs.color.GetData()[i];
    // The generator's kept colour gives 210 - 60 = 150 and passes; the vetoed one gives -150 and
    // black gives 0.
    inputs.mask.GetData()[i] = c.r - c.b > kKeepMargin ? 255 : 0;
  }

  for (int e = 0; e < 3; ++e) MirrorRows(p.pattern[e]);
  for (auto& pair : p.pairs) MirrorRows(pair);
  // The mask was made from the colours before this step, which is why it stays in camera
  // orientation while the colours change to the decoder's.
  MirrorRows(inputs.color);
  if (!PreparePatternImagesFloat(p)) return false;
  for (auto& image : p.patternFloat) MapSquareRoot(image);
  for (auto& image : p.pairsFloat) MapSquareRoot(image);
  return true;
}

bool EnhanceAndDecimate(PatternProcessing& processing, int rowStep, DecoderInputs& inputs) {
  PatternImages& p = inputs.patterns;
  std::vector<TImage<float, 2>*> pattern, fine;
  for (auto& image : p.patternFloat) pattern.push_back(&image);
  for (auto& image : p.pairsFloat) fine.push_back(&image);
  // Works through the pointers on the full-height images, and the enhanced rows are read back from
  // the same images below. Decimating first would hide the skipped rows from the enhancement.
  if (!processing.EnhanceImages(pattern, fine, false)) return false;
  for (int i = 0; i < 6; ++i) DecimateRows(p.patternFloat[i], rowStep, inputs.decoderImages[i]);
  // The fine images take slots 6 to 9, after the six pattern images.
  for (int i = 0; i < 4; ++i) DecimateRows(p.pairsFloat[i], rowStep, inputs.decoderImages[6 + i]);
  return true;
}

bool PrepareDecoderInputs(Frame& frame, PatternProcessing& processing, int rowStep, DecoderInputs& inputs) {
  return PreparePatterns(frame, inputs) && EnhanceAndDecimate(processing, rowStep, inputs);
}

}  // namespace quarra::framegen
