#pragma once

// The benchmark's graphics service: one current driver (CGA at start, the
// Hercules monochrome adapter once selected) drawing into the platform's
// framebuffer.

#include <cstdint>

namespace platform {

inline constexpr int kHerculesWidth = 720;
inline constexpr int kHerculesHeight = 348;

// Makes the Hercules driver (720 x 348, 2 colours) current. Touches no
// hardware: the display stays as it is.
void SelectHercules();

// Switches the current adapter to graphics mode with an all-dark page, then
// waits for the adapter to settle as the real one needs: 10 ms after the mode
// registers, 500 ms after clearing the page. (DOS_TEST_NO_SETTLING=1, for
// tests only, makes these waits and that of TextMode none.)
void GraphMode();

// Back to 80 x 25 text mode with an empty screen after a wait of 500 ms for
// the adapter to settle, during which the picture is still shown. The cursor
// position is kept.
void TextMode();

// Lights the pixel (colour not 0) or darkens it (colour 0); (0, 0) is the
// top left. Outside the current driver's page nothing happens.
void Plot(uint16_t x, uint16_t y, uint16_t colour);

}  // namespace platform
