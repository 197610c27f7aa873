#pragma once

// The windows name the fonts they were designed in; Debian has none of them, so each stands
// for DejaVu Sans (fonts-dejavu-core), the close humanist sans that Debian installs: Segoe UI
// (hints), Tahoma (the secondary windows) and Trebuchet MS (the send window, the about links).
void installFontStandIns();
