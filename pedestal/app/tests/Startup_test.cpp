// Runs the built program as a child process (needs a display: run under xvfb-run).
#include <filesystem>
#include <string>

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include "pedestal/model/tests/support/JawFixtures.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace fs = std::filesystem;

namespace {

const QString kToken = QStringLiteral(PLINTHWRIGHT_LAUNCH_TOKEN);

struct Outcome {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    std::string err;
    std::string log;  // the log file's content, empty when there is none
    bool logExists = false;
};

// Starts the program with `args` and a data root of its own inside `root`.
Outcome Start(const TempDir& root, const QStringList& args)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("ODONTEX_COMMON_DOCUMENTS", QString::fromStdString((root / "docs").string()));
    p.setProcessEnvironment(env);
    p.start(PLINTHWRIGHT_PATH, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    Outcome r{p.exitCode(), p.exitStatus(), p.readAllStandardError().toStdString(), {}, false};
    const fs::path log = root / "docs" / "Corvane" / "Talvex" / "Log" / "apps" / "plinthwright.log";
    r.logExists = fs::exists(log);
    if (r.logExists) {
        r.log = ReadBytes(log);
    }
    return r;
}

TEST(Startup, RefusedCommandLinesEndWithOneBeforeAnyWindowOrLog)
{
    TempDir data;
    const QString dir = QString::fromStdString(data.path().string());
    const struct {
        const char* what;
        QStringList args;
    } cases[] = {
        {"no argument", {}},
        {"the token alone", {kToken}},
        {"a wrong token", {QStringLiteral("ABCDEFGHIJKL"), dir}},
        {"the token and one more character", {kToken + "X", dir}},
        {"the token's first 11 characters", {kToken.left(11), dir}},
        {"the token in lower case", {kToken.toLower(), dir}},
    };
    for (const auto& c : cases) {
        TempDir root;
        const Outcome r = Start(root, c.args);
        EXPECT_EQ(r.status, QProcess::NormalExit) << c.what;
        EXPECT_EQ(r.exitCode, 1) << c.what;
        // Nothing is made before the check: no folders, no log.
        EXPECT_FALSE(fs::exists(root / "docs")) << c.what;
        EXPECT_EQ(r.err.find(PLINTHWRIGHT_LAUNCH_TOKEN), std::string::npos) << c.what;
    }
}

TEST(Startup, BadDataDirectoriesAreLoggedAndEndWithOne)
{
    TempDir root;
    TempDir data;
    WriteBytes(data / "upper.ply", "solid\n");
    WriteBytes(data / "a file", "x");
    const struct {
        const char* what;
        std::string dir;
        const char* expected;
    } cases[] = {
        {"a mesh that is no PLY", data.path().string(), "load dataset failed:"},
        {"a missing folder", (data / "missing").string(), "does not exist"},
        {"a file", (data / "a file").string(), "is not a folder"},
        {"an empty argument", "", "no data directory given"},
        {"a name the system refuses", "/tmp/" + std::string(300, 'd'), "load dataset failed:"},
    };
    for (const auto& c : cases) {
        const Outcome r = Start(root, {kToken, QString::fromStdString(c.dir)});
        EXPECT_EQ(r.status, QProcess::NormalExit) << c.what;
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.log.find("load dataset failed:"), std::string::npos) << c.what << "\n" << r.log;
        EXPECT_NE(r.log.find(c.expected), std::string::npos) << c.what << "\n" << r.log;
    }
}

TEST(Startup, ClosedUpperJawStopsBeforeTheLowerJaw)
{
    TempDir root;
    TempDir data;
    WritePly(data / "upper.ply", MakeClosedMesh());
    WritePly(data / "lower.ply", MirrorZ(MakeJawCap()));
    const Outcome r = Start(root, {kToken, QString::fromStdString(data.path().string())});
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.log.find("preprocess upper jaw failed"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("preprocess lower jaw failed"), std::string::npos) << r.log;
}

TEST(Startup, UnusableLogFolderIsReportedAndStartGoesOn)
{
    TempDir root;
    WriteBytes(root / "docs", "a file where the data root should be");
    TempDir data;
    WriteBytes(data / "upper.ply", "solid\n");
    const Outcome r = Start(root, {kToken, QString::fromStdString(data.path().string())});
    EXPECT_EQ(r.exitCode, 1);
    // The logging library's complaint, then the run goes on to the load, whose
    // failure reaches standard error instead of the file.
    EXPECT_NE(r.err.find("plinthwright.log"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("load dataset failed:"), std::string::npos) << r.err;
}

TEST(Startup, LogFileHoldsBannersAndTheDataDirectory)
{
    TempDir root;
    TempDir data;
    WritePly(data / "lower.ply", MirrorZ(MakeJawCap()));
    // An unusable mesh ends the run right after the data directory line.
    WriteBytes(data / "upper.ply", "solid\n");
    const Outcome r = Start(root, {kToken, QString::fromStdString(data.path().string()), "Chinese"});
    ASSERT_TRUE(r.logExists);
    const std::string start =
        "=================================application startup===================================\r\n";
    const std::string exit =
        "==================================application exit=====================================\r\n";
    // "YYYY-MM-DD HH:MM:SS.mmm I " before each message.
    ASSERT_GT(r.log.size(), 26u);
    EXPECT_EQ(r.log.substr(23, 3), " I ");
    EXPECT_EQ(r.log.substr(26, start.size()), start);
    EXPECT_NE(r.log.find("I loaded translator 'Chinese'\r\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("I data_dir=" + data.path().string() + "\r\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(" E load dataset failed:"), std::string::npos) << r.log;
    ASSERT_GE(r.log.size(), exit.size());
    EXPECT_EQ(r.log.substr(r.log.size() - exit.size()), exit);
    EXPECT_EQ(r.log.find(PLINTHWRIGHT_LAUNCH_TOKEN), std::string::npos);
}

}  // namespace
