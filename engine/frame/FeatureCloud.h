#pragma once
// The features of one frame, handed with its points to the catalog's registration.
// Nothing is extracted yet; the type exists so that a frame task can own one.

namespace quarra {

class FeatureCloud {};

}  // namespace quarra
