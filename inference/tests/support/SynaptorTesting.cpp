/*
 * Lets tests steer the inference library through its global hooks and feeds it small generated
 * inputs. The scoped objects install a log sink, a network lookup or a clock when constructed and
 * take it out when destroyed. The ONNX builders work in a fixed order: MeanColourGemm makes the
 * shell with weights and bias, the caller adds the nodes that yield mean_colour, and Serialize
 * appends the closing Gemm and returns the bytes.
 */
#include "SynaptorTesting.h"

#include <algorithm>
#include <span>
#include <sstream>

#include <onnx/onnx_pb.h>

#include "inference/DeviceClock.h"
#include "inference/NetworkResources.h"
#include "inference/SynaptorLog.h"

namespace quarra::testing {

LogCapture::LogCapture()
    : stream_(std::make_shared<std::ostringstream>()),
      sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_)) {
    synaptor::Log()->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
    auto& sinks = synaptor::Log()->sinks();
    // Removes this capture's own sink by pointer, so other sinks, including another live
    // capture's, stay in place.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::string LogCapture::Text() const {
    return stream_->str();
}

bool LogCapture::Contains(const std::string& text) const {
    return Text().find(text) != std::string::npos;
}

// The lookup shares the map with this object, since the spans it returns point into the map's
// vectors and own nothing.
ScopedNetworks::ScopedNetworks(std::map<int, std::vector<unsigned char>> replaced,
                               std::vector<int> removed)
    : replaced_(std::make_shared<std::map<int, std::vector<unsigned char>>>(std::move(replaced))) {
    synaptor::SetNetworkLookup([replaced = replaced_, removed](int id) -> std::span<const unsigned char> {
        // Checked before the replacements: an id given in both counts as removed and yields an
        // empty span.
        if (std::find(removed.begin(), removed.end(), id) != removed.end()) {
            return {};
        }
        if (auto it = replaced->find(id); it != replaced->end()) {
            return {it->second.data(), it->second.size()};
        }
        return synaptor::FindEmbeddedNetwork(id);
    });
}

ScopedNetworks::~ScopedNetworks() {
    // Installs an empty function, not the lookup found at construction, so these scopes do not
    // nest.
    synaptor::SetNetworkLookup({});
}

// Needs at least one reading, as the last index is size() - 1. With readings {5, 9} three calls
// return 5, 9, 9, while the shared counter goes on to 3.
ScopedClock::ScopedClock(std::vector<std::int64_t> readings) : reads_(std::make_shared<int>(0)) {
    synaptor::SetNanosecondClock([readings = std::move(readings), reads = reads_] {
        const auto i = std::min<std::size_t>(static_cast<std::size_t>((*reads)++), readings.size() - 1);
        return readings[i];
    });
}

ScopedClock::~ScopedClock() {
    synaptor::SetNanosecondClock({});
}

// Columns come first here, but cv::Mat wants rows first; channel 0 is red.
cv::Mat Solid(int cols, int rows, cv::Vec3b rgb) {
    return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(rgb[0], rgb[1], rgb[2]));
}

namespace {

// The product of dims must equal values.size().
void AddInitializer(onnx::GraphProto& graph, const std::string& name, std::vector<std::int64_t> dims,
                    const std::vector<float>& values) {
    onnx::TensorProto* t = graph.add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    for (auto d : dims) {
        t->add_dims(d);
    }
    for (float v : values) {
        t->add_float_data(v);
    }
}

void AddValueInfo(onnx::ValueInfoProto* info, const std::string& name, std::vector<std::int64_t> dims) {
    info->set_name(name);
    auto* tensor = info->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(onnx::TensorProto::FLOAT);
    for (auto d : dims) {
        tensor->mutable_shape()->add_dim()->set_dim_value(d);
    }
}

void AddNode(onnx::GraphProto& graph, const std::string& op, std::vector<std::string> inputs,
             const std::string& output) {
    onnx::NodeProto* node = graph.add_node();
    node->set_op_type(op);
    for (const auto& i : inputs) {
        node->add_input(i);
    }
    node->add_output(output);
}

void AddIntsAttribute(onnx::NodeProto* node, const std::string& name, std::vector<std::int64_t> values) {
    onnx::AttributeProto* a = node->add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::INTS);
    for (auto v : values) {
        a->add_ints(v);
    }
}

void AddIntAttribute(onnx::NodeProto* node, const std::string& name, std::int64_t value) {
    onnx::AttributeProto* a = node->add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::INT);
    a->set_i(value);
}

onnx::NodeProto* AddNodeReturning(onnx::GraphProto& graph, const std::string& op,
                                  std::vector<std::string> inputs, const std::string& output) {
    AddNode(graph, op, std::move(inputs), output);
    // AddNode appends, so the new node is the last one. The graph owns it; callers use the pointer
    // to add attributes.
    return graph.mutable_node(graph.node_size() - 1);
}

// A network of one input whose graph ends in Gemm("mean_colour", weights, bias) with
// transB: n = bias.size() outputs, every weight `weight`. The caller adds the node that
// makes "mean_colour" (1 x 3) from the input.
onnx::ModelProto MeanColourGemm(const std::string& input, std::vector<std::int64_t> inputDims,
                                float weight, const std::vector<float>& bias) {
    const auto n = static_cast<std::int64_t>(bias.size());
    onnx::ModelProto model;
    model.set_ir_version(7);
    // At opset 11 ReduceMean takes its axes as an attribute, the form FixedSizeSegmenter writes.
    model.add_opset_import()->set_version(11);
    onnx::GraphProto& graph = *model.mutable_graph();
    graph.set_name("test_network");
    AddValueInfo(graph.add_input(), input, std::move(inputDims));
    AddValueInfo(graph.add_output(), "output", {1, n});
    // With transB the n x 3 weights become 3 x n, so 1 x 3 times 3 x n gives the 1 x n output.
    AddInitializer(graph, "weights", {n, 3}, std::vector<float>(static_cast<std::size_t>(3 * n), weight));
    AddInitializer(graph, "bias", {n}, bias);
    return model;
}

// Call once, after adding the nodes that make mean_colour: ONNX wants a value's producer listed
// before the node that uses it.
std::vector<unsigned char> Serialize(onnx::ModelProto& model) {
    onnx::GraphProto& graph = *model.mutable_graph();
    AddIntAttribute(AddNodeReturning(graph, "Gemm", {"mean_colour", "weights", "bias"}, "output"),
                    "transB", 1);
    const std::string bytes = model.SerializeAsString();
    return {bytes.begin(), bytes.end()};
}

}  // namespace

std::vector<unsigned char> FixedSizeSegmenter() {
    onnx::ModelProto model = MeanColourGemm("input_1", {1, 128, 128, 3}, 1.0f,
                                            std::vector<float>(128 * 128, 0.0f));
    onnx::NodeProto* mean =
        AddNodeReturning(*model.mutable_graph(), "ReduceMean", {"input_1"}, "mean_colour");
    // Averages over height and width of the NHWC input and drops both axes, leaving 1 x 3. The
    // output size thus comes from the 16384 biases, not from the image.
    AddIntsAttribute(mean, "axes", {1, 2});
    AddIntAttribute(mean, "keepdims", 0);
    return Serialize(model);
}

std::vector<unsigned char> FixedScoreClassifier(const std::vector<float>& scores) {
    // Zero weights: the output is the bias, whatever the image.
    onnx::ModelProto model = MeanColourGemm("input", {1, 3, 224, 224}, 0.0f, scores);
    onnx::GraphProto& graph = *model.mutable_graph();
    // Pooling the NCHW input gives 1 x 3 x 1 x 1, and flattening from axis 1 gives the 1 x 3 that
    // Gemm needs.
    AddNode(graph, "GlobalAveragePool", {"input"}, "pooled");
    AddIntAttribute(AddNodeReturning(graph, "Flatten", {"pooled"}, "mean_colour"), "axis", 1);
    return Serialize(model);
}

}  // namespace quarra::testing
