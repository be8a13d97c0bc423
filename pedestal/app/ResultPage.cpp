/*
 * Runs the last step, in which the user picks a folder and the joined pedestals are written there
 * as PLY files. CreatePage builds the panel and must run before Activate, which fills the folder
 * field and swaps the panel in for the render widget. The export button checks or creates the
 * folder, writes one file for each jaw through a temporary, and stores the folder in the settings
 * only after every write has succeeded.
 */
#include "pedestal/app/ResultPage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>

#include <vtkPLYWriter.h>

#include "pedestal/app/PWApp.h"
#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/PWSettings.h"
#include "pedestal/model/PWLog.h"

namespace fs = std::filesystem;

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("Talvex", text);
}

QString PathText(const fs::path& path)
{
    // Goes through QFile's file name encoding, the reverse of the encodeName used when the folder
    // text is turned into a path.
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Writes `mesh` as binary PLY to a temporary beside `target` and renames it
// over `target`, so an existing file is only replaced by a complete one.
bool WritePlyAtomically(vtkPolyData* mesh, const fs::path& target)
{
    // The writer appends ".ply" to any name that does not end in it.
    fs::path pattern = target;
    // For upper_base.ply the pattern is upper_base.XXXXXX.ply, in which Qt replaces the X's with
    // random characters. Staying in the target's folder keeps the later rename within one file
    // system.
    pattern.replace_extension(".XXXXXX.ply");
    QTemporaryFile temp(PathText(pattern));
    // Each early return below relies on this to delete the unfinished temporary.
    temp.setAutoRemove(true);
    if (!temp.open()) {
        PWLogger()->error("cannot create a temporary file beside '{}': {}", target.string(),
                          temp.errorString().toStdString());
        return false;
    }
    // Closing keeps the file and its name; the VTK writer opens it again by that name.
    temp.close();
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    auto writer = vtkSmartPointer<vtkPLYWriter>::New();
    writer->SetInputData(mesh);
    writer->SetFileTypeToBinary();
    writer->SetFileName(tempName.constData());
    const int written = writer->Write();
    std::error_code ec;
    const auto size = fs::file_size(tempName.toStdString(), ec);
    // Several signs of failure are checked together, so a writer that reports success but leaves
    // an empty or missing file does not replace the target.
    if (written != 1 || writer->GetErrorCode() != 0 || ec || size == 0) {
        PWLogger()->error("writing '{}' failed", target.string());
        return false;
    }
    // The temporary was made private to us; the export gets what a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can only be read by setting it, hence the pair of calls above. A mask of 022 gives
    // 0666 & ~022 = 0644.
    fs::permissions(tempName.toStdString(), static_cast<fs::perms>(0666 & ~mask), ec);
    if (ec) {
        PWLogger()->error("cannot set the permissions of '{}': {}", tempName.toStdString(), ec.message());
        return false;
    }
    fs::rename(tempName.toStdString(), target, ec);
    if (ec) {
        PWLogger()->error("cannot rename '{}' to '{}': {}", tempName.toStdString(), target.string(), ec.message());
        return false;
    }
    temp.setAutoRemove(false);  // the name now belongs to the target
    return true;
}

}  // namespace

ResultPage::ResultPage(PWMainWindow* mainWindow, PWDataSet* dataSet)
    : scene_(mainWindow->GetScene()), mainWindow_(mainWindow), dataSet_(dataSet)
{
    // The application's scene takes precedence over the one taken from the main window.
    if (auto* app = PWApp::Instance()) {
        scene_ = app->scene;
    }
}

ResultPage::~ResultPage()
{
    // While another page is current the panel has no parent.
    if (panel_ && !panel_->parent()) {
        // A panel that has a parent is deleted by that parent, so deleting it here is limited to
        // the orphaned case.
        delete panel_;
    }
}

QString ResultPage::GetTitle()
{
    return Tr("Finish");
}

void ResultPage::CreatePage()
{
    panel_ = new QGroupBox(Tr("Export Settings"));
    panel_->setStyleSheet(QStringLiteral("QGroupBox{font-weight:bold;font-size:20px;}"));
    // The widgets below are created without a parent; they come to belong to the panel when their
    // rows are added to this layout.
    auto* layout = new QVBoxLayout(panel_);

    auto* folderRow = new QHBoxLayout;
    auto* label = new QLabel(Tr("Export Folder"));
    label->setStyleSheet(QStringLiteral("padding:5px;"));
    folderField_ = new QLineEdit;
    folderField_->setStyleSheet(QStringLiteral("padding:5px"));
    auto* select = new QPushButton(Tr("Select Folder"));
    connect(select, &QPushButton::clicked, this, &ResultPage::OnSelectExportFolder);
    folderRow->addWidget(label);
    folderRow->addWidget(folderField_);
    folderRow->addWidget(select);
    layout->addLayout(folderRow);

    auto* exportRow = new QHBoxLayout;
    exportButton_ = new QPushButton(Tr("Export"));
    exportButton_->setMaximumWidth(100);
    connect(exportButton_, &QPushButton::clicked, this, &ResultPage::OnExportButtonClick);
    exportRow->addWidget(exportButton_);
    layout->addLayout(exportRow);

    const auto& stored = PWSettings::Instance().exportFolder.value;
    // With no stored folder the field stays empty, and Activate then fills in the data folder.
    if (stored && !stored->isEmpty()) {
        folderField_->setText(*stored);
    }
}

void ResultPage::Activate()
{
    if (scene_ && scene_->IsBound()) {
        scene_->UnbindWidget();
    }
    // Only an empty field is filled, so a folder typed or chosen earlier survives leaving the page
    // and coming back.
    if (folderField_->text().isEmpty()) {
        folderField_->setText(PathText(dataSet_->dataDir));
    }
    // The render widget stays alive for the 3D pages.
    mainWindow_->takeCentralWidget();
    mainWindow_->setCentralWidget(panel_);
    CenterPanel();
}

void ResultPage::OnResize()
{
    if (panel_ && panel_->isVisible()) {
        CenterPanel();
    }
}

void ResultPage::CenterPanel()
{
    panel_->show();
    // The panel is capped at 700 by 250 and shrinks with the window. A window of 1000 by 800 puts
    // it at (150, 275); one of 500 by 200 is filled from (0, 0).
    const int w = std::min(mainWindow_->width(), 700);
    const int h = std::min(mainWindow_->height(), 250);
    panel_->setGeometry((mainWindow_->width() - w) / 2, (mainWindow_->height() - h) / 2, w, h);
}

void ResultPage::Warn(const QString& text)
{
    QMessageBox::warning(mainWindow_, Tr("Warning"), text, QMessageBox::Ok);
}

void ResultPage::OnSelectExportFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(mainWindow_, Tr("Select Export Folder"),
                                                             PathText(dataSet_->dataDir),
                                                             QFileDialog::ShowDirsOnly);
    // Cancelling the dialog returns an empty string, which leaves the field as it was.
    if (!folder.isEmpty()) {
        folderField_->setText(folder);
    }
}

void ResultPage::OnExportButtonClick()
{
    const QString folderText = folderField_->text();
    if (folderText.isEmpty()) {
        Warn(Tr("Please select a export folder!"));
        return;
    }
    const fs::path folder(QFile::encodeName(folderText).toStdString());
    std::error_code ec;
    // A folder that merely does not exist returns false without an error. `ec` is set when the
    // question cannot be answered, for instance because a parent folder may not be searched.
    const bool exists = fs::exists(folder, ec);
    if (ec) {
        PWLogger()->error("cannot tell whether export folder '{}' exists: {}", folder.string(), ec.message());
        Warn(Tr("The specified folder cannot be created!"));
        return;
    }
    if (!exists) {
        fs::create_directories(folder, ec);
        if (ec) {
            PWLogger()->error("cannot create export folder '{}': {}", folder.string(), ec.message());
            Warn(Tr("The specified folder cannot be created!"));
            return;
        }
    }
    // Only joined pedestals are exported, and a jaw without one is skipped silently.
    for (const bool upper : {true, false}) {
        auto base = dataSet_->GetBase(upper, true);
        if (!base || !base->model || !base->model->polyData) {
            continue;
        }
        const fs::path file = folder / (upper ? "upper_base.ply" : "lower_base.ply");
        if (!WritePlyAtomically(base->model->polyData, file)) {
            Warn(Tr("Failed to export %1.").arg(PathText(file)));
            // Stops at the first failure: an upper file already written stays, while the settings
            // keep their old folder.
            return;
        }
    }
    auto& settings = PWSettings::Instance();
    // CreatePage reads this value to fill the field the next time the page is built.
    settings.exportFolder.value = folderText;
    settings.SaveSettings();
    settings.sync();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folderText));
}
