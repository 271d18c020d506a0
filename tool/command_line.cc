/*
 * Builds the tool's command tree with CLI11 (config get and set, merge, sync all and path, plus
 * help subcommands), parses the arguments and stores the chosen subcommand as a ToolCommand in
 * cli. help requests are handled by hand before CLI11 parses, so the words after help are never
 * parsed as commands. CLI11's help and parse errors become status 0 on standard output, or 2 with
 * a usage line on standard error. The kSettings table drives both the get flags and the set
 * options and maps each back to its ConfigArgs field, so an entry there appears in both
 * subcommands.
 */
#include "tool/command_line.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string_view>

namespace zelvo::tool {
namespace {

constexpr const char* kProgram = "zelvo2-control-module-tool";
constexpr const char* kHelpCommandText = "Print this message or the help of the given subcommand(s)";

struct Setting {
  const char* long_name;
  const char* value_name;
  const char* help;
  // Member pointer into ConfigArgs, so parse_command_line can store each setting's value into its
  // field by table index.
  std::optional<bool> ConfigArgs::*field;
};

constexpr Setting kSettings[] = {
    {"--initialized", "INITIALIZED", "设置策略是否初始化过", &ConfigArgs::initialized},
    {"--sync-zelvo-utils", "SYNC_ZELVO_UTILS", "是否需要在下次开机时同步zelvo-utils的默认策略",
     &ConfigArgs::sync_zelvo_utils},
    {"--box-enabled", "BOX_ENABLED", "记录box状态是否已开启", &ConfigArgs::box_enabled},
};

// "zelvo2-control-module-tool config get" for the subcommand get.
std::string command_path(const CLI::App* app) {
  std::string path = app->get_name();
  // Prepends each ancestor's name in turn; for the root the path is only its own name.
  for (const CLI::App* p = app->get_parent(); p != nullptr; p = p->get_parent()) path = p->get_name() + " " + path;
  return path;
}

// The innermost subcommand given on the command line.
const CLI::App* innermost(const CLI::App& root) {
  const CLI::App* app = &root;
  while (!app->get_subcommands().empty()) app = app->get_subcommands().front();
  return app;
}

int usage_error(const CLI::App& app, const std::string& message) {
  std::cerr << "error: " << message << "\n\n"
            << CLI::Formatter().make_usage(&app, command_path(&app)) << "\nFor more information, try '--help'.\n";
  // Status 2 marks a usage error; the caller returns it from main.
  return 2;
}

// The help of one command, with the whole command path in its usage line.
std::string help_of(const CLI::App* app) {
  // A subcommand's help gets its parent's path as prefix, so the usage line shows the program name
  // and config before get.
  return app->get_parent() == nullptr ? app->help() : app->help(command_path(app->get_parent()));
}

// The `help` subcommand of a command with subcommands, listed in its help.
// The words after it are not parsed as commands: see help_request.
void add_help_command(CLI::App& parent) {
  // allow_extras keeps CLI11 from rejecting the words after help.
  parent.add_subcommand("help", kHelpCommandText)->allow_extras();
}

// "help [COMMAND...]" right after the program, "config" or "sync": the help
// of the command named by the words after it (without words, of the command
// that owns this help).
std::optional<int> help_request(const CLI::App& root, int argc, const char* const* argv) {
  const CLI::App* owner = &root;
  int i = 1;
  // Only config and sync own a help subcommand besides the root, so only these words may come
  // before help.
  if (i < argc && (std::string_view(argv[i]) == "config" || std::string_view(argv[i]) == "sync"))
    owner = root.get_subcommand(argv[i++]);
  if (i >= argc || std::string_view(argv[i]) != "help") return std::nullopt;
  const CLI::App* target = owner;
  for (++i; i < argc; ++i) {
    const CLI::App* next = nullptr;
    // The empty filter lists every declared subcommand, given or not, so help can name any of
    // them.
    for (const CLI::App* sub : target->get_subcommands({})) {
      if (sub->get_name() == argv[i]) next = sub;
    }
    // E.g. "config help frob" ends here with config's usage and status 2.
    if (next == nullptr) return usage_error(*target, std::string("unrecognized subcommand '") + argv[i] + "'");
    target = next;
  }
  std::cout << help_of(target);
  return 0;
}

// config get: each flag at most once and never with a value.
std::optional<std::string> flag_misuse(const CLI::App& get, int argc, const char* const* argv) {
  for (const Setting& s : kSettings) {
    if (get.get_option(s.long_name)->count() > 1)
      return std::string("the argument '") + s.long_name + "' cannot be used multiple times";
    const std::string with_value = std::string(s.long_name) + "=";
    for (int i = 1; i < argc; ++i) {
      // The raw arguments are scanned for the "--name=" form of each flag; e.g. --box-enabled=true
      // gives the message with the value true.
      if (std::string_view(argv[i]).starts_with(with_value))
        return "unexpected value '" + std::string(argv[i] + with_value.size()) + "' for '" + s.long_name +
               "' found; no more were expected";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> parse_command_line(int argc, const char* const* argv, Cli& cli) {
  CLI::App app("", kProgram);
  // Every option defaults to failing when given twice; merge's --add overrides this to keep all
  // its values.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  CLI::App* config = app.add_subcommand("config", "获取或更改设置项");
  CLI::App* get = config->add_subcommand("get", "获取设置");
  CLI::App* set = config->add_subcommand("set", "更改设置");
  add_help_command(*config);
  ConfigArgs get_flags;
  // Parallel arrays indexed like kSettings: the text values for set, the option handles to tell
  // whether each was given, and the bool targets of get's flags.
  std::string set_values[std::size(kSettings)];
  CLI::Option* set_options[std::size(kSettings)];
  bool flag_values[std::size(kSettings)] = {};
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    const Setting& s = kSettings[i];
    get->add_flag(s.long_name, flag_values[i], s.help);
    set_options[i] = set->add_option(s.long_name, set_values[i], s.help)
                         ->type_name(s.value_name)
                         ->check(CLI::IsMember({"true", "false"}));
  }
  // get must be given exactly one of its flags.
  get->require_option(1);

  CLI::App* merge = app.add_subcommand("merge", "合并json策略");
  MergeArgs merge_args;
  merge->add_option("-b,--base-on", merge_args.base_on, "基于哪个策略")->type_name("BASE_ON")->required();
  merge->add_option("-a,--add", merge_args.to_add, "需要叠加的策略")
      ->type_name("TO_ADD")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  merge->add_option("-o,--output", merge_args.output, "合并后保存到哪里")->type_name("OUTPUT")->required();

  CLI::App* sync = app.add_subcommand("sync", "同步策略");
  CLI::App* all = sync->add_subcommand("all", "同步所有策略")->alias("-a");
  CLI::App* path = sync->add_subcommand("path", "同步指定策略")->alias("-p");
  PathArgs path_args;
  path->add_option("FILE_PATH", path_args.file_path, "策略文件路径")->required();
  add_help_command(*sync);
  add_help_command(app);
  // Runs before parse so the words after help are never matched against the command tree.
  if (auto status = help_request(app, argc, argv)) return status;

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // --help shows the help of the deepest subcommand given; "config set --help" shows set's help.
    std::cout << help_of(innermost(app));
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(*innermost(app), e.what());
  }

  // A command whose subcommand is missing shows its help as a usage error.
  for (CLI::App* parent : {config, sync}) {
    // A bare "config" or "sync" prints that command's help on standard error with status 2.
    if (parent->parsed() && parent->get_subcommands().empty()) {
      std::cerr << help_of(parent);
      return 2;
    }
  }

  if (get->parsed()) {
    if (auto misuse = flag_misuse(*get, argc, argv)) return usage_error(*get, *misuse);
    // Flags not given become a present false, so exactly one field is true.
    for (size_t i = 0; i < std::size(kSettings); ++i) get_flags.*kSettings[i].field = flag_values[i];
    cli.command = ConfigGetArgs{get_flags};
  } else if (set->parsed()) {
    ConfigArgs values;
    for (size_t i = 0; i < std::size(kSettings); ++i) {
      // Only options that were given are set; IsMember has already limited their text to true or
      // false.
      if (set_options[i]->count() > 0) values.*kSettings[i].field = set_values[i] == "true";
    }
    cli.command = ConfigSetArgs{values};
  } else if (merge->parsed()) {
    cli.command = std::move(merge_args);
  } else if (all->parsed()) {
    cli.command = SyncAll{};
  } else if (path->parsed()) {
    cli.command = std::move(path_args);
  }
  // With no subcommand given, cli.command stays empty.
  return std::nullopt;
}

}  // namespace zelvo::tool
