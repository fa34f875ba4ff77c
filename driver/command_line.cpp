/*
 * Walks the arguments once from left to right, writing option values straight into the engine's
 * settings and recording in a CommandLine which kinds of work were asked for; choose_mode then
 * reduces those flags to one run mode. The engine's host decides how special arguments end: in the
 * program, usage, help and version text end the run by throwing a RunEnd, while in the library the
 * walk goes on after them and an argument that is no option refuses the call. parse_command_line
 * must therefore run before choose_mode, and its caller must expect a RunEnd.
 */
#include "driver/command_line.h"

#include "config/settings.h"
#include "core/chars.h"
#include "core/run_end.h"
#include "core/text.h"
#include "core/version.h"
#include "driver/data_source.h"
#include "driver/engine.h"
#include "search/query_parser.h"

namespace kwest {
namespace {

bool begins_with_dash(const std::string& arg) { return !arg.empty() && arg[0] == '-'; }
bool begins_with_digit(const std::string& arg) { return !arg.empty() && is_digit(static_cast<unsigned char>(arg[0])); }
const char* version_of(const Engine& engine) {
  return engine.host == Host::kLibrary ? kLibraryVersion : kProgramVersion;
}

// The usage text ends a program's run with status 1; in the library the call goes on.
void usage(Engine& engine) {
  print_usage(engine);
  if (engine.host == Host::kProgram) throw RunEnd::usage();
}

// --help: the usage text asked for, which ends a program's run with status 0
// (as -V does); in the library the call goes on, as after -h.
void help(Engine& engine) {
  print_usage(engine);
  if (engine.host == Host::kProgram) throw RunEnd::version_shown();
}

// -V and --version: in the program the run ends with status 0, in the
// library the call goes on.
void version(Engine& engine) {
  engine.out.printf("KWESTIX %s\n", version_of(engine));
  if (engine.host == Host::kProgram) throw RunEnd::version_shown();
}

// An argument that the program answers with the usage text; the library
// refuses the whole call instead.
void not_an_option(Engine& engine) {
  // Thrown before anything is printed, so a refused library call writes no usage text.
  if (engine.host == Host::kLibrary) throw RunEnd::invalid_call();
  usage(engine);
}

}  // namespace

void print_usage(Engine& engine) {
  Output& o = engine.out;
  o.write("  usage: kwest [-i dir file ... ] [-S system] [-c file] [-f file] [-l] [-v (num)]\n");
  o.write("         kwest -w word1 word2 ... [-f file1 file2 ...] [-p prop1 ...] [-m num] [-t str] [-d delim]\n");
  o.write("         kwest -M index1 index2 ... outputfile\n");
  o.write("         kwest -D file\n");
  o.write("         kwest -V\n");
  o.write("\n");
  o.write("options: defaults are in brackets\n");
  o.write("         -S : specify which indexing system to use.\n");
  o.write("              Valid options are:\n");
  o.write("              \"fs\" - index local files in your File System\n");
  o.write("              \"http\" - index web site files using a web crawler\n");
  o.printf("              The default value is: \"%s\"\n", data_sources()[0].prefix);
  o.write("         -i : create an index from the specified files\n");
  o.write("         -w : search for words \"word1 word2 ...\"\n");
  o.write("         -t : tags to search in - specify as a string\n");
  o.write("              \"HBthec\" - in head, body, title, header,\n");
  o.write("              emphasized, comments\n");
  o.printf("         -f : index file to create or search from [%s]\n", kDefaultIndexFile);
  o.write("         -c : configuration file to use for indexing\n");
  o.printf("         -v : verbosity level (0 to 3) [%d]\n", kDefaultVerbosity);
  o.printf("         -m : the maximum number of results to return [%d]\n", 5000);
  o.write("         -M : merges index files\n");
  o.write("         -D : decodes an index file\n");
  o.write("         -p : include these document properties in the output \"prop1 prop2 ...\"\n");
  o.write("         -d : next param is delimiter. use \"-d dq\" to use a double quote\n");
  o.write("         -V : prints the current version\n\n");
  o.printf("version: %s\n", version_of(engine));
  o.write("documentation: README.md in the Kwest source distribution\n");
}

// The walk starts at index 0, so args must not include the program's name. Settings change as each
// option is read: when a later argument throws, the values of the earlier ones are already in
// engine.settings.
CommandLine parse_command_line(Engine& engine, const std::vector<std::string>& args) {
  Settings& s = engine.settings;
  CommandLine command;
  // In the library usage returns, the loop has nothing to do, and the command comes back with no
  // flag set by an option.
  if (args.empty()) usage(engine);

  const size_t n = args.size();
  // Shared by the loop and by the lambdas that take values. Each of them leaves it on the last
  // argument used, so that the loop's own increment lands on the next option: with "-f a b -l",
  // take_list moves it from 0 to 2 and the loop goes on at 3, the -l.
  size_t i = 0;
  // Takes the values of a list option: every following argument that does not begin with -.
  auto take_list = [&](auto&& add) {
    while (i + 1 < n && !begins_with_dash(args[i + 1])) add(args[++i]);
  };

  for (; i < n; ++i) {
    const std::string& arg = args[i];
    // The two long options that programs are expected to know; every other
    // argument is one letter's option.
    if (arg == "--help") {
      help(engine);
      continue;
    }
    if (arg == "--version") {
      version(engine);
      continue;
    }
    // The options of sharded builds (kwest-build); the library knows none.
    if (engine.host == Host::kProgram && arg.starts_with("--")) {
      // Unlike take_list, this takes the next argument even when it begins with a dash.
      auto value_of = [&](const char* what) {
        if (i + 1 >= n) fatal_error(std::string("Specify ") + what + " after " + arg + ".");
        return args[++i];
      };
      if (arg == "--list-walk") {
        command.list_walk = true;
        take_list([&](const std::string& v) { s.index_dirs.push_back(v); });
        continue;
      }
      // Setting index_given here and for --shard makes choose_mode pick an index run without -i.
      if (arg == "--files-from") {
        command.index_given = true;
        command.files_from = value_of("the list of files");
        continue;
      }
      if (arg == "--shard") {
        command.index_given = true;
        command.shard_out = value_of("the shard file");
        continue;
      }
      if (arg == "--join") {
        command.join_given = true;
        take_list([&](const std::string& v) { command.shard_files.push_back(v); });
        continue;
      }
    }
    if (!begins_with_dash(arg)) {
      not_an_option(engine);
      continue;
    }
    // A lone "-" has no letter; the zero byte sends it to the default case and so to the usage
    // text.
    const char letter = arg.size() > 1 ? arg[1] : '\0';
    // Only a letter in third place is refused, so "-index" is not an option, while "-v2" passes as
    // -v and its 2 is not read as the value. Unknown long options, and in the library the sharding
    // ones, also end here, as in "--shard", whose third byte is s.
    if (arg.size() > 2 && is_letter(static_cast<unsigned char>(arg[2]))) {
      not_an_option(engine);
      continue;
    }
    switch (letter) {
      case 'i':
        command.index_given = true;
        take_list([&](const std::string& v) { s.index_dirs.push_back(v); });
        break;
      case 'w':
        // Words from every -w are joined by single spaces: "-w cat -w dog" gives "cat dog". Each
        // word is cut first, then the whole query, so a long query can end inside a word.
        take_list([&](const std::string& v) {
          std::string word = v.substr(0, kMaxQueryWord);
          if (!s.query.empty()) s.query.push_back(' ');
          s.query += word;
          if (s.query.size() > kMaxQuery) s.query.resize(kMaxQuery);
        });
        break;
      case 'f':
        take_list([&](const std::string& v) { s.index_files.push_back(v); });
        break;
      case 'c':
        command.index_given = true;
        command.read_config_index = true;
        take_list([&](const std::string& v) { s.config_files.push_back(v); });
        break;
      case 'C':
        command.read_config_search = true;
        take_list([&](const std::string& v) { s.config_files.push_back(v); });
        // Tests the whole list, so names from an earlier -c or -C satisfy it too.
        if (s.config_files.empty()) fatal_error("Specifiy the configuration file.", EndCode::kNoConfigFile);
        break;
      case 'M':
        command.merge_given = true;
        // -f, -M and -D append to the same list, so its order is that of the command line.
        take_list([&](const std::string& v) { s.index_files.push_back(v.substr(0, kMaxOptionValue)); });
        break;
      case 'D':
        command.decode_given = true;
        take_list([&](const std::string& v) { s.index_files.push_back(v); });
        break;
      case 'p':
        take_list([&](const std::string& v) {
          // Tested before the push and across every -p, so the list never grows past
          // kMaxProperties here.
          if (s.properties.size() >= kMaxProperties) fatal_error("Too many properties to display.");
          s.properties.push_back(v);
        });
        break;
      case 'S': {
        std::string value = i + 1 < n ? args[++i] : std::string();
        size_t index = 0;
        if (!find_data_source(value, &index))
          fatal_error("Unknown -S option \"" + value + "\"", EndCode::kUnknownSource);
        engine.source = index;
        break;
      }
      case 't':
        if (i + 1 >= n) fatal_error("Specify tag fields (HBtheca).", EndCode::kNoTags);
        s.tag_letters = args[++i].substr(0, kMaxOptionValue);
        s.tags_given = true;
        break;
      case 'm':
        // The next argument is used up whatever it is: "-m 20" gives 20, while "-m all", "-m
        // 20all" and "-m -l" give -1, the last without -l being seen as an option.
        if (i + 1 < n) {
          const std::string& value = args[++i];
          s.max_results = begins_with_digit(value) && !contains_nocase(value, "all") ? parse_int(value) : -1;
        } else {
          s.max_results = -1;
        }
        break;
      case 'v':
        s.verbosity_given = true;
        // The number is optional, so only an argument that begins with a digit is taken: "-v 1"
        // gives 1, and "-v -l" gives 3 and leaves -l to the loop.
        if (i + 1 < n && begins_with_digit(args[i + 1]))
          s.verbosity = parse_int(args[++i]);
        else
          s.verbosity = 3;
        break;
      case 'd':
        // A value beginning with a dash is left to the loop as the next option, and the delimiter
        // stays as it was.
        if (i + 1 < n && !begins_with_dash(args[i + 1])) {
          const std::string& value = args[++i];
          s.delimiter = value == "dq" ? std::string("\"") : value.substr(0, kMaxOptionValue);
          s.delimiter_given = true;
        }
        break;
      case 'l':
        s.follow_symlinks = true;
        break;
      case 'P':
        command.stored_text = true;
        break;
      case 'V':
        version(engine);
        break;
      default:  // -z, -h, -? and every unknown letter
        usage(engine);
        break;
    }
  }
  // Read from the lists after the walk, so it covers each option that fills them, --list-walk as
  // well as -i.
  command.paths_given = !s.index_dirs.empty();
  command.index_files_given = !s.index_files.empty();
  return command;
}

// The order of the tests is the precedence when several flags are set: "-i dir -M a b" merges, and
// adding -D to it decodes. With none of these flags the run is a search, even when no words were
// given.
RunMode choose_mode(const CommandLine& command) {
  if (command.join_given) return RunMode::kJoin;
  if (command.list_walk) return RunMode::kListWalk;
  if (command.decode_given) return RunMode::kDecode;
  if (command.index_given && !command.merge_given) return RunMode::kIndex;
  if (command.merge_given) return RunMode::kMerge;
  return RunMode::kSearch;
}

}  // namespace kwest
