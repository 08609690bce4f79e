#pragma once
// Title views bound to the titles grid, and the genre grid.

// All titles ordered by Artist and Song in the titles grid; the genre grid bound.
void subShowAllTitlesAndGenres();
