/*
 * Swaps the program's logger for one that writes into `out_`, and puts the previous logger back on
 * destruction.
 */
#include "pedestal/model/tests/support/LogCapture.h"

#include <spdlog/sinks/ostream_sink.h>

#include "pedestal/model/PWLog.h"

LogCapture::LogCapture() : previous_(PWLogger())
{
    auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_st>(out_));
    logger->set_level(spdlog::level::debug);
    SetPWLogger(logger);
}

LogCapture::~LogCapture()
{
    SetPWLogger(previous_);
}
