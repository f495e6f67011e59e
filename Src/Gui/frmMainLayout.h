#pragma once
// The main window's geometry: where its controls sit in the client area and
// how far the window and its status bar may shrink. Shared by the file that
// builds the controls and the one that runs them (a retry widens the status
// bar's last panel).

namespace WindowLayout {

// The client area of the window: the 431 x 200 outer size less the frame and
// caption of a desktop window. The controls below are laid out for it.
constexpr int CLIENT_WIDTH = 415;
constexpr int CLIENT_HEIGHT = 161;
constexpr int SELECTOR_LEFT = 72;
constexpr int SELECTOR_RIGHT_MARGIN = 20;   // cbPort etc. end 20 px before the right edge
constexpr int BROWSE_RIGHT_OFFSET = 40;     // "..." starts 40 px before the right edge
constexpr int STATUS_BAR_HEIGHT = 19;
// The narrowest window whose rows still stand apart: the selectors keep
// this much of their width, "..." stays over the end of the firmware box
// and the status bar below Upload.
constexpr int MIN_SELECTOR_WIDTH = 120;
constexpr int MIN_CLIENT_WIDTH = SELECTOR_LEFT + MIN_SELECTOR_WIDTH + SELECTOR_RIGHT_MARGIN;
// Room left on the screen for the window manager's frame and caption,
// which are not known before the window is shown.
constexpr int FRAME_ALLOWANCE_WIDTH = 16;
constexpr int FRAME_ALLOWANCE_HEIGHT = 40;
// The device pane, under the Upload row, as wide as the window less its
// margins. Shown, it adds this much to the window's height; folded away,
// the window is as high as without it.
constexpr int PANE_LEFT = 16;
constexpr int PANE_TOP = 137;
constexpr int PANE_BOTTOM_MARGIN = 8;
constexpr int PANE_DEFAULT_HEIGHT = 160;
constexpr int PANE_MIN_HEIGHT = 60;
// The button that folds it, in the Upload row at the right end.
constexpr int UPLOAD_RIGHT = 72 + 81;
constexpr int ROW_SPACING = 8;
// The progress bar's width beside a retry: enough for "100 %".
constexpr int RETRY_BAR_WIDTH = 48;
// The last panel's (progress or result) narrowest, without a retry.
constexpr int RESULT_PANEL_MIN_WIDTH = 50;
// What the last panel has less than 30 % of the bar: the bar's margins, the
// spacing between panels and the size grip (37 px with the Fusion style).
constexpr int STATUS_BAR_OVERHEAD = 40;

} // namespace WindowLayout
