// The interactive front end of the enroller: banner, account prompts, the bind run, outcome.
#pragma once

// Runs the whole dialogue; returns the process exit code, always 0.
int RunConsoleFrontEnd();

// Entry of the bind worker thread: runs the bind with the base directory "." and prints the
// outcome line. Returns 0.
int BindThreadProc();

// The bind with the base directory "." and its report: on failure the cause line (standard
// error, when the failed step noted one) just before the outcome line (standard output).
// True when the server was bound.
bool BindAndReport();

// On a machine where this account may not store the machine mark (Linux without the right to
// write the state folder), says so on standard error: each bind would then send a new mark.
void WarnWhereMarkCannotBeStored();
