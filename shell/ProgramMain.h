#pragma once

// The program entry: application, data modules, main form, event loop.
int ProgramMain(int argc, char** argv);
