// The interactive front end of the enroller: banner, account prompts, the bind run, outcome.
#pragma once

// Runs the whole dialogue; returns the process exit code, always 0.
int RunConsoleFrontEnd();

// Entry of the bind worker thread: runs the bind with the base directory "." and prints the
// outcome line. Returns 0.
int BindThreadProc();
