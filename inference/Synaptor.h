#pragma once
// Public interface of the inference library Synaptor: the one class it exports.
// The caller allocates the object with this declaration and calls the exported
// members; everything else in the library is hidden.
#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#define SYNAPTOR_EXPORT __attribute__((visibility("default")))

namespace quarra {

class SYNAPTOR_EXPORT Synaptor {
public:
    // (class index, probability) pairs of one classification, by descending probability.
    using PredictResult = std::pair<int, float>;
    using PredictResultGroup = std::vector<PredictResult>;

    Synaptor();
    ~Synaptor();
    Synaptor(const Synaptor&) = delete;
    Synaptor& operator=(const Synaptor&) = delete;

    // Loads the segmentation network, then the classification network, each on the
    // faster of its devices. The text is not used. False when either cannot be loaded;
    // predictions must not be attempted then.
    bool Init(const char* config);
    // Classifies an 8-bit 3-channel RGB image into predictResultGroup and sets the
    // current frame's segmentation flag. False, with an error log line, on a bad image,
    // before a successful Init, or when the network fails.
    bool PredictClassificate(const cv::Mat& image);
    // Writes an 8-bit mask of the image's size (255 = keep). On a bad image, an unset
    // input size or a network failure it logs the fault and writes an all-255 mask
    // (nothing vetoed); an empty image gives an empty mask.
    void PredictSegment(const cv::Mat& image, cv::Mat& mask);
    void AddPredictResult();
    void ClearPredictResult();
    const PredictResultGroup& GetPredictResultGroup() const;
    // Decides in vivo or in vitro once the history holds more than 40 groups.
    void IsClsfResultConfirmed();
    bool IsRunClsf() const;
    bool IsRunSeg() const;
    bool IsRunSegCurrentFrame() const;
    void SetClsfStatus(bool status);
    void SetSegStatus(bool status);
    void SetModelInputWidth(int width);
    void SetModelInputHeight(int height);

private:
    class Pimpl;

    bool IsSegmentEnabled();

    int modelInputWidth = 0;
    int modelInputHeight = 0;
    bool runSeg = true;
    bool runClsf = true;
    bool runSegCurrentFrame = true;
    PredictResultGroup predictResultGroup;
    // The first historySize groups are the history; the groups past it keep their
    // storage for the next scan.
    std::vector<PredictResultGroup> predictResultHistory;
    std::size_t historySize = 0;
    std::vector<double> voteSums;
    std::shared_ptr<Pimpl> classificationModel;
    std::shared_ptr<Pimpl> segmentationModel;
};

}  // namespace quarra
