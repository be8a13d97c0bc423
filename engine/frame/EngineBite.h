#pragma once
// The engine's bite registration: the registration object kept between calls, the
// conditioning of what the host shows, the catalogs as both read them, and the bite
// lock that keeps their calls one at a time.
#include <memory>
#include <mutex>

#include "engine/finishing/bite/BiteConditioning.h"
#include "engine/frame/BiteCatalogsOfEngine.h"

namespace quarra {

struct EngineBite {
  explicit EngineBite(CatalogManagment& catalogs)
      : seam(catalogs),
        recognize(std::make_shared<BiteRecognize>()),
        conditioning(std::make_shared<BiteConditioning>(seam, *recognize)) {}

  BiteCatalogsOfEngine seam;
  std::shared_ptr<BiteRecognize> recognize;
  std::shared_ptr<BiteConditioning> conditioning;
  std::recursive_mutex lock;
};

}  // namespace quarra
