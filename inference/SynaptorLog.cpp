/*
 * Builds the logger on the first call to Log and hands that same one to every later caller;
 * messages below info level are dropped.
 */
#include "inference/SynaptorLog.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace quarra::synaptor {

const std::shared_ptr<spdlog::logger>& Log() {
    static const std::shared_ptr<spdlog::logger> logger = [] {
        auto l = std::make_shared<spdlog::logger>("Synaptor",
                                                  std::make_shared<spdlog::sinks::stderr_sink_mt>());
        l->set_level(spdlog::level::info);
        return l;
    }();
    return logger;
}

}  // namespace quarra::synaptor
