// Installs the vent recording when the module loads. Part of the
// welkinskirl_vents library, with the generated clip data; modules without
// it play no vents.
#include "welkinskirl/vents.h"

namespace welkinskirl {

namespace {

const VentRecording kRecording{kVentSampleBase64, kVentSpans, kVentClipCount};
const bool kInstalled = (installVentRecording(&kRecording), true);

}  // namespace

}  // namespace welkinskirl
