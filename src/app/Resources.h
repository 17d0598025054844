#pragma once

// Makes the program's built-in images available (they live in a static library).
void initAppResources();
