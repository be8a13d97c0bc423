#pragma once
// The image kinds modules exchange by name. They add nothing to the templates.
#include <cstdint>

#include "engine/core/geometry/Point.h"
#include "engine/core/memory/TImage.h"

namespace quarra {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
static_assert(sizeof(Rgb) == 3);

class ImageRgb : public TImage<Rgb, 2> {};
class ImageRgb_pool : public TImagePool<Rgb, 2> {};
class Imagefloat_pool : public TImagePool<float, 2> {};
class Imageint_pool : public TImagePool<int, 2> {};
class Imagechar_pool : public TImagePool<unsigned char, 2> {};
class Image2c : public TImage<unsigned char, 2> {};

}  // namespace quarra
