#pragma once
// Start-up of the program.

// Runs the start-up; when it returns without an end request the main window's
// event loop takes over.
void Main();
