#pragma once

// The controller's answers to what the preferences panes, the library popover and the updater ask
// of it. Each call installs them once; later calls (each new controller makes them) keep what is
// installed, so that a test's own host stays in place until the test puts the real one back.
void installPreferencesHost();
void installLibraryHost();
void installUpdaterHost();
