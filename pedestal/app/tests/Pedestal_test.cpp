// The pedestal creation and finish pages in the running program, driven through
// their tool bars (needs a display: run under xvfb-run).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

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
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkProp3D.h>

#include "pedestal/app/PWApp.h"
#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/PWSettings.h"
#include "pedestal/app/ProductDirs.h"
#include "pedestal/app/PreviewBasePage.h"
#include "pedestal/app/ResultPage.h"
#include "pedestal/app/SelectDesignRegionPage.h"
#include "pedestal/app/PlacementMoves.h"
#include "pedestal/model/MeshBoundary.h"
#include "pedestal/app/tests/support/ProgramRun.h"
#include "pedestal/model/tests/support/JawFixtures.h"
#include "pedestal/model/tests/support/SelfIntersection.h"

namespace fs = std::filesystem;

// Takes the "file" URLs the export would hand to the file browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    std::vector<QUrl> urls;

public Q_SLOTS:
    // Must be a slot: QDesktopServices calls the handler by its name through the meta-object
    // system.
    void Open(const QUrl& url) { urls.push_back(url); }
};

namespace {

const auto* const gRoot = ::testing::AddGlobalTestEnvironment(new DataRootEnvironment);

// Closes every modal box that comes up and keeps its title and text.
class ModalCloser
{
public:
    // The timer must be running before a box opens. A modal QMessageBox holds its caller in a
    // nested event loop, in which the timer goes on firing, so the box is closed from there and
    // the caller continues.
    ModalCloser()
    {
        // The captured this cannot outlive the object: timer_ is a member, and its destruction
        // ends the connection.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Title and text are joined by a bar, as in "Warning|Please select a export
                // folder!", so a test compares both at once.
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

// Finds the first page of the wanted type, so tests do not depend on the page order; null when
// there is none.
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

// Index 0 is the design step, 1 the creation step and 2 the finish step; at() throws beyond the
// last button.
QToolButton* Step(PWMainWindow& window, int index)
{
    return window.GetStepButtons().at(static_cast<std::size_t>(index));
}

// Leaves the design page with the current marks made into regions.
void EnterCreation(PWApp& app, PWMainWindow& window)
{
    // The regions are made before the step changes, because entering the creation page fits the
    // placement to them.
    app.dataSet->BuildRegions();
    QTest::mouseClick(Step(window, 1), Qt::LeftButton);
}

// setText alone commits nothing; the Return key makes the page take the height, as it does for a
// user.
void TypeHeight(PreviewBasePage& page, const QString& text)
{
    page.GetHeightField()->setText(text);
    QTest::keyClick(page.GetHeightField(), Qt::Key_Return);
}

// Reasons are flags and can be combined, so a single signal may count under several reasons.
int CountChanges(const QSignalSpy& spy, DataChangeReason reason)
{
    int n = 0;
    for (const auto& args : spy) {
        n += args.at(0).value<DataChangeReasons>().testFlag(reason) ? 1 : 0;
    }
    return n;
}

// One build covers both jaws and announces Models once, so this counts builds.
int CountModelChanges(const QSignalSpy& spy)
{
    return CountChanges(spy, DataChangeReason::Models);
}

// Ids tell a rebuilt pedestal from a kept one: a new build brings a model with another id. 0
// stands for a missing pedestal or model.
std::uint64_t BaseId(PWApp& app, bool upper, bool joined)
{
    auto base = app.dataSet->GetBase(upper, joined);
    return base && base->model ? base->model->id : 0;
}

// Buttons by index: 0 Translate, 1 Rotate, 2 Generate, 3 Reset. The free and the joined pedestals
// are followed separately, because Translate rebuilds the former and must leave the latter alone.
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
            // Entering the page builds only the free pedestals, so the finish step stays locked
            // until Generate has joined them.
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
        // The slider holds whole values. Typing 12.5 first moves it to 12, which rewrites the
        // field as 12.0 and builds; the typed 12.5 is then built as well and is the height that
        // remains.
        EXPECT_EQ(CountModelChanges(spy), 2);
        EXPECT_EQ(page->GetHeightSlider()->value(), 12);
        EXPECT_EQ(page->GetHeightField()->text(), "12.0");
        EXPECT_DOUBLE_EQ(page->GetHeight(), 12.5);
        EXPECT_NE(BaseId(app, true, false), before);
        spy.clear();
        TypeHeight(*page, "12.5");
        // The slider already stands at 12 and does not move, so there is one build and the field
        // keeps its text.
        EXPECT_EQ(CountModelChanges(spy), 1);
        EXPECT_EQ(page->GetHeightField()->text(), "12.5");
        spy.clear();
        // Too small, not a number, too large and empty: each restores the last accepted text
        // without a build.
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
        // Translate goes back to showing the free pedestals, yet the joined models stay stored
        // with the same id, so the finish step stays open.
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
        // The regions have not changed, so a new fit must land on the old position; the shift of
        // 7.0 would show at once.
        EXPECT_NEAR(app.dataSet->placement.position[0], fitted.position[0], 1e-9);
        ASSERT_GE(spy.count(), 1);
        EXPECT_TRUE(spy.last().at(0).value<DataChangeReasons>().testFlag(DataChangeReason::Placement));
    });
    EXPECT_EQ(rc, 0);
}

// A jaw that was not loaded is no obstacle: the finish step opens with the pedestal of the one
// jaw. The empty-region case below differs, since there both jaws are loaded and both need a
// pedestal.
TEST(Pedestal, GenerateWithOneJawBuildsOnlyItsPedestal)
{
    TempDir dir;
    WriteJawPair(dir, true, false);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        auto page = Page<PreviewBasePage>(window);
        {
            // No region yet: nothing to fit, nothing to build, nothing announced.
            QSignalSpy spy(app.dataSet.get(), &DataSet::DataChanged);
            // Still on the design page, no region has been built, so both calls must return
            // without touching the data set.
            page->FitPlacement(true);
            page->GenerateBases(true, true);
            EXPECT_FALSE(app.dataSet->placementValid);
            EXPECT_EQ(spy.count(), 0);
        }
        EnterCreation(app, window);
        ASSERT_TRUE(app.dataSet->placementValid);
        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        EXPECT_TRUE(app.dataSet->HasBaseMesh(true, true));
        EXPECT_FALSE(app.dataSet->GetBase(false, true));
        // -1 is the offset reported here for the jaw that is not loaded.
        EXPECT_EQ(page->GetOffset(false), -1.0);
        EXPECT_TRUE(Step(window, 2)->isEnabled());
    });
    EXPECT_EQ(rc, 0);
}

// An empty region is reported only on joining. The free pedestals need just a placement, which the
// marked jaw alone can supply.
TEST(Pedestal, EmptyRegionNamesItsJawAndTheOtherJawIsJoined)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        auto page = Page<PreviewBasePage>(window);
        // No upper mark at all before the first fit: an empty upper region.
        app.dataSet->GetJaw(true)->model->polyData->GetCellData()->GetScalars()->Fill(0.0);
        ModalCloser closer;
        EnterCreation(app, window);
        // The region exists but has no cells, which is a different state from no region at all.
        ASSERT_EQ(app.dataSet->GetRegion(true)->model->polyData->GetNumberOfCells(), 0);
        ASSERT_TRUE(app.dataSet->placementValid) << "the lower region alone places the pedestals";
        EXPECT_TRUE(closer.seen.empty()) << "free pedestals say nothing";
        EXPECT_TRUE(app.dataSet->HasBaseMesh(false, false));

        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        ASSERT_EQ(closer.seen.size(), 1u);
        EXPECT_EQ(closer.seen[0], "Warrning|No region is marked on the maxillary jaw. Please go back to the design "
                                  "step and mark a region.");
        EXPECT_FALSE(app.dataSet->GetBase(true, true));
        EXPECT_TRUE(app.dataSet->HasBaseMesh(false, true));
        // Both jaws are loaded, so the lower pedestal alone does not open the finish step.
        EXPECT_FALSE(Step(window, 2)->isEnabled());

        // The same for the lower jaw, with the upper one marked again and the
        // placement fitted to it ("Reset": a valid placement is kept otherwise).
        closer.seen.clear();
        // Going back to the design step drops the pedestals, so the joined one of the first half
        // cannot satisfy the checks below.
        QTest::mouseClick(Step(window, 0), Qt::LeftButton);
        app.dataSet->GetJaw(true)->model->polyData->GetCellData()->GetScalars()->Fill(1.0);
        app.dataSet->GetJaw(false)->model->polyData->GetCellData()->GetScalars()->Fill(0.0);
        EnterCreation(app, window);
        QTest::mouseClick(page->GetButton(3), Qt::LeftButton);
        EXPECT_TRUE(closer.seen.empty());
        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        ASSERT_EQ(closer.seen.size(), 1u);
        EXPECT_EQ(closer.seen[0], "Warrning|No region is marked on the mandibular jaw. Please go back to the design "
                                  "step and mark a region.");
        EXPECT_TRUE(app.dataSet->HasBaseMesh(true, true));
        EXPECT_FALSE(app.dataSet->GetBase(false, true));
    });
    EXPECT_EQ(rc, 0);
}

// Starts from joined pedestals that were built successfully, so that the failing build must also
// remove them.
TEST(Pedestal, FailingBuildWarnsAndClearsThatPedestal)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        auto page = Page<PreviewBasePage>(window);
        EnterCreation(app, window);
        ASSERT_TRUE(app.dataSet->placementValid);
        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        ASSERT_TRUE(app.dataSet->HasBaseMesh(true, true));
        // A pedestal turned on its side cannot be joined to either jaw.
        ModalCloser closer;
        // One call turns by 5 degrees (72 make a full circle in the arrow test below), so 18 turn
        // the frame by 90 about its x axis.
        for (int i = 0; i < 18; ++i) TurnPlacement(app.dataSet->placement, 0, true);
        page->GenerateBases(true, true);
        const QString upperText =
            "Warrning|Fail to generate the maxillary pedestal. Please redesignate the area or adjust the direction "
            "of pedestal!";
        const QString lowerText =
            "Warrning|Fail to generate the mandibular pedestal. Please redesignate the area or adjust the direction "
            "of pedestal!";
        // Each jaw fails on its own: the first failure does not stop the second build. The upper
        // jaw comes first.
        ASSERT_EQ(closer.seen.size(), 2u);
        EXPECT_EQ(closer.seen[0], upperText);
        EXPECT_EQ(closer.seen[1], lowerText);
        // The earlier joined pedestals are gone rather than kept, so the finish step cannot export
        // shapes that no longer fit the placement.
        EXPECT_FALSE(app.dataSet->GetBase(true, true));
        EXPECT_FALSE(app.dataSet->GetBase(false, true));
        EXPECT_TRUE(app.dataSet->HasBaseMesh(true, false)) << "free pedestals stay";
        EXPECT_FALSE(Step(window, 2)->isEnabled());
    });
    EXPECT_EQ(rc, 0);
}

// Runs the failing exports first and the working ones after, counting boxes and opened folders
// over the whole run: four failures must give four boxes and no folder, two exports two folders
// and no further box.
TEST(Pedestal, ExportWritesBothPedestalsAndRemembersTheFolder)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    TempDir out;
    const int rc = RunProgram(dir, nullptr, [&](PWApp& app, PWMainWindow& window) {
        auto page = Page<PreviewBasePage>(window);
        auto result = Page<ResultPage>(window);
        UrlCatcher catcher;
        // Sends file URLs to the catcher, so no file browser is started during the test.
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
        // Declared after the catcher and thus destroyed before it, also when an ASSERT returns
        // early; the handler never points to a dead object.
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
        // The path exists, so no folder is made for it; the export gets as far as its first file
        // and fails there, with one box instead of one per jaw.
        result->GetFolderField()->setText(QString::fromStdString((out / "plain").string()));
        QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        // Below a file nothing can be made; through a link loop not even existence is known.
        fs::create_symlink(out / "loop", out / "loop");
        // Both end in the same message, but by different ways: plain is a file and cannot hold a
        // folder, while loop is a link to itself, so even asking whether the path exists gives an
        // error.
        for (const fs::path& bad : {out / "plain" / "sub", out / "loop" / "sub"}) {
            result->GetFolderField()->setText(QString::fromStdString(bad.string()));
            QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        }
        ASSERT_EQ(closer.seen.size(), 4u);
        EXPECT_EQ(closer.seen[0], "Warning|Please select a export folder!");
        EXPECT_EQ(closer.seen[1].toStdString(), "Warning|Failed to export " + (out / "plain" / "upper_base.ply").string() + ".");
        EXPECT_EQ(closer.seen[2], "Warning|The specified folder cannot be created!");
        EXPECT_EQ(closer.seen[3], "Warning|The specified folder cannot be created!");
        const std::string log =
            ReadBytes(LogDir() / "apps" / (QCoreApplication::applicationName().toStdString() + ".log"));
        // The box does not tell the two cases apart, the log does.
        EXPECT_NE(log.find("cannot tell whether export folder '" + (out / "loop" / "sub").string() + "' exists"),
                  std::string::npos);
        EXPECT_EQ(storedFolder(), storedBefore);
        EXPECT_TRUE(catcher.urls.empty());

        // Two missing levels are made; exporting twice replaces both files.
        const fs::path folder = out / "cases" / "first";
        result->GetFolderField()->setText(QString::fromStdString(folder.string()));
        QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        // The first export's file is spoilt on purpose: if the second export did not replace it,
        // the reader below would find no mesh.
        WriteBytes(folder / "upper_base.ply", "stale");
        QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        // The streamed text is evaluated only when the check fails; seen has its four earlier
        // entries then, so back() is valid.
        EXPECT_EQ(closer.seen.size(), 4u) << closer.seen.back().toStdString();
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
        // Readable as any new file of the user's would be.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // umask can be read only by setting it, hence the two calls above. With a mask of 022 the
        // file must have 0644.
        EXPECT_EQ(static_cast<unsigned>(fs::status(folder / "lower_base.ply").permissions()), 0666u & ~mask);
        // Nothing but the two files is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        EXPECT_EQ(storedFolder().toString().toStdString(), folder.string());
        // One URL for each export that worked, none for the four that failed.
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

// Where the centre of the preview's arrow `k` shows in the widget.
QPoint ArrowPoint(PWApp& app, PreviewBasePage& page, int k)
{
    // The arrows are numbered by axis, 0 for x and 2 for z. They move with the frame, so the point
    // must be computed again for each press.
    vtkProp3D* tip = page.GetRenderer()->GetArrows()[static_cast<std::size_t>(k)];
    double b[6];
    tip->GetBounds(b);
    const double centre[3] = {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2};
    return WidgetPoint(app.scene->GetWidget(), page.GetRenderer()->GetRenderer(), centre);
}

// Presses and releases at one point, without a move in between. In Translate the button picks the
// sense: a right press on an arrow moves forward along its axis, a left press back.
void Press(PWApp& app, Qt::MouseButton button, QPoint at)
{
    QWidget* widget = app.scene->GetWidget();
    QTest::mousePress(widget, button, Qt::NoModifier, at);
    QTest::mouseRelease(widget, button, Qt::NoModifier, at);
}

// Checks the placement against the frame's own axes rather than the world's, and that the joined
// pedestals stay as they are while the free ones follow.
TEST(Pedestal, ArrowPressesTurnAndMoveThePlacementAboutItsOwnAxes)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(
        dir, nullptr,
        [](PWApp& app, PWMainWindow& window) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto page = Page<PreviewBasePage>(window);
            EnterCreation(app, window);
            ASSERT_TRUE(app.dataSet->placementValid);
            QTest::mouseClick(page->GetButton(2), Qt::LeftButton);  // joined pedestals, kept below
            const auto joined = BaseId(app, true, true);
            // Without this, two missing pedestals would both give 0 and pass as kept.
            ASSERT_NE(joined, 0u);
            QTest::mouseClick(page->GetButton(1), Qt::LeftButton);  // "Rotate"
            QTest::qWait(20);

            QSignalSpy spy(app.dataSet.get(), &DataSet::DataChanged);
            Press(app, Qt::LeftButton, QPoint(3, 3));  // beside the arrows
            // Near the widget's corner there is no arrow, so neither button may change anything.
            Press(app, Qt::RightButton, QPoint(3, 3));
            EXPECT_EQ(spy.count(), 0);

            const PedestalPlacement start = app.dataSet->placement;
            const auto freeBefore = BaseId(app, true, false);
            Press(app, Qt::LeftButton, ArrowPoint(app, *page, 2));
            ASSERT_EQ(CountChanges(spy, DataChangeReason::Placement), 1) << "the z arrow was not hit";
            EXPECT_NE(BaseId(app, true, false), freeBefore) << "the free pedestal follows the frame";
            EXPECT_EQ(BaseId(app, true, true), joined) << "the joined one stays";
            EXPECT_TRUE(window.GetStepButtons().at(2)->isEnabled());
            PedestalPlacement expected = start;
            // The expected frame goes through the same function from the same start, so the
            // comparison needs no tolerance beyond rounding.
            TurnPlacement(expected, 2, true);
            for (int i = 0; i < 4; ++i) {
                EXPECT_DOUBLE_EQ(app.dataSet->placement.orientation[i], expected.orientation[i]);
            }
            // One press is done already; 71 more make 72, and 72 steps of 5 degrees are a full
            // circle.
            for (int n = 1; n < 72; ++n) {
                Press(app, Qt::LeftButton, ArrowPoint(app, *page, 2));
            }
            EXPECT_EQ(CountChanges(spy, DataChangeReason::Placement), 72);
            const auto& q = app.dataSet->placement.orientation;
            // A quaternion and its negative are the same rotation. A turn of 360 degrees uses the
            // half angle 180, whose cosine is -1, so all four components come back negated; the
            // sign of the dot product undoes this.
            const double sign = q[0] * start.orientation[0] + q[1] * start.orientation[1] +
                                q[2] * start.orientation[2] + q[3] * start.orientation[3] < 0 ? -1.0 : 1.0;
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(sign * q[i], start.orientation[i], 1e-8);
            }

            // Translate: a right press on the x arrow moves one millimetre along
            // the frame's x axis, also after a turn about z.
            Press(app, Qt::LeftButton, ArrowPoint(app, *page, 2));
            QTest::mouseClick(page->GetButton(0), Qt::LeftButton);
            // The first round runs with the frame after one further z turn, the second after two,
            // so a movement along a fixed world axis would show.
            for (int round = 0; round < 2; ++round) {
                const PedestalPlacement before = app.dataSet->placement;
                // Taken before the press, in world coordinates; its length is 1, so adding it once
                // is one millimetre.
                const auto x = PlacementAxis(before, 0);
                Press(app, Qt::RightButton, ArrowPoint(app, *page, 0));
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(app.dataSet->placement.position[i], before.position[i] + x[i], 1e-12) << round;
                }
                Press(app, Qt::LeftButton, ArrowPoint(app, *page, 0));
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(app.dataSet->placement.position[i], before.position[i], 1e-12) << round;
                }
                QTest::mouseClick(page->GetButton(1), Qt::LeftButton);
                Press(app, Qt::LeftButton, ArrowPoint(app, *page, 2));
                QTest::mouseClick(page->GetButton(0), Qt::LeftButton);
            }
            EXPECT_EQ(BaseId(app, true, true), joined);

            // The design page drops every pedestal; the page's tool bar goes with it.
            QTest::mouseClick(window.GetStepButtons().at(0), Qt::LeftButton);
            EXPECT_FALSE(page->GetToolBar()->isVisible());
            for (const bool upper : {true, false}) {
                EXPECT_FALSE(app.dataSet->GetBase(upper, true));
                EXPECT_FALSE(app.dataSet->GetBase(upper, false));
            }
        },
        [](PWApp&, PWMainWindow& window) { window.resize(1024, 768); });
    EXPECT_EQ(rc, 0);
}

// Each channel must be within 7 of 242, so greys from 235 to 249 count as background and any tint
// beyond that does not.
bool Background(QColor c)
{
    return std::abs(c.red() - 242) < 8 && std::abs(c.green() - 242) < 8 && std::abs(c.blue() - 242) < 8;
}

// The program from the design page to the files: a patch of the upper jaw
// unmarked, pedestals generated and exported.
TEST(Pedestal, WholeProgramFromMarksToFiles)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    TempDir out;
    const int rc = RunProgram(
        dir, nullptr,
        [&](PWApp& app, PWMainWindow& window) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::qWait(50);
            UrlCatcher catcher;
            QDesktopServices::setUrlHandler("file", &catcher, "Open");
            struct Unset {
                ~Unset() { QDesktopServices::unsetUrlHandler("file"); }
            } unset;
            QWidget* widget = app.scene->GetWidget();
            auto design = Page<SelectDesignRegionPage>(window);
            auto page = Page<PreviewBasePage>(window);
            auto result = Page<ResultPage>(window);

            // A hole in the middle of the upper jaw's band.
            QTest::mouseClick(design->GetToolButton(1), Qt::LeftButton);  // "Brush(-)"
            vtkPolyData* upperJaw = app.dataSet->GetJaw(true)->model->polyData;
            double b[6];
            upperJaw->GetBounds(b);
            double inBand[3] = {0, 0, 0};
            for (vtkIdType i = 0; i < upperJaw->GetNumberOfPoints(); ++i) {
                const double* p = upperJaw->GetPoint(i);
                // Near the middle of the arch, the point with the largest y is taken: the band's
                // outer rim.
                if (std::abs(p[0]) < 1.0 && p[1] > inBand[1]) {
                    inBand[0] = p[0], inBand[1] = p[1], inBand[2] = p[2];
                }
            }
            inBand[1] *= 0.75;  // well inside the band, away from its rims
            const QPoint middle = WidgetPoint(widget, design->GetRenderer(true)->GetRenderer(), inBand);
            // Eight pixels only, so that the hole stays clear of the border and forms a loop of
            // its own.
            Drag(widget, Qt::LeftButton, {middle - QPoint(4, 0), middle + QPoint(4, 0)});
            QTest::mouseClick(window.GetStepButtons().at(1), Qt::LeftButton);
            ASSERT_EQ(window.GetCurrentPage(), page);
            ASSERT_TRUE(app.dataSet->placementValid);
            const auto upperLoops = ExtractLongestBoundary(app.dataSet->GetRegion(true)->model->polyData, false);
            // One loop is the region's outer border, the second the rim of the hole.
            EXPECT_GE(upperLoops.size(), 2u) << "the brush left a hole";

            QTest::mouseClick(page->GetButton(2), Qt::LeftButton);  // "Generate"
            ASSERT_TRUE(window.GetStepButtons().at(2)->isEnabled());
            QTest::qWait(50);
            const QImage image = static_cast<QVTKOpenGLNativeWidget*>(widget)->grabFramebuffer();
            image.save("pedestal_app_generated.png");
            // The far end of each pedestal lies beyond its jaw and is drawn.
            const double ratio = widget->devicePixelRatioF();
            const auto z = PlacementAxis(app.dataSet->placement, 2);
            for (const bool upper : {true, false}) {
                vtkPolyData* base = app.dataSet->GetBase(upper, true)->model->polyData;
                vtkPolyData* region = app.dataSet->GetRegion(upper)->model->polyData;
                // The farthest extent along the pedestal axis, measured away from the other jaw:
                // along +z for the upper jaw, along -z for the lower.
                auto reach = [&](vtkPolyData* mesh) {
                    double best = -1e300;
                    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
                        const double* p = mesh->GetPoint(i);
                        const double d = (upper ? 1 : -1) * (p[0] * z[0] + p[1] * z[1] + p[2] * z[2]);
                        best = std::max(best, d);
                    }
                    return best;
                };
                const double jawReach = reach(region);
                const double baseReach = reach(base);
                ASSERT_GT(baseReach, jawReach + 2.0) << upper;
                // A point on the pedestal's axis, between the jaw's reach and the pedestal's end.
                const double d = (upper ? 1 : -1) * (jawReach + baseReach) / 2;
                const auto& c = app.dataSet->placement.position;
                // How far the placement's position already lies along z. Moving it by d - cz puts
                // the point at d: with reaches of 10 and 16, d is 13 for the upper jaw and -13 for
                // the lower.
                const double cz = c[0] * z[0] + c[1] * z[1] + c[2] * z[2];
                const double p[3] = {c[0] + (d - cz) * z[0], c[1] + (d - cz) * z[1], c[2] + (d - cz) * z[2]};
                const QPoint at = WidgetPoint(widget, page->GetRenderer()->GetRenderer(), p);
                const QColor colour = image.pixelColor(at * ratio);
                // Only tells drawn from empty, whatever the shade of the pedestal at this point.
                EXPECT_FALSE(Background(colour)) << (upper ? "upper " : "lower ") << colour.name().toStdString();
            }

            QTest::mouseClick(window.GetStepButtons().at(2), Qt::LeftButton);
            const fs::path folder = out / "exports" / "case";
            result->GetFolderField()->setText(QString::fromStdString(folder.string()));
            QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
            for (const bool upper : {true, false}) {
                const fs::path file = folder / (upper ? "upper_base.ply" : "lower_base.ply");
                auto reader = vtkSmartPointer<vtkPLYReader>::New();
                reader->SetFileName(file.c_str());
                reader->Update();
                vtkPolyData* mesh = reader->GetOutput();
                vtkPolyData* region = app.dataSet->GetRegion(upper)->model->polyData;
                EXPECT_GT(mesh->GetNumberOfPoints(), region->GetNumberOfPoints()) << file;
                auto parts = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
                parts->SetInputData(mesh);
                parts->SetExtractionModeToAllRegions();
                parts->Update();
                // A pedestal merely lying against the jaw would count as a second part.
                EXPECT_EQ(parts->GetNumberOfExtractedRegions(), 1) << file;
                // Joined along the region's border: only its own holes stay open.
                const auto loops = ExtractLongestBoundary(mesh, false);
                // The upper region's two loops, border and hole, leave one in the file; the lower
                // region's single border leaves none.
                EXPECT_EQ(loops.size() + 1, ExtractLongestBoundary(region, false).size()) << file;
            }
            const QVariant stored = QSettings(PWSettings::DefaultFile(), QSettings::IniFormat).value("ExportFolder");
            EXPECT_EQ(stored.toString().toStdString(), folder.string());
            ASSERT_EQ(catcher.urls.size(), 1u);
            EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), folder.string());
        },
        [](PWApp&, PWMainWindow& window) { window.resize(1024, 768); });
    EXPECT_EQ(rc, 0);
}

// Jaws that look like scans (about 200,000 cells each), whole jaws as regions:
// generated, joined and exported without a fold, as a user would.
TEST(Pedestal, ScanLikeJawsAreJoinedAndExportedWithoutFolds)
{
    TempDir dir;
    vtkSmartPointer<vtkPolyData> upper = MakeScanLikeJaw();
    WritePly(dir / "upper.ply", upper);
    // Mirrored in z, so the two jaws face each other.
    WritePly(dir / "lower.ply", MirrorZ(upper));
    TempDir out;
    const int rc = RunProgram(dir, nullptr, [&](PWApp& app, PWMainWindow& window) {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
        struct Unset {
            ~Unset() { QDesktopServices::unsetUrlHandler("file"); }
        } unset;
        auto page = Page<PreviewBasePage>(window);
        auto result = Page<ResultPage>(window);
        // Guards the point of the test: a jaw thinned on loading would no longer be scan-like.
        ASSERT_GT(app.dataSet->GetJaw(true)->model->polyData->GetNumberOfCells(), 190000);
        ModalCloser closer;
        EnterCreation(app, window);
        ASSERT_TRUE(app.dataSet->placementValid);
        QTest::mouseClick(page->GetButton(2), Qt::LeftButton);
        // front() is reached only on failure, when there is an entry.
        EXPECT_TRUE(closer.seen.empty()) << closer.seen.front().toStdString();
        ASSERT_TRUE(Step(window, 2)->isEnabled());
        QTest::mouseClick(Step(window, 2), Qt::LeftButton);
        const fs::path folder = out / "case";
        result->GetFolderField()->setText(QString::fromStdString(folder.string()));
        QTest::mouseClick(result->GetExportButton(), Qt::LeftButton);
        for (const char* name : {"upper_base.ply", "lower_base.ply"}) {
            SCOPED_TRACE(name);
            auto reader = vtkSmartPointer<vtkPLYReader>::New();
            reader->SetFileName((folder / name).c_str());
            reader->Update();
            vtkPolyData* mesh = reader->GetOutput();
            ASSERT_GT(mesh->GetNumberOfCells(), 200000);
            auto parts = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
            parts->SetInputData(mesh);
            parts->SetExtractionModeToAllRegions();
            parts->Update();
            EXPECT_EQ(parts->GetNumberOfExtractedRegions(), 1);
            // The whole jaw is the region, so it has no hole and joining closes its only border.
            EXPECT_TRUE(ExtractLongestBoundary(mesh, false).empty()) << "closed";
            EXPECT_FALSE(DoesSelfIntersect(mesh));
        }
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace

#include "Pedestal_test.moc"
