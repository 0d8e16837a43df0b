// The still-image detector's version record, handed on as the framework's: it has
// the layout of the library's ModuleVersion but is declared by the detector itself,
// so this file sees only the detector's header.
#include "vfd_api.h"

extern "C" const void* VFF_GetFaceDetectionVersion(void) { return Velmora_Face_Detection_GetVersion(); }
