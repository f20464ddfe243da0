// A libXft.so.2 without libXft's functions, found first through LD_LIBRARY_PATH: the editor as
// it runs in a host without libXft.
extern "C" int orvik_no_xft() { return 0; }
