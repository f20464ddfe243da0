// On Windows the C runtime's pow is mingw-w64's x87 code (pow with its log2l and exp2l), and
// on AMD Zen 4 it ran four times slower (about 190 ns a call against 47) at some places in the
// binary that any change of the plug-in's own code could move it to. Linked straight after this
// page-aligned marker, it lands at the same place whatever the code before it.
extern "C" [[gnu::aligned(4096), gnu::used]] void orvikRuntimeMathPlace() {}
