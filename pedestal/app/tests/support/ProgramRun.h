#pragma once
#include <functional>
#include <vector>

#include <QPoint>

#include <gtest/gtest.h>

#include "pedestal/model/tests/support/TestMeshes.h"

class QWidget;
class vtkRenderer;
class PWApp;
class PWMainWindow;

// One data root for a whole test program: the settings instance keeps its path.
class DataRootEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    const TempDir& Root() const { return root_; }

private:
    TempDir root_;
};

// The stacked jaw pair of a bite: the upper jaw above the lower, teeth facing
// each other, written as "upper.ply" and "lower.ply" where asked for.
void WriteJawPair(const TempDir& dir, bool upper, bool lower);

// Runs the program on `dir` in this process; `check` runs on the event loop,
// which ends after it even when an assertion returned early.
int RunProgram(const TempDir& dir, const char* translation, std::function<void(PWApp&, PWMainWindow&)> check,
               std::function<void(PWApp&, PWMainWindow&)> shown = {});

// Widget position (Qt, y down) of a world point seen through `r`.
QPoint WidgetPoint(QWidget* widget, vtkRenderer* r, const double p[3]);

// Presses `button` at the first point, moves through the others in small steps
// and releases at the last.
void Drag(QWidget* w, Qt::MouseButton button, const std::vector<QPoint>& path);
