#pragma once

// Installs the controller's side of every interface through which the rooms below it reach the
// controller (the preview's and pin's commands, the editor window's, the panes', the library's,
// the updater's). The program calls it once as it starts, before the first window can ask; so do
// the test and benchmark programs, which drive those rooms with the real controller behind them.
void installHosts();
