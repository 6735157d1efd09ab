/*
 * Adds the skip-taskbar and skip-pager states to a window's _NET_WM_STATE property over the X
 * connection Qt uses, keeping any states already set there; on other platforms, or in builds
 * without DTMF_HAVE_XCB, it does nothing.
 */
#include "NoTaskbarButton.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef DTMF_HAVE_XCB
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace dtmf {

#ifdef DTMF_HAVE_XCB
namespace {

// Gives XCB_ATOM_NONE when no reply comes; the reply is freed either way, and freeing a null
// pointer does nothing.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace
#endif

void askNoTaskbarButton(QWidget* window) {
#ifdef DTMF_HAVE_XCB
  // Only windows of the X11 platform are X windows (the offscreen platform
  // may hold an X connection of its own).
  if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  // winId() creates the native window if there is none yet, so the property can be written before
  // the window is shown.
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
  if (state == XCB_ATOM_NONE) return;

  // The states already asked for (Qt adds its own to these when it maps the window).
  std::vector<xcb_atom_t> atoms;
  if (xcb_get_property_reply_t* reply =
          xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr)) {
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
      const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      // The value length is in bytes, so dividing by 4 gives the number of 32-bit atoms.
      atoms.assign(first, first + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    const xcb_atom_t atom = internAtom(c, name);
    // Names the server does not know are skipped, and a state already present is not added a
    // second time.
    if (atom != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
  }
  // REPLACE writes the merged list back whole, with format 32 meaning one 32-bit atom per element.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()),
                      atoms.data());
  // Sends the queued requests now rather than leaving them in the connection's buffer.
  xcb_flush(c);
#else
  (void)window;
#endif
}

}  // namespace dtmf
