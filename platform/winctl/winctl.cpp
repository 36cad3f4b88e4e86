// The control library: loaded at start-up so that its window classes exist
// for the dialog templates.
extern "C" int WinctlVersion() { return 0x0100; }
