#pragma once

class QWidget;

namespace dtmf {

// Asks the window manager to show no taskbar (or pager) button for a top-level
// window, where the platform has such a request (X11: _NET_WM_STATE_SKIP_TASKBAR
// and _NET_WM_STATE_SKIP_PAGER); elsewhere it does nothing. Call it each time
// before the window is shown: a window manager forgets the request when the
// window is hidden. User-interface thread.
void askNoTaskbarButton(QWidget* window);

}  // namespace dtmf
