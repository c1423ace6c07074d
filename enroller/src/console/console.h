// The console as the front end uses it: process setup, colours and password echo.
#pragma once

#include <string>

// Prepares the process before anything is printed: COM for the whole process (multithreaded
// apartment, default security) on Windows; on Linux the locale's codeset becomes the ANSI code
// page of the program's texts.
void PrepareProcess();

// White text on blue: "color 1F" on Windows; on Linux the same colours through terminal
// escape codes when standard output is a terminal, undone by RestoreConsole.
void PaintConsole();
void RestoreConsole();

// Writes ANSI text to standard output as bytes, line ends as the platform writes them
// (CR LF on Windows). On Windows the bytes go to the standard output handle itself, so a
// console shows them in its own code page whatever the C run-time's locale.
void WriteToConsole(const std::string& ansiText);
// The same on standard error: the cause of a failure, refusals and warnings.
void WriteToConsoleError(const std::string& ansiText);

// Turns off the echo of typed characters while standard input is a terminal (console);
// returns whether it did. Input from a file or pipe is read as it is.
bool HideInputEcho();
// Turns the echo back on after HideInputEcho returned true, and ends the operator's line,
// which the hidden echo did not show.
void ShowInputEcho();
