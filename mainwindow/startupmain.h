#pragma once
// Start-up of the program.

// Runs the start-up; when it returns without an end request the main window's
// event loop takes over. It opens the main window and binds its grids, so it
// lives with that window.
void Main();
