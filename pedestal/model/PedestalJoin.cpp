// Join mode of the seven-sided pedestal. The jaw is not joined yet: in join mode
// the pedestal keeps its open top ring, with the front profile on the ring.
#include "pedestal/model/ZUDBasePlinthwright.h"

bool ZUDBasePlinthwright::JoinBridges()
{
    return true;
}

bool ZUDBasePlinthwright::JoinJaw()
{
    return true;
}
