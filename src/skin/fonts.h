#pragma once

class QWidget;

// The windows name the fonts they were designed in; Debian has none of them. DejaVu Sans
// (fonts-dejavu-core) stands for Segoe UI (hints) and Trebuchet MS (the send window, the about
// links); DejaVu Sans Condensed (fonts-dejavu-extra), of Tahoma's narrower widths, for Tahoma
// (the secondary windows), falling back to DejaVu Sans.
void installFontStandIns();

// Draws every character of the code page that messages arrive in, once, in each font that the
// window or its parts use, off screen. The glyphs are then cached: a window that pops up in a
// burst of messages renders none, and reads nothing of a font file while the disk is busy.
void loadGlyphs(const QWidget& window);
