#pragma once
// The fixed design of the main window: where each control stands in the
// 1024 x 768 window (pixels), and the colour members of its buttons.
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>

class QPushButton;

namespace frmMainLayout {
// Top area (decks) and bottom bar.
inline constexpr int kTopHeight = 286;        // 4290 twips
inline constexpr int kBottomTop = 730;        // 10950 twips
inline constexpr int kBottomHeight = 37;      // 550 twips
inline constexpr int kDeckTop = 32;
inline constexpr int kDeckWidth = 512;
inline constexpr int kPanelHeight = 170;
// The catalogue area between them, and its side column.
inline constexpr int kSideLeft = 716;
inline constexpr int kSideWidth = 304;
// The DJ layout of the side column (pnldb coordinates).
inline constexpr int kGenreTabHeight = 190;
inline constexpr int kGenreButton3Top = 282;
inline constexpr int kGenreButton4Top = 304;
inline constexpr int kMenuListHeight = 116;
}  // namespace frmMainLayout

namespace tvd {
// Colour members of a command button (-1 keeps a colour as it is): face,
// caption, border style (3: raised edge), highlight and border colours.
// They are kept as properties "BackColor", "ForeColor", "BorderStyle",
// "HighlightColor" and "BorderColor" and drawn by a style sheet.
void setButtonColours(QPushButton* button, int64_t back, int64_t fore, int borderStyle, int64_t highlight,
                      int64_t border);

// The two screen colours of the options dialog's colour buttons (background,
// border). Until a reader is set, they are the stored ScreenColors values.
using ScreenColourReader = std::function<std::pair<int64_t, int64_t>()>;
void setScreenColourReader(ScreenColourReader reader);
std::pair<int64_t, int64_t> optionsScreenColours();
}  // namespace tvd

class frmMain;
namespace tvd {
// The task-bar button stays in sight: on the bottom bar while the bar shows,
// in the top row while the window is shortened by the bar.
void placeTaskBarButton(frmMain& m);
}  // namespace tvd
