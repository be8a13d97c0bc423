#pragma once
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/spdlog.h>

// The program's log lines (debug and up) while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    bool Has(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::logger> previous_;
};
