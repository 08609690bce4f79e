#pragma once
// The decks' view of the main window: what a deck shows and what the deck
// procedures need of the window, over frmMain's widgets.
class frmMain;

// Registers the window's deck view (the window's constructor calls it);
// unregisterDeckWindow takes it back before the window goes.
void registerDeckWindow(frmMain& window);
void unregisterDeckWindow();
