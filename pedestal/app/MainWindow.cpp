/*
 * Builds tool bars and render widgets as children of the window and docks bars at its top or
 * bottom. The top and bottom factories work out a geometry for CreateToolBar, which returns the
 * bar hidden. The caller then fills it, docks it and shows it.
 */
#include "pedestal/app/MainWindow.h"

#include <QAction>
#include <QToolBar>

MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {}

MainWindow::~MainWindow() = default;

void MainWindow::AddTopToolBar(QToolBar* bar, bool centre)
{
    if (centre) {
        CenterToolBar(bar);
    }
    addToolBar(Qt::TopToolBarArea, bar);
}

void MainWindow::AddBottomToolBar(QToolBar* bar, bool centre)
{
    if (centre) {
        CenterToolBar(bar);
    }
    addToolBar(Qt::BottomToolBarArea, bar);
}

// Fill the bar before calling this: items added later land behind the trailing spacer. Items A, B
// become spacer, A, B, spacer; an empty bar gets two spacers.
void MainWindow::CenterToolBar(QToolBar* bar)
{
    auto spacer = [] {
        auto* w = new QWidget;
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return w;
    };
    const auto actions = bar->actions();
    QAction* first = actions.isEmpty() ? nullptr : actions.first();
    bar->addWidget(spacer());
    if (first) {
        bar->insertWidget(first, spacer());
    } else {
        bar->addWidget(spacer());
    }
}

QToolBar* MainWindow::CreateToolBar(const ToolBarGeometry& geometry)
{
    auto* bar = new QToolBar(this);
    bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    bar->setFixedHeight(geometry.height);
    bar->setMovable(false);
    bar->setFloatable(true);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setOrientation(Qt::Horizontal);
    bar->setGeometry(geometry.x, geometry.y, geometry.width, geometry.height);
    bar->hide();
    return bar;
}

QToolBar* MainWindow::CreateTopToolBar(int height)
{
    return CreateToolBar({0, width(), 0, height});
}

QToolBar* MainWindow::CreateBottomToolBar(int height)
{
    // With a window 600 high and a bar of 80, y is 520; this-> is needed because the parameter
    // hides height().
    return CreateToolBar({0, width(), this->height() - height, height});
}

QVTKOpenGLNativeWidget* MainWindow::CreateRenderWidget()
{
    return new QVTKOpenGLNativeWidget(this);
}
