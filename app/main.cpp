#include "app/velk30.h"

int main(int argc, char** argv) { return RunWinMain(argc, argv, WinMain); }
