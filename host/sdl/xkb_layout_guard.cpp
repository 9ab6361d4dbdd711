// SDL 2.26's Wayland keyboard asks libxkbcommon for a key's symbols in the
// layout that the keyboard's last modifiers event named, and before any such
// event it asks with XKB_LAYOUT_INVALID. It does so for a virtual keyboard
// (an on-screen keyboard, wtype) when a key is held as the window gets the
// keyboard, and libxkbcommon 1.5 then reads out of bounds: the program
// crashed. SDL's library calls the function through the dynamic linker, which
// finds this definition in the program first: a key looked up in no layout
// yet is looked up in the first, which is the one a new keyboard starts in.
#include <dlfcn.h>
#include <xkbcommon/xkbcommon.h>

namespace {

using SymsByLevel = int (*)(xkb_keymap*, xkb_keycode_t, xkb_layout_index_t, xkb_level_index_t,
                            const xkb_keysym_t**);

SymsByLevel Library() {
  static const auto library =
      reinterpret_cast<SymsByLevel>(dlsym(RTLD_NEXT, "xkb_keymap_key_get_syms_by_level"));
  return library;
}

}  // namespace

extern "C" int xkb_keymap_key_get_syms_by_level(xkb_keymap* keymap, xkb_keycode_t key,
                                                xkb_layout_index_t layout, xkb_level_index_t level,
                                                const xkb_keysym_t** symsOut) {
  const SymsByLevel library = Library();
  if (!library) {
    *symsOut = nullptr;
    return 0;
  }
  return library(keymap, key, layout == XKB_LAYOUT_INVALID ? 0 : layout, level, symsOut);
}
