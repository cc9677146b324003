// quibrox-levels --import: the command line over the import library, with
// the checker's report of every file it wrote.
#ifndef QBX_TOOLS_LEVELIMPORT_CLI_H
#define QBX_TOOLS_LEVELIMPORT_CLI_H

#include <functional>
#include <string>

namespace levelimport {

// Whether the command line asks for an import (--import before any "--").
bool IsImportCommand(int argc, const char* const* argv);

// The whole import: 0, 1 or 2 as its help says. What it prints goes to out
// as it goes; messages for standard error to err.
int RunImportCli(int argc, const char* const* argv,
                 const std::function<void(const std::string&)>& out, std::string* err);

// The program for --import: its output on standard output and error.
int ImportMain(int argc, const char* const* argv);

}  // namespace levelimport

#endif
