#include "pedestal/app/ResultPage.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGroupBox>

#include "pedestal/app/PWApp.h"
#include "pedestal/app/PWMainWindow.h"

ResultPage::ResultPage(PWMainWindow* mainWindow, PWDataSet* dataSet)
    : scene_(mainWindow->GetScene()), mainWindow_(mainWindow), dataSet_(dataSet)
{
    if (auto* app = PWApp::Instance()) {
        scene_ = app->scene;
    }
}

ResultPage::~ResultPage()
{
    // While another page is current the panel has no parent.
    if (panel_ && !panel_->parent()) {
        delete panel_;
    }
}

QString ResultPage::GetTitle()
{
    return QCoreApplication::translate("Talvex", "Finish");
}

void ResultPage::CreatePage()
{
    panel_ = new QGroupBox(QCoreApplication::translate("Talvex", "Export Settings"));
    panel_->setStyleSheet(QStringLiteral("QGroupBox{font-weight:bold;font-size:20px;}"));
}

void ResultPage::Activate()
{
    if (scene_ && scene_->IsBound()) {
        scene_->UnbindWidget();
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
    const int w = std::min(mainWindow_->width(), 700);
    const int h = std::min(mainWindow_->height(), 250);
    panel_->setGeometry((mainWindow_->width() - w) / 2, (mainWindow_->height() - h) / 2, w, h);
}
