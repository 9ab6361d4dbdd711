// bogus_drop WINDOW_ID: sends an X window the start of a drag and drop
// (XdndEnter with more types than fit the message, then XdndPosition) that
// names a source window which does not exist, as a careless or hostile
// client may: the receiver's requests about the source fail with BadWindow.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Send(Display* display, Window window, const char* type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bogus_drop WINDOW_ID\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("bogus_drop: cannot open the display\n", stderr);
    return 1;
  }
  const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  // An id no client was given: the server hands out ids below 0x20000000.
  constexpr long noWindow = 0x1ffffff0;
  const long uriList = static_cast<long>(XInternAtom(display, "text/uri-list", False));
  // Protocol version 5, and bit 0: the types are in the source's XdndTypeList.
  Send(display, window, "XdndEnter", {noWindow, 5L << 24 | 1, uriList, 0, 0});
  Send(display, window, "XdndPosition",
       {noWindow, 0, 10L << 16 | 10, CurrentTime,
        static_cast<long>(XInternAtom(display, "XdndActionCopy", False))});
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
