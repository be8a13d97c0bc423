// Switches that the host may call but that change nothing in this engine.
#include "engine/frame/Odontex.h"

extern "C" {

ODONTEX_API void KXDebugAPI_SaveAllPointCloudsToLocal(void) {}
ODONTEX_API void KXEnableBiteAdjustment(void) {}
ODONTEX_API void KXEnableAutoScanWarning(void) {}
ODONTEX_API int KXEnableSoftTissueRemoveMode(void) { return 1; }
ODONTEX_API int KXGetCurrentScanEnv(void) { return 0; }

}  // extern "C"
