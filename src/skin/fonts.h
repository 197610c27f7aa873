#pragma once

// The windows name the fonts they were designed in; Debian has none of them. DejaVu Sans
// (fonts-dejavu-core) stands for Segoe UI (hints) and Trebuchet MS (the send window, the about
// links); DejaVu Sans Condensed (fonts-dejavu-extra), of Tahoma's narrower widths, for Tahoma
// (the secondary windows), falling back to DejaVu Sans.
void installFontStandIns();
