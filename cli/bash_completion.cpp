#include "cli/bash_completion.h"

#include <CLI/CLI.hpp>
#include <map>
#include <regex>
#include <vector>

namespace {

// A word in single quotes, for bash.
std::string Quoted(const std::string& word) {
  std::string text = "'";
  for (const char c : word)
    text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

// Hidden options (no group) are left out, as the help leaves them out.
std::vector<const CLI::Option*> ShownOptions(const CLI::App& app) {
  return app.get_options([](const CLI::Option* option) { return !option->get_group().empty(); });
}

std::vector<std::string> Names(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames())
    names.push_back("-" + name);
  for (const std::string& name : option.get_lnames())
    names.push_back("--" + name);
  return names;
}

// The words a value is checked against: a set check's "{a,b}" in the type's name, else a
// value shown as "a|b|c".
std::vector<std::string> Choices(const CLI::Option& option) {
  static const std::regex word("[a-z0-9][a-z0-9-]*");
  std::smatch set;
  const std::string type = option.get_type_name();
  std::string list;
  char separator = ',';
  if (std::regex_search(type, set, std::regex("\\{([^{}]*)\\}"))) {
    list = set[1];
  } else {
    list = option.get_option_text();
    separator = '|';
  }
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(separator, start);
    const std::string item = list.substr(start, end - start);
    if (!std::regex_match(item, word))
      return {};
    words.push_back(item);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return words.size() > 1 || separator == ',' ? words : std::vector<std::string>{};
}

// An option that takes the next word as its value (not a flag, nor one whose value may be left
// out).
bool TakesValue(const CLI::Option& option) {
  return !option.get_positional() && option.get_type_size_max() > 0 &&
         option.get_expected_min() > 0;
}

struct Tables {
  std::map<std::string, std::vector<std::string>> subcommands;  // by path
  std::map<std::string, std::vector<std::string>> options;      // by path
  std::map<std::string, std::vector<std::string>> arguments;    // by path: positionals' words
  std::map<std::string, std::vector<std::string>> values;       // by "path|option": choices
  std::map<std::string, bool> files;                            // by "path|option"
};

void Walk(const CLI::App& app, const std::string& path, Tables& tables) {
  std::vector<std::string>& subcommands = tables.subcommands[path];
  std::vector<std::string>& options = tables.options[path];
  std::vector<std::string>& arguments =
      tables.arguments[path];  // every path: a script under set -u
  for (const CLI::Option* option : ShownOptions(app)) {
    const std::vector<std::string> choices = Choices(*option);
    if (option->get_positional()) {
      arguments.insert(arguments.end(), choices.begin(), choices.end());
      continue;
    }
    for (const std::string& name : Names(*option)) {
      options.push_back(name);
      if (!TakesValue(*option))
        continue;
      const std::string key = path + "|" + name;
      tables.values[key] = choices;
      tables.files[key] = option->get_option_text().find("FILE") != std::string::npos;
    }
  }
  for (const CLI::App* sub : app.get_subcommands({})) {
    subcommands.push_back(sub->get_name());
    Walk(*sub, path + " " + sub->get_name(), tables);
  }
}

// Global (-g), as bash-completion sources the script from inside a function.
std::string Array(const std::string& name,
                  const std::map<std::string, std::vector<std::string>>& map) {
  std::string text = "declare -gA " + name + "=(\n";
  for (const auto& [key, words] : map)
    text += "  [" + Quoted(key) + "]=" + Quoted(Joined(words)) + "\n";
  return text + ")\n";
}

// The completion function's body, after `local root=NAME`; the tables are _tv7r45_cli_<table>.
constexpr char kFunctionBody[] = R"(  local cur=${COMP_WORDS[COMP_CWORD]} path=$root word key i
  # The subcommands typed so far; an option's value is skipped with its option. The program's
  # own options are taken after a subcommand too.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n ${_tv7r45_cli_values["$path|$word"]+set} ||
          -n ${_tv7r45_cli_values["$root|$word"]+set} ]]; then
      ((i++))
    elif [[ $word != -* && " ${_tv7r45_cli_subcommands["$path"]} " == *" $word "* ]]; then
      path="$path $word"
    fi
  done
  COMPREPLY=()
  if ((COMP_CWORD > 1)); then
    word=${COMP_WORDS[COMP_CWORD - 1]}
    key=
    if [[ -n ${_tv7r45_cli_values["$path|$word"]+set} ]]; then
      key="$path|$word"
    elif [[ -n ${_tv7r45_cli_values["$root|$word"]+set} ]]; then
      key="$root|$word"
    fi
    if [[ -n $key ]]; then
      if [[ -n ${_tv7r45_cli_values["$key"]} ]]; then
        COMPREPLY=($(compgen -W "${_tv7r45_cli_values["$key"]}" -- "$cur"))
      elif [[ -n ${_tv7r45_cli_files["$key"]+set} ]]; then
        # One word a line, and names taken as names: a space or a star in a file's name stays.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      return 0
    fi
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${_tv7r45_cli_options["$path"]} ${_tv7r45_cli_options["$root"]}" \
      -- "$cur"))
  else
    COMPREPLY=($(compgen -W \
      "${_tv7r45_cli_subcommands["$path"]} ${_tv7r45_cli_arguments["$path"]}" -- "$cur"))
  fi
  return 0
}
)";

}  // namespace

std::string BashCompletionScript(const CLI::App& app) {
  Tables tables;
  const std::string name = app.get_name();
  Walk(app, name, tables);
  std::map<std::string, std::vector<std::string>> files;
  for (const auto& [key, is_file] : tables.files) {
    if (is_file)
      files[key] = {};
  }
  // Each table keyed by the path of subcommands from the program's name ("tv7r45-cli history"):
  // bash keeps no empty key.
  return "# bash completion for " + name + ", written by " + name + " from its own options.\n" +
         Array("_tv7r45_cli_subcommands", tables.subcommands) +
         Array("_tv7r45_cli_options", tables.options) +
         Array("_tv7r45_cli_arguments", tables.arguments) +
         Array("_tv7r45_cli_values", tables.values) + Array("_tv7r45_cli_files", files) +
         "_tv7r45_cli() {\n  local root=" + Quoted(name) + "\n" + kFunctionBody +
         "complete -F _tv7r45_cli " + name + "\n";
}
