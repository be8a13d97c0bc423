// The pedestal creation and finish pages in the running program, driven through
// their tool bars (needs a display: run under xvfb-run).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPLYReader.h>

#include "pedestal/app/PWApp.h"
#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/PWSettings.h"
#include "pedestal/app/PreviewBasePage.h"
#include "pedestal/app/ResultPage.h"
#include "pedestal/app/tests/support/ProgramRun.h"

namespace fs = std::filesystem;

// Takes the "file" URLs the export would hand to the file browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    std::vector<QUrl> urls;

public Q_SLOTS:
    void Open(const QUrl& url) { urls.push_back(url); }
};

namespace {

const auto* const gRoot = ::testing::AddGlobalTestEnvironment(new DataRootEnvironment);

// Closes every modal box that comes up and keeps its title and text.
class ModalCloser
{
public:
    ModalCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.push_back(box->windowTitle() + "|" + box->text());
                box->close();
            }
        });
        timer_.start(30);
    }
    std::vector<QString> seen;

private:
    QTimer timer_;
};

template <typename T>
std::shared_ptr<T> Page(PWMainWindow& window)
{
    for (const auto& page : window.GetPages()) {
        if (auto p = std::dynamic_pointer_cast<T>(page)) {
            return p;
        }
    }
    return nullptr;
}

QToolButton* Step(PWMainWindow& window, int index)
{
    return window.GetStepButtons().at(static_cast<std::size_t>(index));
}

// Leaves the design page with the current marks made into regions.
void EnterCreation(PWApp& app, PWMainWindow& window)
{
    app.dataSet->BuildRegions();
    QTest::mouseClick(Step(window, 1), Qt::LeftButton);
}

void TypeHeight(PreviewBasePage& page, const QString& text)
{
    page.GetHeightField()->setText(text);
    QTest::keyClick(page.GetHeightField(), Qt::Key_Return);
}

int CountModelChanges(const QSignalSpy& spy)
{
    int n = 0;
    for (const auto& args : spy) {
        n += args.at(0).value<DataChangeReasons>().testFlag(DataChangeReason::Models) ? 1 : 0;
    }
    return n;
}

std::uint64_t BaseId(PWApp& app, bool upper, bool joined)
{
    auto base = app.dataSet->GetBase(upper, joined);
    return base && base->model ? base->model->id : 0;
}

TEST(Pedestal, CreationPageFitsBuildsAndFollowsTheHeight)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        auto page = Page<PreviewBasePage>(window);
        ASSERT_TRUE(page);
        EnterCreation(app, window);
        ASSERT_EQ(window.GetCurrentPage(), page);
        EXPECT_TRUE(page->GetToolBar()->isVisible());
        EXPECT_TRUE(page->GetButton(0)->isChecked());
        EXPECT_EQ(page->GetHeightField()->text(), "6.0");
        ASSERT_TRUE(app.dataSet->placementValid);
        for (const bool upper : {true, false}) {
            EXPECT_TRUE(app.dataSet->HasBaseMesh(upper, false));
            EXPECT_FALSE(app.dataSet->HasBaseMesh(upper, true));
            EXPECT_GE(page->GetOffset(upper), 15.0);
        }
        EXPECT_FALSE(Step(window, 2)->isEnabled());

        QSignalSpy spy(app.dataSet.get(), &DataSet::DataChanged);
        page->FitPlacement(false);
        EXPECT_EQ(spy.count(), 0) << "a valid placement is kept";

        // 12.5 with the slider elsewhere: a build with 12 from the slider, then one with 12.5.
        const auto before = BaseId(app, true, false);
        TypeHeight(*page, "12.5");
        EXPECT_EQ(CountModelChanges(spy), 2);
        EXPECT_EQ(page->GetHeightSlider()->value(), 12);
        EXPECT_EQ(page->GetHeightField()->text(), "12.0");
        EXPECT_DOUBLE_EQ(page->GetHeight(), 12.5);
        EXPECT_NE(BaseId(app, true, false), before);
        spy.clear();
        TypeHeight(*page, "12.5");
        EXPECT_EQ(CountModelChanges(spy), 1);
        EXPECT_EQ(page->GetHeightField()->text(), "12.5");
        spy.clear();
        for (const char* bad : {"5", "abc", "50.5", ""}) {
            TypeHeight(*page, bad);
            EXPECT_EQ(page->GetHeightField()->text(), "12.5") << bad;
        }
        EXPECT_EQ(spy.count(), 0);
        EXPECT_DOUBLE_EQ(page->GetHeight(), 12.5);

        // "Generate" joins; "Translate" rebuilds the free pedestals and leaves the joined ones.
        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        EXPECT_TRUE(page->GetRenderOptions()->joined);
        EXPECT_FALSE(page->GetRenderOptions()->arrows);
        for (const bool upper : {true, false}) {
            EXPECT_TRUE(app.dataSet->HasBaseMesh(upper, true));
        }
        EXPECT_TRUE(Step(window, 2)->isEnabled());
        const auto joinedUpper = BaseId(app, true, true);
        QTest::mouseClick(page->GetButton(0), Qt::LeftButton);
        EXPECT_FALSE(page->GetRenderOptions()->joined);
        EXPECT_EQ(BaseId(app, true, true), joinedUpper);
        EXPECT_TRUE(app.dataSet->HasBaseMesh(false, true));
        EXPECT_TRUE(Step(window, 2)->isEnabled());

        // "Reset" refits a moved placement.
        const PedestalPlacement fitted = app.dataSet->placement;
        app.dataSet->placement.position[0] += 7.0;
        spy.clear();
        QTest::mouseClick(page->GetButton(3), Qt::LeftButton);
        EXPECT_NEAR(app.dataSet->placement.position[0], fitted.position[0], 1e-9);
        ASSERT_GE(spy.count(), 1);
        EXPECT_TRUE(spy.last().at(0).value<DataChangeReasons>().testFlag(DataChangeReason::Placement));
    });
    EXPECT_EQ(rc, 0);
}

TEST(Pedestal, GenerateWithOneJawBuildsOnlyItsPedestal)
{
    TempDir dir;
    WriteJawPair(dir, true, false);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        auto page = Page<PreviewBasePage>(window);
        EnterCreation(app, window);
        ASSERT_TRUE(app.dataSet->placementValid);
        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        EXPECT_TRUE(app.dataSet->HasBaseMesh(true, true));
        EXPECT_FALSE(app.dataSet->GetBase(false, true));
        EXPECT_EQ(page->GetOffset(false), -1.0);
        EXPECT_TRUE(Step(window, 2)->isEnabled());
    });
    EXPECT_EQ(rc, 0);
}

TEST(Pedestal, FailingBuildWarnsAndClearsThatPedestal)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        auto page = Page<PreviewBasePage>(window);
        EnterCreation(app, window);
        ASSERT_TRUE(app.dataSet->placementValid);
        const PedestalPlacement kept = app.dataSet->placement;
        QTest::mouseClick(Step(window, 0), Qt::LeftButton);
        // No upper mark at all: an empty upper region.
        app.dataSet->GetJaw(true)->model->polyData->GetCellData()->GetScalars()->Fill(0.0);
        ModalCloser closer;
        EnterCreation(app, window);
        EXPECT_EQ(app.dataSet->placement.position, kept.position) << "a valid placement is not refitted";
        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        const QString upperText =
            "Warrning|Fail to generate the maxillary pedestal. Please redesignate the area or adjust the direction "
            "of pedestal!";
        ASSERT_GE(closer.seen.size(), 2u);
        for (const auto& seen : closer.seen) {
            EXPECT_EQ(seen, upperText);
        }
        EXPECT_FALSE(app.dataSet->GetBase(true, true));
        EXPECT_FALSE(app.dataSet->GetBase(true, false));
        EXPECT_TRUE(app.dataSet->HasBaseMesh(false, true));
        EXPECT_FALSE(Step(window, 2)->isEnabled());
    });
    EXPECT_EQ(rc, 0);
}

TEST(Pedestal, ExportWritesBothPedestalsAndRemembersTheFolder)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    TempDir out;
    const int rc = RunProgram(dir, nullptr, [&](PWApp& app, PWMainWindow& window) {
        auto page = Page<PreviewBasePage>(window);
        auto result = Page<ResultPage>(window);
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
        struct Unset {
            ~Unset() { QDesktopServices::unsetUrlHandler("file"); }
        } unset;
        EnterCreation(app, window);
        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        ASSERT_TRUE(Step(window, 2)->isEnabled());
        QTest::mouseClick(Step(window, 2), Qt::LeftButton);
        ASSERT_EQ(window.centralWidget(), result->GetPanel());
        EXPECT_EQ(result->GetFolderField()->text().toStdString(), dir.path().string());

        const QString ini = PWSettings::DefaultFile();
        auto storedFolder = [&] { return QSettings(ini, QSettings::IniFormat).value("ExportFolder"); };
        const QVariant storedBefore = storedFolder();

        // Failures: empty field, a path naming a file.
        ModalCloser closer;
        result->GetFolderField()->clear();
        QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        WriteBytes(out / "plain", "not a folder");
        result->GetFolderField()->setText(QString::fromStdString((out / "plain").string()));
        QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        ASSERT_EQ(closer.seen.size(), 2u);
        EXPECT_EQ(closer.seen[0], "Warning|Please select a export folder!");
        EXPECT_EQ(closer.seen[1].toStdString(), "Warning|Failed to export " + (out / "plain" / "upper_base.ply").string() + ".");
        EXPECT_EQ(storedFolder(), storedBefore);
        EXPECT_TRUE(catcher.urls.empty());

        // Two missing levels are made; exporting twice replaces both files.
        const fs::path folder = out / "cases" / "first";
        result->GetFolderField()->setText(QString::fromStdString(folder.string()));
        QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        WriteBytes(folder / "upper_base.ply", "stale");
        QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        EXPECT_EQ(closer.seen.size(), 2u) << closer.seen.back().toStdString();
        for (const bool upper : {true, false}) {
            const fs::path file = folder / (upper ? "upper_base.ply" : "lower_base.ply");
            ASSERT_TRUE(fs::exists(file)) << file;
            auto reader = vtkSmartPointer<vtkPLYReader>::New();
            reader->SetFileName(file.c_str());
            reader->Update();
            const auto& written = app.dataSet->GetBase(upper, true)->model->polyData;
            EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), written->GetNumberOfPoints()) << file;
            EXPECT_EQ(reader->GetOutput()->GetNumberOfCells(), written->GetNumberOfCells()) << file;
            EXPECT_GT(reader->GetOutput()->GetNumberOfPoints(),
                      app.dataSet->GetRegion(upper)->model->polyData->GetNumberOfPoints());
        }
        // Nothing but the two files is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        EXPECT_EQ(storedFolder().toString().toStdString(), folder.string());
        ASSERT_EQ(catcher.urls.size(), 2u);
        EXPECT_EQ(catcher.urls.back(), QUrl::fromLocalFile(QString::fromStdString(folder.string())));

        // A narrow window: the panel spans it from x 0.
        window.showNormal();
        window.resize(600, 500);
        QTest::qWait(50);
        EXPECT_EQ(result->GetPanel()->x(), 0);
        EXPECT_EQ(result->GetPanel()->width(), window.width());
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace

#include "Pedestal_test.moc"
