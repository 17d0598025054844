#pragma once

// Runs the current test on a display of device-pixel ratio 2, asked for the way a desktop asks
// for it: the X resource "Xft.dpi: 192", which a program reads when it connects. When this
// program runs at another ratio, the test runs again in a program of its own started with that
// resource, and its result is this test's. Answers true where the test is to go on (a program at
// ratio 2) and false where it has already run elsewhere.
bool continueAtRatio2();
