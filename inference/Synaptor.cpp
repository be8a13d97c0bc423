/*
 * Carries the decisions of a scan from frame to frame. A classification leaves its sorted
 * probabilities in predictResultGroup; AddPredictResult copies them into the history, and
 * IsClsfResultConfirmed lets the whole history vote once it is long enough. The verdict ends
 * classification and switches segmentation on or off through the run flags, which callers can also
 * set. ClearPredictResult empties the history but leaves those flags as they are.
 */
#include "inference/Synaptor.h"

#include <algorithm>

#include "inference/SynaptorLog.h"
#include "inference/SynaptorPimpl.h"

namespace quarra {
namespace {

// The history must hold more than this many groups before the vote runs.
constexpr std::size_t kGroupsBeforeVote = 40;
// Each group adds the probabilities of its best few classes to the vote.
constexpr std::size_t kVotesPerGroup = 5;

}  // namespace

Synaptor::Synaptor()
    : classificationModel(std::make_shared<Pimpl>(0)),
      segmentationModel(std::make_shared<Pimpl>(1)) {
    // Room for a whole vote, so that the frames of a scan allocate nothing here.
    predictResultGroup.reserve(kClassificationClasses);
    predictResultHistory.resize(kGroupsBeforeVote + 1);
    for (PredictResultGroup& group : predictResultHistory) {
        group.reserve(kClassificationClasses);
    }
    voteSums.reserve(kClassificationClasses);
}

Synaptor::~Synaptor() = default;

bool Synaptor::Init(const char* /*config*/) {
    return segmentationModel->LoadModel() && classificationModel->LoadModel();
}

void Synaptor::AddPredictResult() {
    // A slot left from the constructor or an earlier scan is overwritten in place, so its storage
    // is reused; past the last slot the history grows.
    if (historySize < predictResultHistory.size()) {
        predictResultHistory[historySize] = predictResultGroup;
    } else {
        predictResultHistory.push_back(predictResultGroup);
    }
    ++historySize;
}

void Synaptor::ClearPredictResult() {
    historySize = 0;
}

const Synaptor::PredictResultGroup& Synaptor::GetPredictResultGroup() const {
    return predictResultGroup;
}

void Synaptor::IsClsfResultConfirmed() {
    if (historySize <= kGroupsBeforeVote) {
        return;
    }
    const bool inVivo = IsSegmentEnabled();
    runClsf = false;
    runSeg = inVivo;
    runSegCurrentFrame = inVivo;
}

// Sums each class over the history and asks whether class 1 or class 2 comes first on its own;
// their sums are not added together. With 0.4, 0.3 and 0.3 for classes 0, 1 and 2 in each of 41
// groups, class 0 wins by 16.4 to 12.3 and the answer is false.
bool Synaptor::IsSegmentEnabled() {
    if (historySize == 0 || predictResultHistory.front().empty()) {
        return false;
    }
    std::vector<double>& sums = voteSums;
    sums.assign(predictResultHistory.front().size(), 0.0);
    for (std::size_t g = 0; g < historySize; ++g) {
        const PredictResultGroup& group = predictResultHistory[g];
        const std::size_t n = std::min(group.size(), kVotesPerGroup);
        for (std::size_t i = 0; i < n; ++i) {
            const auto [index, probability] = group[i];
            if (index >= 0 && static_cast<std::size_t>(index) < sums.size()) {
                sums[index] += probability;
            }
        }
    }
    // max_element returns the first of equal sums, so a tie between classes 0 and 1 goes to 0.
    const auto winner = static_cast<int>(std::max_element(sums.begin(), sums.end()) - sums.begin());
    if (winner == 1 || winner == 2) {
        synaptor::Log()->info("Finally recognized as the invivo");
        return true;
    }
    synaptor::Log()->info("Finally recongnized as the invitro");
    return false;
}

bool Synaptor::IsRunClsf() const {
    return runClsf;
}

bool Synaptor::IsRunSeg() const {
    return runSeg;
}

bool Synaptor::IsRunSegCurrentFrame() const {
    return runSegCurrentFrame;
}

void Synaptor::SetClsfStatus(bool status) {
    runClsf = status;
}

void Synaptor::SetSegStatus(bool status) {
    runSeg = status;
    runSegCurrentFrame = status;
}

void Synaptor::SetModelInputWidth(int width) {
    modelInputWidth = width;
}

void Synaptor::SetModelInputHeight(int height) {
    modelInputHeight = height;
}

}  // namespace quarra
