// The Borland custom controls library: loaded at start-up so that its
// window classes exist for the dialog templates.
extern "C" int BwccVersion() { return 0x0200; }
