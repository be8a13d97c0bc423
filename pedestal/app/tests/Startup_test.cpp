// Runs the built program (needs a display: run under xvfb-run).
#include <filesystem>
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

}  // namespace
