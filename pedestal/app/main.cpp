// plinthwright: builds printable pedestals under the jaw meshes of a case.
// Arguments: <launch token> <data directory> [translation]
#include "pedestal/app/RunApplication.h"

int main(int argc, char** argv)
{
    return RunApplication(argc, argv);
}
