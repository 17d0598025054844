#pragma once

// The settings table: key, type, default, usage event.
// Types: STR text, BOOL boolean, INT integer, FLAG a boolean kept as the integer 1 or 0.
// Events: YES "setting-<key>" with {"setting": value}; COLLAPSING the same, folded when repeated;
// NOPROPS the event without properties; NO no event; HIDDEN no setter at all.
#define GLIMRA_SETTINGS(X)                                                                        \
    X(activeAppVersion, INT, 0, NO)                                                               \
    X(afterGrabCopy, BOOL, false, YES)                                                            \
    X(afterGrabSave, BOOL, false, YES)                                                            \
    X(afterGrabShow, BOOL, true, YES)                                                             \
    X(allowTelemetry, BOOL, true, YES)                                                            \
    X(altZoomDirection, BOOL, false, YES)                                                         \
    X(alwaysOnTop, BOOL, false, YES)                                                              \
    X(areaCaptureMode, STR, "none", YES)                                                          \
    X(areaCustomGrabber, BOOL, false, YES)                                                        \
    X(autosaveOverwrite, BOOL, false, HIDDEN)                                                     \
    X(bdrConfig, STR, "", NO)                                                                     \
    X(captureCursor, STR, "auto", YES)                                                            \
    X(cmdQAction, STR, "?", YES)                                                                  \
    X(colorFormat, STR, "HEX", YES)                                                               \
    X(contrastType, STR, "wcag2", YES)                                                            \
    X(copyOnEsc, BOOL, true, YES)                                                                 \
    X(customBackdropColor, STR, "#6080A0", NO)                                                    \
    X(customDrawingColor, STR, "#F6F4E7", NO)                                                     \
    X(customGradFrom, STR, "#221448", NO)                                                         \
    X(customGradTo, STR, "#919BD2", NO)                                                           \
    X(customHighlighterColor, STR, "#FFDAEF", NO)                                                 \
    X(defaultColor, STR, "#FF0C01", NO)                                                           \
    X(defaultFolder, STR, "", NOPROPS)                                                            \
    X(defaultTool, STR, "", HIDDEN)                                                               \
    X(downscaleOnSave, BOOL, false, YES)                                                          \
    X(enableMagicMouseZoom, BOOL, false, HIDDEN)                                                  \
    X(everHidMainWindow, BOOL, false, NO)                                                         \
    X(everScrollingCapture, BOOL, false, NO)                                                      \
    X(everVisitedHotkeys, BOOL, false, NO)                                                        \
    X(expandableCanvas, BOOL, true, HIDDEN)                                                       \
    X(fileNameTemplate, STR, "SCR-%Y%m%d-%t", HIDDEN)                                             \
    X(growingToolbar, BOOL, false, HIDDEN)                                                        \
    X(headlessTextRendering, BOOL, true, HIDDEN)                                                  \
    X(latestBuild, INT, 0, NO)                                                                    \
    X(latestVersionCode, INT, 0, NO)                                                              \
    X(latestVersionPackageUrl, STR, "", NO)                                                       \
    X(libAction, STR, "glimra", HIDDEN)                                                           \
    X(libAllowOCR, BOOL, true, HIDDEN)                                                            \
    X(libAllowPreexisting, BOOL, true, HIDDEN)                                                    \
    X(libEnabled, BOOL, false, YES)                                                               \
    X(libIndexNonshots, BOOL, false, HIDDEN)                                                      \
    X(libLayout, STR, "medium", YES)                                                              \
    X(libLimit, INT, 10000, YES)                                                                  \
    X(libPopoveerSize, STR, "small", YES)                                                         \
    X(libQLCurtain, BOOL, false, HIDDEN)                                                          \
    X(localEventCounter, INT, 0, NO)                                                              \
    X(notificationType, STR, "custom", YES)                                                       \
    X(ocrRemoveBreaks, BOOL, false, YES)                                                          \
    X(preferLargeWindow, BOOL, true, YES)                                                         \
    X(primaryOCRLang, STR, "en-US", YES)                                                          \
    X(printOrientation, STR, "auto", HIDDEN)                                                      \
    X(realPixels, BOOL, false, YES)                                                               \
    X(saveFormat, STR, "Auto", YES)                                                               \
    X(saveOnEsc, BOOL, false, YES)                                                                \
    X(scrollingCustomGrabber, BOOL, false, YES)                                                   \
    X(scrollingManualEnabled, BOOL, false, YES)                                                   \
    X(scrollingMax, INT, 20000, YES)                                                              \
    X(scrollingReverseAutoscroll, BOOL, false, YES)                                               \
    X(scrollingSpeed, INT, 2, YES)                                                                \
    X(showExportCopy, BOOL, true, HIDDEN)                                                         \
    X(showExportPin, BOOL, true, HIDDEN)                                                          \
    X(showExportSave, BOOL, true, HIDDEN)                                                         \
    X(showExportUpload, BOOL, true, HIDDEN)                                                       \
    X(showIntro, FLAG, 1, YES)                                                                    \
    X(showMenubarIcon, FLAG, 1, YES)                                                              \
    X(snappingMode, INT, 2, YES)                                                                  \
    X(thumbnailClosing, STR, "manual", YES)                                                       \
    X(toolbarOrder, STR, "", HIDDEN)                                                              \
    X(uploadMode, STR, "none", YES)                                                               \
    X(uploadS3Bucket, STR, "", NO)                                                                \
    X(uploadS3Endpoint, STR, "", NO)                                                              \
    X(uploadS3Prefix, STR, "", NO)                                                                \
    X(uploadS3PresignExpiration, INT, 604800, NO)                                                 \
    X(uploadS3PublicUrl, STR, "", NO)                                                             \
    X(uploadS3Region, STR, "", NO)                                                                \
    X(uploadS3SharingMode, STR, "none", YES)                                                      \
    X(windowShadow, STR, "transparent", COLLAPSING)                                               \
    X(windowSolidColor, STR, "#404448", YES)                                                      \
    /* Where the maker's services live: configuration, read only. */                              \
    X(webServiceRoot, STR, "https://glimra.example/", HIDDEN)                                     \
    X(telemetryRoot, STR, "https://telemetry.glimra.example/", HIDDEN)
