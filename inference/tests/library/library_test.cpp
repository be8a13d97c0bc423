// The shared library as a caller sees it: linked to Synaptor, with the public header
// only, and nothing but the class's members in its dynamic symbol table.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inference/Synaptor.h"

namespace {

TEST(SynaptorLibrary, ConstructsInitsAndPredicts) {
    auto synaptor = std::make_unique<quarra::Synaptor>();
    ASSERT_TRUE(synaptor->Init(""));
    const cv::Mat image(240, 544, CV_8UC3, cv::Scalar(255, 0, 0));
    EXPECT_TRUE(synaptor->PredictClassificate(image));
    EXPECT_TRUE(synaptor->IsRunSegCurrentFrame());
    synaptor->SetModelInputWidth(128);
    synaptor->SetModelInputHeight(128);
    cv::Mat mask;
    synaptor->PredictSegment(image, mask);
    EXPECT_EQ(mask.size(), image.size());
    EXPECT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(mask.at<unsigned char>(120, 272), 255);
}

std::vector<std::string> DefinedDynamicSymbols() {
    std::vector<std::string> names;
    // -D reads the dynamic symbol table, --defined-only leaves out what the library imports, and
    // -C demangles the names. The quotes keep a path with spaces in one piece.
    const std::string command = std::string("nm -D --defined-only -C '") + SYNAPTOR_LIBRARY_FILE + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // An empty list makes the caller's ASSERT_FALSE fail, so a command that cannot start does
        // not pass as a library without stray symbols.
        return names;
    }
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') {
            s.pop_back();
        }
        // "<address> <type> <name>"
        const auto first = s.find(' ');
        // The name is everything after the second space and may hold spaces itself, as in
        // "quarra::Synaptor::Init(char const*)".
        const auto second = first == std::string::npos ? first : s.find(' ', first + 1);
        if (second != std::string::npos) {
            names.push_back(s.substr(second + 1));
        }
    }
    pclose(pipe);
    return names;
}

TEST(SynaptorLibrary, ExportsOnlyTheClassMembers) {
    const std::vector<std::string> symbols = DefinedDynamicSymbols();
    ASSERT_FALSE(symbols.empty());
    const std::string prefix = "quarra::Synaptor::";
    std::set<std::string> members;
    for (const std::string& name : symbols) {
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_NE(name.rfind("cv::", 0), 0u) << name;
        // Cuts the member name out between the prefix and the first parenthesis: for Init that is
        // 4 characters from position 18. Being a set, members merges symbols that share a name.
        members.insert(name.substr(prefix.size(), name.find('(') - prefix.size()));
    }
    const std::set<std::string> expected{
        "Synaptor", "~Synaptor", "Init", "PredictClassificate", "PredictSegment",
        "AddPredictResult", "ClearPredictResult", "GetPredictResultGroup",
        "IsClsfResultConfirmed", "IsRunClsf", "IsRunSeg", "IsRunSegCurrentFrame",
        "SetClsfStatus", "SetSegStatus", "SetModelInputWidth", "SetModelInputHeight"};
    // The prefix check alone would accept a name nested in the class, such as one under Pimpl.
    // Comparing whole sets catches that, and also a public member that is no longer exported.
    EXPECT_EQ(members, expected);
}

}  // namespace
