#pragma once

// Installs the controller's answers to what the preview, the pins, the exporter, the editor
// window and the backdrop pane ask of it.
void installWindowHosts();
