// The commands of dravik-cli debug, over the debugger engine. Each command
// writes its output to the given stream in the stable forms described in
// docs/cli.md; a failing command writes nothing there and returns its error.
#pragma once
#include <csignal>
#include <optional>
#include <ostream>
#include <string>

// Set by the interrupt signal: a run stops at the end of its tick.
extern volatile std::sig_atomic_t ConsoleInterrupted;

struct ConsoleResult {
  bool Ok = true;
  std::string Error;
  bool Quit = false;
};

// Runs one command line. Blank lines and lines starting with '#' do nothing.
ConsoleResult RunConsoleCommand(const std::string& line, std::ostream& out);

// Whether the images are saved when the console ends: "quit save" asks.
bool ConsoleSavesImages();
