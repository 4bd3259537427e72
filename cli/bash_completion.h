// The bash completion of tv7r45-cli, written from its option tree, so that it offers what the
// parser takes: the subcommands at each level, their options and the program's, the words an
// option or argument is checked against, and file names where an option takes a FILE.
#pragma once

#include <string>

namespace CLI {
class App;
}

// A bash script that defines _tv7r45_cli and binds it to the program's name with `complete`.
std::string BashCompletionScript(const CLI::App& app);
