#pragma once

// The controller's answers to what the preferences panes, the library popover and the updater ask
// of it, installed where those rooms look for them.
void installPreferencesHost();
void installLibraryHost();
void installUpdaterHost();
