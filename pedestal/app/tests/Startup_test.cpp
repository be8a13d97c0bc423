// Runs the built program (needs a display: run under xvfb-run).
#include <filesystem>
#include <fstream>
#include <string>

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode;
    QProcess::ExitStatus status;
    std::string err;
};

Outcome Start(const QStringList& args)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("ODONTEX_COMMON_DOCUMENTS", QString::fromStdString(
                                               (std::filesystem::temp_directory_path() / "pedestal-startup").string()));
    p.setProcessEnvironment(env);
    p.start(PLINTHWRIGHT_PATH, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), p.exitStatus(), p.readAllStandardError().toStdString()};
}

TEST(Startup, TooFewArgumentsEndWithOne)
{
    const Outcome r = Start({"TOKEN"});
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Startup, UnreadableDataDirectoryIsLoggedAndEndsWithOne)
{
    const std::string dir = "/tmp/" + std::string(300, 'd');
    const Outcome r = Start({"TOKEN", QString::fromStdString(dir)});
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("load dataset failed:"), std::string::npos) << r.err;
}

TEST(Startup, JawWithoutBorderIsLoggedAndEndsWithOne)
{
    const auto dir = std::filesystem::temp_directory_path() / "pedestal-startup-closed";
    std::filesystem::create_directories(dir);
    // A closed tetrahedron: it loads, but has no border to build a region from.
    const std::string ply =
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 4\nproperty list uchar int vertex_indices\nend_header\n"
        "0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 0 3 2\n";
    std::ofstream(dir / "lower.ply") << ply;
    const Outcome r = Start({"TOKEN", QString::fromStdString(dir.string())});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("preprocess lower jaw failed"), std::string::npos) << r.err;
}

}  // namespace
