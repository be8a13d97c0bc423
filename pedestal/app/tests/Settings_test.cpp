#include <cstdlib>
#include <filesystem>
#include <random>

#include <QFile>
#include <gtest/gtest.h>

#include "pedestal/app/PWSettings.h"
#include "pedestal/app/ProductDirs.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest()
    {
        std::random_device rd;
        root = fs::temp_directory_path() / ("pedestal-settings-" + std::to_string(rd()) + std::to_string(rd()));
        setenv("ODONTEX_COMMON_DOCUMENTS", root.c_str(), 1);
    }
    ~SettingsTest() override
    {
        unsetenv("ODONTEX_COMMON_DOCUMENTS");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

TEST_F(SettingsTest, FolderLookupPrefersOurVariableThenXdgThenHome)
{
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(CommonDocumentsDir(), root);
    unsetenv("ODONTEX_COMMON_DOCUMENTS");
    EXPECT_EQ(CommonDocumentsDir(), fs::path("/xdg"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(CommonDocumentsDir(), fs::path(std::getenv("HOME")) / ".local" / "share");
    setenv("ODONTEX_COMMON_DOCUMENTS", root.c_str(), 1);

    EXPECT_EQ(LogDir(), root / "Corvane" / "Talvex" / "Log");
    EXPECT_TRUE(fs::is_directory(LogDir()));
    const fs::path file = root / "plain-file";
    QFile(QString::fromStdString(file.string())).open(QIODevice::WriteOnly);
    EXPECT_FALSE(EnsureDirectory(file / "below"));  // a file in the way: false, no throw
}

TEST_F(SettingsTest, FirstStartHasNoValuesAndSavesNoKeys)
{
    PWSettings& settings = PWSettings::Instance();
    EXPECT_EQ(settings.fileName().toStdString(), (root / "Corvane" / "Talvex" / "apps" / "Plinthwright.ini").string());
    EXPECT_EQ(settings.language.value, QString("zh_CN"));  // before loading
    EXPECT_EQ(settings.exportFolder.value, QString(""));
    settings.LoadSettings();
    EXPECT_FALSE(settings.language.value);
    EXPECT_FALSE(settings.exportFolder.value);
    settings.SaveSettings();
    settings.sync();
    EXPECT_FALSE(settings.contains("Language"));
    EXPECT_FALSE(settings.contains("ExportFolder"));
    PWSettings reread(settings.fileName());
    EXPECT_TRUE(reread.allKeys().isEmpty());
}

TEST_F(SettingsTest, ValuesRoundTripThroughTheFile)
{
    const QString file = QString::fromStdString((root / "rt.ini").string());
    {
        PWSettings settings(file);
        settings.language.value = "en_US";
        settings.exportFolder.value = QString::fromUtf8("/data/導出 folder");
        settings.SaveSettings();
    }
    PWSettings reread(file);
    reread.LoadSettings();
    EXPECT_EQ(reread.language.value, QString("en_US"));
    EXPECT_EQ(reread.exportFolder.value, QString::fromUtf8("/data/導出 folder"));
    // Saving what was read writes back exactly those two values.
    reread.SaveSettings();
    reread.sync();
    EXPECT_EQ(reread.allKeys().size(), 2);
}

}  // namespace
