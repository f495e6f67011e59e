#pragma once
// zarnsim --help, in the run's language. help2man makes the man page of it:
// a usage line, then sections.

#include <string>
#include <vector>

// Its parts as written (Russian), in order; the help is each part in the
// run's language, a blank line between them.
const std::vector<const char *> &HelpParts();
std::string HelpText();
