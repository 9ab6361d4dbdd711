// The recorder's pictures of the show at noon, which the window's
// screenshots are compared with.
#pragma once

#include "show/scenes.h"
#include "tools/png_image.h"

namespace nimbrel::testing {

// The recorder's picture of `scene`, recorded once in each test process into
// a scratch folder that goes when the process ends.
IndexedImage RecordedScene(const Scene& scene);

}  // namespace nimbrel::testing
