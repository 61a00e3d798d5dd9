#pragma once

// The kernels that measure devices: console text, Hercules graphics, disk.

namespace benchmark {

void TextScreen();
void GraphScreen();
void Store();

}  // namespace benchmark
