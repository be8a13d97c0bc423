#pragma once
// The library's own logger ("Synaptor", standard error). It is never registered with
// spdlog, so it neither uses nor replaces the host's default logger.
#include <memory>

#include <spdlog/logger.h>

namespace quarra::synaptor {

const std::shared_ptr<spdlog::logger>& Log();

}  // namespace quarra::synaptor
