/*
 * Hands RunQuillan a null-terminated array of writable pointers into argument strings that main
 * keeps alive until it returns.
 */
#include <string>
#include <vector>

#include "host/process.h"
#include "quillan.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments = ProgramArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return RunQuillan(static_cast<int>(arguments.size()), pointers.data());
}
