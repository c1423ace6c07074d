// Console on Linux: locale setup, terminal colours and echo through termios.
#include "console/console.h"

#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>

namespace {

// Writes texts through C stdio and makes two terminal changes that can be undone: colours through
// PaintConsole and RestoreConsole, echo through HideInputEcho and ShowInputEcho. The globals link
// each pair, and the signal handler shares the echo state. The saved settings are meaningful once
// HideInputEcho has read them, so ShowInputEcho must follow a call that returned true.
struct termios g_savedTerminal;
volatile std::sig_atomic_t g_echoHidden = 0;
bool g_painted = false;

// An interrupt at the password prompt must not leave the operator's terminal without echo.
void RestoreAndReraise(int signalNumber) {
    if (g_echoHidden) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    // With the default action back in place, the raised signal ends the process as if no handler
    // had been set.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

void PrepareProcess() {
    std::setlocale(LC_CTYPE, "");
}

void PaintConsole() {
    if (!isatty(STDOUT_FILENO)) return;
    std::fputs("\x1b[1;37;44m", stdout);
    g_painted = true;
}

void RestoreConsole() {
    if (!g_painted) return;
    std::fputs("\x1b[0m", stdout);
    std::fflush(stdout);
    g_painted = false;
}

void WriteToConsole(const std::string& ansiText) {
    std::fputs(ansiText.c_str(), stdout);
    std::fflush(stdout);
}

void WriteToConsoleError(const std::string& ansiText) {
    // Standard output is flushed first, so on a shared terminal the error appears after the text
    // printed before it.
    std::fflush(stdout);
    std::fputs(ansiText.c_str(), stderr);
    std::fflush(stderr);
}

bool HideInputEcho() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return false;
    struct termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::signal(SIGINT, RestoreAndReraise);
    std::signal(SIGTERM, RestoreAndReraise);
    std::signal(SIGHUP, RestoreAndReraise);
    // Set before the echo goes off, so a signal arriving in between still restores the terminal.
    g_echoHidden = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) {
        g_echoHidden = 0;
        return false;
    }
    return true;
}

void ShowInputEcho() {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_echoHidden = 0;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    WriteToConsole("\n");
}
