#pragma once

// Makes the archive view readable by screen readers through Qt's text accessibility
// interface; call once before the first view is shown.
void installArchiveViewAccessibility();
