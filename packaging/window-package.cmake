# The window's Debian package, zorble-window: the window program, the desktop entry and its
# icon. It depends on zorble of the same version (the desktop entry runs zorble --window,
# which runs the window program), on fonts-pc for the PC's font, and on what dpkg-shlibdeps
# finds for the program (SDL2, FreeType, zlib and the C and C++ runtimes).
list(APPEND CPACK_COMPONENTS_ALL window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME zorble-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "zorble (= ${PROJECT_VERSION}), fonts-pc")
string(CONCAT CPACK_DEBIAN_WINDOW_DESCRIPTION
       "zorble in a window, as the PC's colour text screen showed it\n"
       "zorble asks for a word and writes it backwards, centred, in blinking\n"
       "red. With this package, zorble --window (or the desktop's menu) shows it\n"
       "in a window exactly as the PC's colour text mode showed it: the VGA\n"
       "font read from fonts-pc, 9 x 16 cells, the 16 colours, the blink and\n"
       "the cursor shapes, 4:3 and sharp, with the PC's keyboard.")
