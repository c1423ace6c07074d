// The jobs the enroller's options ask for, each returning the exit code of its run.
#pragma once

#include "console/options.h"

#include <string>
#include <vector>

// The program: with no argument the dialogue; otherwise the job the options ask for. Returns
// the exit code (the dialogue: 0; options: 0 done, 1 failed, 2 refused command line).
int RunEnroller(const std::string& programPath, const std::vector<std::string>& arguments);

// --account NAME --password-file FILE: the bind without prompts, colours or pause. 0 bound,
// 1 bind failed, 2 password file refused (nothing sent).
int RunScripted(const Options& options, const std::string& programName);

// --check: settings, name resolution, connection and TLS handshake, one line each; no request
// is sent. 0 when every step passed, else 1.
int RunCheck();

// --forget-mark: removes the machine mark from every place the enroller keeps it. 0 when
// nothing failed (a machine without a mark included), else 1.
int RunForgetMark();

// Prints a refusal line and the usage line on standard error.
void PrintRefusal(const std::string& ansiLine, const std::string& programName);
