#include "engine/frame/StatisticsMonitor.h"

namespace quarra {

StatisticsMonitor& StatisticsMonitor::Instance() {
  static StatisticsMonitor monitor;
  return monitor;
}

void StatisticsMonitor::Register(std::shared_ptr<IStatistics> statistics) {
  if (statistics) registered_.push_back(std::move(statistics));
}

void StatisticsMonitor::StartAll() {
  for (auto& s : registered_) s->Start();
}

void StatisticsMonitor::RecordAll() {
  for (auto& s : registered_) s->Record();
}

void StatisticsMonitor::ResetAll(int /*catalog*/) {
  for (auto& s : registered_) s->Reset();
}

void StatisticsMonitor::FinishAll(int /*catalog*/) {
  for (auto& s : registered_) s->Finish();
}

}  // namespace quarra
